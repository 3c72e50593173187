#pragma once
// The two host conversions the address parser leaves to the system: an IPv6
// address's text to its bytes, and an international domain name to its ASCII
// (Punycode) form.

#include <array>
#include <optional>
#include <string>

namespace quorvale::http {

// The 16 bytes of an IPv6 address written without brackets or zone.
std::optional<std::array<unsigned char, 16>> ipv6Bytes(const std::string& text);

// UTS #46 processing as the URL Standard asks (non-transitional, bidi and
// joiner checks, no STD3 rules, hyphens and DNS lengths unchecked). Nothing
// when the domain is not valid.
std::optional<std::string> internationalDomainToAscii(const std::string& domain);

}  // namespace quorvale::http
