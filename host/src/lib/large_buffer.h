#pragma once
// Buffers of tens of megabytes filled at once: a museum's cache file read
// whole, the answers cut from it, the file's text before it is written.

#include <cstddef>
#include <string>

namespace quorvale {

// Gives `buffer` room for `size` bytes. On Linux a large buffer is asked to
// be backed by huge pages: filling it then takes a few page faults instead of
// thousands, and a page fault is dear in a virtual machine (tens of
// milliseconds per ten megabytes there). Elsewhere, or when the system says
// no, it is a plain reserve.
void reserveLarge(std::string& buffer, std::size_t size);

}  // namespace quorvale
