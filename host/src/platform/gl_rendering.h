#pragma once
// Whether the machine draws OpenGL in hardware. The web view composites the
// whole window through OpenGL on every animation frame; on a software
// renderer (a machine or virtual desktop without a graphics driver) that
// costs the processor more than the page's requests, so there the page is
// painted without compositing, only where it changes.
#include <gtk/gtk.h>

#include <string_view>

namespace quorvale {

enum class GlRendering { hardware, software };

// Classifies an OpenGL renderer name (GL_RENDERER), e.g. "llvmpipe (LLVM 15.0.6, 256 bits)".
GlRendering renderingOfRenderer(std::string_view rendererName);

// The renderer an OpenGL context on this display gets; software when no
// context can be made at all.
GlRendering probeGlRendering();

}  // namespace quorvale
