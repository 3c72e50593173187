#include "http/cookie_jar.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "store/atomic_write.h"

namespace quorvale::http {
namespace {

// The program data folder holds the user's session: private when created here.
void ensurePrivateFolder(const std::filesystem::path& dir) {
  std::error_code ec;
  if (dir.empty() || std::filesystem::exists(dir, ec)) return;
  std::filesystem::create_directories(dir, ec);
  if (!ec) std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
}

// Netscape line: domain, subdomains, path, secure, expiry, name, value (tab
// separated). Kept: cookies with an expiry date still to come; session cookies
// (expiry 0) end with the run, as in a browser.
bool isLasting(const std::string& line, std::int64_t now) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) fields.push_back(field);
  if (fields.size() < 6) return false;
  std::int64_t expiry = 0;
  const std::string& text = fields[4];
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), expiry);
  return error == std::errc() && end == text.data() + text.size() && expiry > now;
}

}  // namespace

CookieJar::CookieJar(std::filesystem::path file) : file_(std::move(file)) {
  ensureCurlInitialised();
  share_.reset(curl_share_init());
  if (!share_) throw std::runtime_error("libcurl : initialisation impossible");
  curl_share_setopt(share_.get(), CURLSHOPT_LOCKFUNC, &CookieJar::lock);
  curl_share_setopt(share_.get(), CURLSHOPT_UNLOCKFUNC, &CookieJar::unlock);
  curl_share_setopt(share_.get(), CURLSHOPT_USERDATA, this);
  curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  jarEasy_ = makeEasy();
  attach(jarEasy_.get());
  // Left by a run that ended during a save; a younger one may be another run's save in progress.
  store::removeStaleTemporaries(file_, std::chrono::minutes(10));
  load();
}

void CookieJar::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<CookieJar*>(self)->locks_.at(static_cast<size_t>(data)).lock();
}

void CookieJar::unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<CookieJar*>(self)->locks_.at(static_cast<size_t>(data)).unlock();
}

void CookieJar::attach(CURL* easy) {
  curl_easy_setopt(easy, CURLOPT_SHARE, share_.get());
  curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // cookie engine on, nothing read from disk
}

void CookieJar::load() {
  std::ifstream in(file_);
  std::string line;
  std::lock_guard guard(saveMutex_);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || (line[0] == '#' && !line.starts_with("#HttpOnly_"))) continue;
    curl_easy_setopt(jarEasy_.get(), CURLOPT_COOKIELIST, line.c_str());
  }
}

bool CookieJar::save() {
  std::lock_guard guard(saveMutex_);
  curl_slist* raw = nullptr;
  if (curl_easy_getinfo(jarEasy_.get(), CURLINFO_COOKIELIST, &raw) != CURLE_OK) return false;
  Slist cookies(raw);
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::string text = "# Netscape HTTP Cookie File\n";
  for (curl_slist* item = cookies.get(); item; item = item->next) {
    std::string line = item->data;
    if (isLasting(line, now)) text += line + "\n";
  }
  // A temporary file of its own: another run may be saving the same file.
  ensurePrivateFolder(file_.parent_path());
  try {
    store::writeFileAtomically(file_, text, store::FileMode::ownerOnly);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace quorvale::http
