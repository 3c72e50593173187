#include "http/cookie_jar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quorvale::http {
namespace {

struct FileDescriptor {
  int fd = -1;
  explicit FileDescriptor(int f) : fd(f) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Temp file beside the target, flushed to disk, then renamed over it.
bool writeFileAtomically(const std::filesystem::path& file, const std::string& text) {
  std::error_code ec;
  std::filesystem::path dir = file.parent_path();
  if (!dir.empty() && !std::filesystem::exists(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    if (ec) return false;
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
  }
  std::filesystem::path temp = file;
  temp += ".tmp";
  {
    FileDescriptor out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (out.fd < 0) return false;
    if (::fchmod(out.fd, 0600) != 0 || !writeAll(out.fd, text) || ::fsync(out.fd) != 0) {
      std::filesystem::remove(temp, ec);
      return false;
    }
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  FileDescriptor directory(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.fd >= 0) ::fsync(directory.fd);
  return true;
}

// Netscape line: domain, subdomains, path, secure, expiry, name, value (tab separated).
bool isLasting(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) fields.push_back(field);
  return fields.size() >= 6 && fields[4] != "0";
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
  std::string text = "# Netscape HTTP Cookie File\n";
  for (curl_slist* item = cookies.get(); item; item = item->next) {
    std::string line = item->data;
    // Session cookies end with the run, as in a browser.
    if (isLasting(line)) text += line + "\n";
  }
  return writeFileAtomically(file_, text);
}

}  // namespace quorvale::http
