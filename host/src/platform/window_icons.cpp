/*
 * Decodes the PNG entries of an asset table and hands them as one list to the window and to GTK's
 * default for later windows.
 */
#include "platform/window_icons.h"

#include <string>

#include "lib/asset_server.h"
#include "glib/glib_ptr.h"

namespace quorvale {

namespace {

GObjectPtr<GdkPixbuf> decodePng(const std::string& bytes) {
  auto loader = adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return nullptr;
  const bool written =
      gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  // Closed even after a failed write, as the loader must be closed before its last reference goes.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
  if (!written || !closed) return nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  // The loader owns the pixbuf, so an extra reference keeps it alive once the loader is released.
  return pixbuf ? GObjectPtr<GdkPixbuf>(GDK_PIXBUF(g_object_ref(pixbuf))) : nullptr;
}

}  // namespace

void applyWindowIcons(GtkWindow* window, AssetTable icons) {
  GObjectListPtr list;
  for (const auto& icon : icons) {
    if (contentTypeFor(icon.path) != "image/png") continue;
    try {
      if (auto pixbuf = decodePng(decompressAsset(icon))) list.reset(g_list_append(list.release(), pixbuf.release()));
    } catch (const std::exception&) {
      // An icon is decoration: the window opens without it.
    }
  }
  if (!list) return;
  gtk_window_set_icon_list(window, list.get());
  gtk_window_set_default_icon_list(list.get());
}

}  // namespace quorvale
