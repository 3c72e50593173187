/*
 * Runs renderingOfRenderer over a table of OpenGL renderer names and checks the class given to
 * each.
 */
#include "platform/gl_rendering.h"

#include <gtest/gtest.h>

namespace quorvale {
namespace {

TEST(GlRendering, TellsSoftwareRenderersFromHardware) {
  struct Case {
    const char* renderer;
    GlRendering expected;
  };
  // A search for "LLVM" alone would not do: the llvmpipe name and the radeonsi one both contain
  // "LLVM 15.0.6", yet the first is software and the second hardware. An empty name counts as
  // software.
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", GlRendering::software},
      {"softpipe", GlRendering::software},
      {"Software Rasterizer", GlRendering::software},
      {"Google SwiftShader", GlRendering::software},
      {"GDI Generic", GlRendering::software},
      {"Microsoft Basic Render Driver", GlRendering::software},
      {"", GlRendering::software},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", GlRendering::hardware},
      {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", GlRendering::hardware},
      {"NVIDIA GeForce GTX 1050/PCIe/SSE2", GlRendering::hardware},
      {"virgl (Intel(R) Iris(R) Xe Graphics)", GlRendering::hardware},
  };
  for (const auto& [renderer, expected] : cases) {
    EXPECT_EQ(renderingOfRenderer(renderer), expected) << renderer;
  }
}

}  // namespace
}  // namespace quorvale
