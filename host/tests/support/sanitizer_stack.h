#pragma once
// AddressSanitizer makes stack frames several times larger (red zones around
// each local): a test that runs on a deliberately small stack asks for this
// much more under it, so that it still finds a walk that recurses per level
// and nothing else.

#include <cstddef>

namespace quorvale::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t kStackFactor = 8;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr std::size_t kStackFactor = 8;
#else
inline constexpr std::size_t kStackFactor = 1;
#endif
#else
inline constexpr std::size_t kStackFactor = 1;
#endif

inline constexpr std::size_t smallStack(std::size_t bytes) { return bytes * kStackFactor; }

}  // namespace quorvale::testing
