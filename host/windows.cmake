# Libraries of the Windows build: static Brotli, libcurl (Schannel, WinIDN) and GoogleTest
# from QUORVALE_WINDOWS_DEPS, the system's own DLLs for the rest.
find_path(BROTLI_INCLUDE_DIR brotli/decode.h REQUIRED)
find_library(BROTLIDEC_LIBRARY NAMES brotlidec-static brotlidec REQUIRED)
find_library(BROTLICOMMON_LIBRARY NAMES brotlicommon-static brotlicommon REQUIRED)
add_library(quorvale_brotli INTERFACE)
target_include_directories(quorvale_brotli INTERFACE ${BROTLI_INCLUDE_DIR})
target_link_libraries(quorvale_brotli INTERFACE ${BROTLIDEC_LIBRARY} ${BROTLICOMMON_LIBRARY})
# The services name the Linux build's pkg-config target.
add_library(PkgConfig::BROTLI ALIAS quorvale_brotli)

# The program's resources (version, icon, manifest) go through windres.
enable_language(RC)

# Unicode Windows API everywhere; no min/max macros over the standard ones.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)


# Test programs run under wine64 in this build's own prefix (scripts/wine-run), unless
# the command line names another emulator.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_COMMAND} -E env WINEPREFIX=${CMAKE_BINARY_DIR}/wine ${CMAKE_SOURCE_DIR}/scripts/wine-run)
endif()

# The WebView2 SDK (scripts/webview2-sdk: the NuGet package, restored with the .NET SDK's
# client): its headers, and the x64 loader DLL that the program ships beside itself.
set(QUORVALE_WEBVIEW2_SDK "" CACHE PATH "The restored Microsoft.Web.WebView2 package's folder")
set(webview2_include "${QUORVALE_WEBVIEW2_SDK}/build/native/include")
if(NOT EXISTS "${webview2_include}/WebView2.h")
  message(FATAL_ERROR "The Windows build needs QUORVALE_WEBVIEW2_SDK, the WebView2 SDK's folder (scripts/webview2-sdk).")
endif()
set(QUORVALE_WEBVIEW2_HEADER "${webview2_include}/WebView2.h")
set(QUORVALE_WEBVIEW2_LOADER "${QUORVALE_WEBVIEW2_SDK}/runtimes/win-x64/native/WebView2Loader.dll")
# The runtime version the headers were written for, as the SDK's own options class declares it.
file(STRINGS "${webview2_include}/WebView2EnvironmentOptions.h" webview2_target
     REGEX "define CORE_WEBVIEW_TARGET_PRODUCT_VERSION")
string(REGEX MATCH "L\"([0-9.]+)\"" webview2_target "${webview2_target}")
# WebView2.h names <EventToken.h>, which MinGW spells in lower case.
set(webview2_shim "${CMAKE_BINARY_DIR}/webview2-shim")
file(WRITE "${webview2_shim}/EventToken.h" "#pragma once\n#include <eventtoken.h>\n")
add_library(quorvale_webview2 INTERFACE)
target_include_directories(quorvale_webview2 SYSTEM INTERFACE "${webview2_include}" "${webview2_shim}")
target_compile_definitions(quorvale_webview2 INTERFACE "QUORVALE_WEBVIEW2_TARGET_VERSION=L\"${CMAKE_MATCH_1}\"")
