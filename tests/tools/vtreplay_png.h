#pragma once
// vtreplay --png: one frame of the terminal drawn by the OpenGL back end on a headless context
// and written as a PNG.

#include "core/config/config.h"
#include "core/terminal/terminal.h"

namespace vtreplay {

// Builds one frame (vtreplay_frame.h), draws it synchronously into a surface of the grid plus
// the window padding, and writes it to `path` as 8-bit RGBA with straight alpha.
// Returns the exit status; without an OpenGL 4.5 context it says so and returns 1.
int writeFramePng(corvath::Terminal& terminal, const corvath::config::Config& cfg, const char* overlay,
                  const char* path);

}  // namespace vtreplay
