// For the check by hand on Windows: says whether the WebView2 runtime is found,
// then shows the missing-runtime dialog as the program will.

#include <windows.h>
#include <objbase.h>

#include "platform/webview_runtime.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  ::MessageBoxW(nullptr,
                quorvale::webViewRuntimeInstalled() ? L"WebView2 Runtime: found" : L"WebView2 Runtime: not found",
                L"Quorvale", MB_OK);
  quorvale::showMissingRuntimeDialog(nullptr);
  ::CoUninitialize();
  return 0;
}
