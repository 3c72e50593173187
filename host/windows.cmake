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
