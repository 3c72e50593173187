#include "http/internet_settings.h"

namespace quorvale::http {

// Only Windows keeps Internet Settings.
std::optional<InternetSettings> userInternetSettings() { return std::nullopt; }

}  // namespace quorvale::http
