#pragma once
#include <string>

namespace quorvale {

// The script that sends clicks on links meant for a new window to the
// opener's open_url (text of link_click.js, embedded at build time).
const std::string& linkClickScript();

}  // namespace quorvale
