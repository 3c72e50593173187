#include "platform/gl_rendering.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "glib/glib_ptr.h"

namespace quorvale {
namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

GlRendering renderingOfRenderer(std::string_view rendererName) {
  // Mesa's and Windows' rasterisers that run on the processor.
  static constexpr std::array<std::string_view, 7> kSoftware{
      "llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader", "gdi generic", "basic render driver"};
  const std::string name = lowered(rendererName);
  if (name.empty()) return GlRendering::software;
  for (auto marker : kSoftware) {
    if (name.find(marker) != std::string::npos) return GlRendering::software;
  }
  return GlRendering::hardware;
}

GlRendering probeGlRendering() {
  // A window of its own: once a window has had an OpenGL context, GTK paints
  // it through OpenGL, which on a software renderer costs every frame.
  GtkWidget* probe = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_widget_realize(probe);
  GlRendering rendering = GlRendering::software;
  GError* rawError = nullptr;
  auto context = adopt(gdk_window_create_gl_context(gtk_widget_get_window(probe), &rawError));
  GErrorPtr error(rawError);
  if (context && gdk_gl_context_realize(context.get(), nullptr)) {
    gdk_gl_context_make_current(context.get());
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    rendering = renderingOfRenderer(renderer ? renderer : "");
    gdk_gl_context_clear_current();
  }
  context.reset();
  gtk_widget_destroy(probe);
  return rendering;
}

}  // namespace quorvale
