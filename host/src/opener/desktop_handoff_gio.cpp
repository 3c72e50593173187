#include "opener/desktop_handoff.h"

#include <gio/gio.h>

#include <memory>
#include <vector>

#include "glib/glib_ptr.h"
#include "lib/service.h"

namespace quorvale {

namespace {

// How long the file manager may take to answer (it may be started on demand).
constexpr gint fileManagerTimeoutMs = 10000;

// Starts argv[0] with the given arguments, passed as an argument vector: the
// address is outside input and never goes through a shell. Without
// G_SPAWN_DO_NOT_REAP_CHILD GLib starts the program through an intermediate
// child that it reaps at once, so the program is adopted by init and never
// becomes our zombie. Descriptors other than 0-2 are closed in the child.
GErrorPtr spawnDetached(const std::vector<std::string>& argv) {
  std::vector<gchar*> cArgv;
  cArgv.reserve(argv.size() + 1);
  for (const auto& arg : argv) cArgv.push_back(const_cast<gchar*>(arg.c_str()));
  cArgv.push_back(nullptr);
  GError* raw = nullptr;
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL);
  if (!g_spawn_async(nullptr, cArgv.data(), nullptr, flags, nullptr, nullptr, nullptr, &raw)) return GErrorPtr{raw};
  return nullptr;
}

[[noreturn]] void fail(const GError* error) { throw OperationError(ErrorKind::system, error->message); }

GCharPtr toUri(const std::string& address) {
  if (!address.empty() && address.front() == '/') {
    GError* raw = nullptr;
    GCharPtr uri{g_filename_to_uri(address.c_str(), nullptr, &raw)};
    if (!uri) fail(GErrorPtr{raw}.get());
    return uri;
  }
  return GCharPtr{g_strdup(address.c_str())};
}

void openWithGio(const std::string& address) {
  const GCharPtr uri = toUri(address);
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.get(), nullptr, &raw)) fail(GErrorPtr{raw}.get());
}

bool showWithFileManager(const std::filesystem::path& file) {
  const GCharPtr uri = toUri(file.string());
  GObjectPtr<GDBusConnection> bus{g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)};
  if (!bus) return false;
  const gchar* uris[] = {uri.get(), nullptr};
  GVariantPtr reply{g_dbus_connection_call_sync(bus.get(), "org.freedesktop.FileManager1",
                                                "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                                                "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, fileManagerTimeoutMs, nullptr, nullptr)};
  return reply != nullptr;
}

}  // namespace

void openWithDefaultHandler(const std::string& address) {
  const GErrorPtr error = spawnDetached({"xdg-open", address});
  if (!error) return;
  if (g_error_matches(error.get(), G_SPAWN_ERROR, G_SPAWN_ERROR_NOENT)) {
    openWithGio(address);
    return;
  }
  fail(error.get());
}

void startProgram(const std::string& program, const std::string& argument) {
  if (const GErrorPtr error = spawnDetached({program, argument})) fail(error.get());
}

void showInFolder(const std::filesystem::path& file) {
  if (showWithFileManager(file)) return;
  openWithDefaultHandler(file.parent_path().string());
}

}  // namespace quorvale
