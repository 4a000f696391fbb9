#pragma once
// A rendered frame written as a PNG file, for the tools that show frames.

#include <cstdint>
#include <vector>

// Writes premultiplied RGBA rows (top row first) as a straight-alpha RGBA PNG; false when the
// file cannot be written.
bool writeRgbaPng(const char* path, std::vector<uint8_t> rgba, uint32_t width, uint32_t height);
