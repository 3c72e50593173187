#pragma once
// Windows: an HRESULT as the system's documentation writes it ("0x80070002").

#include <windows.h>

#include <cstdio>
#include <string>

namespace quorvale {

inline std::string hresultText(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

}  // namespace quorvale
