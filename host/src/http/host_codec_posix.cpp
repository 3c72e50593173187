/*
 * Does the two host conversions with the system's inet_pton and with ICU. Both answer nothing on
 * bad input, and neither throws for it.
 */
#include "http/host_codec.h"

#include <arpa/inet.h>

#include <cstdint>
#include <memory>

#include <unicode/uidna.h>

namespace quorvale::http {
namespace {

// The object is immutable and may be shared by threads.
const UIDNA* uts46() {
  // Opened by the first caller and closed at process exit. A failed opening is kept as null and
  // not tried again, so every later domain conversion answers nothing.
  static const std::unique_ptr<UIDNA, decltype(&uidna_close)> idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* opened = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
    return std::unique_ptr<UIDNA, decltype(&uidna_close)>(U_SUCCESS(status) ? opened : nullptr, uidna_close);
  }();
  return idna.get();
}

// Only what the Standard leaves unchecked is ignored.
constexpr uint32_t kIgnoredIdnaErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                        UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                        UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

}  // namespace

std::optional<std::array<unsigned char, 16>> ipv6Bytes(const std::string& text) {
  std::array<unsigned char, 16> bytes{};
  // inet_pton returns 1 only for a well-formed address: "::1" gives fifteen zero bytes and a final
  // 1.
  if (inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1) return std::nullopt;
  return bytes;
}

// The whole text goes through, NUL bytes included.
std::optional<std::string> internationalDomainToAscii(const std::string& domain) {
  const UIDNA* idna = uts46();
  if (!idna || domain.size() > static_cast<size_t>(INT32_MAX / 4)) return std::nullopt;
  // Ten input bytes get 104 bytes of room. A result that does not fit sets a failing status and
  // ends as nothing, without a second try.
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                                static_cast<int32_t>(out.size()), &info, &status);
  // ICU reports a failed call in `status` and a faulty domain in `info.errors`, so both are
  // tested. An empty label, as in "a..b", is masked out and passes.
  if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0) return std::nullopt;
  out.resize(static_cast<size_t>(length));
  return out;
}

}  // namespace quorvale::http
