#pragma once
// Test fixture: a device (skipping the test with the reason when the system has no GL 4.5),
// its context current for the test, and helpers to draw small hand-made inputs and read them back.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/renderer/device.h"
#include "core/renderer/gpu_resources.h"

namespace corvath::renderer::testing {

class GlTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Reads a texture back as RGBA8 (stored values, premultiplied), top row first.
  std::vector<uint8_t> readBack(const Texture& t);
  // The pixel (x, y) of a read-back image of the given width.
  static std::array<uint8_t, 4> pixel(const std::vector<uint8_t>& img, uint32_t width, uint32_t x, uint32_t y);

  Device device_;
  std::unique_ptr<platform::gpu::ContextScope> scope_;
};

// Uniforms for a grid of cols × rows cells of cw × ch pixels drawn at the target's top-left
// corner with the given padding (top, right, bottom, left).
Uniforms gridUniforms(uint32_t width, uint32_t height, uint16_t cols, uint16_t rows, float cw, float ch,
                      std::array<float, 4> padding = {0, 0, 0, 0});

}  // namespace corvath::renderer::testing
