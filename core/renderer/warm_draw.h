#pragma once
// A going renderer's GPU state, kept for the next renderer of the same application: its context
// with the built-in pipelines linked and the frames made. On a software rasteriser a new
// renderer's first frame is mostly spent making these (programs, their compiled variants, and
// large zeroed textures); a renderer that adopts a warm draw skips all of it.
//
// Nothing of the going renderer's terminal stays behind: its images are released, its frames
// are completed and are no longer shown by its presenter, and the frames' atlas copies are
// marked stale so that the next renderer copies its own grid's atlases. A target the going
// presenter still shows keeps its hold, so the next renderer draws into it only once let go.
//
// Threads: `parkDraw` runs after the renderer thread has ended; `adoptWarmDraw` before the new
// renderer thread starts. A warm draw is owned by one thread at a time.

#include <array>
#include <memory>

#include "core/renderer/frame_draw.h"

namespace corvath::renderer {

struct WarmDraw {
  Device device;
  Shaders shaders;  // the built-in pipelines only
  std::array<Frame, kFramesInFlight> frames;
  bool frames_exist = false;
  DrawState::BackgroundClear background_clear;

  WarmDraw() = default;
  WarmDraw(const WarmDraw&) = delete;
  WarmDraw& operator=(const WarmDraw&) = delete;
  // Releases what is still held, with its context current.
  ~WarmDraw();
};

// Takes the reusable GPU state out of a draw state whose renderer has stopped: none (and the
// state untouched) when it has no context or saw a GPU failure. What is not reusable (images,
// custom-shader pipelines and their frame state) is released first. Takes the draw mutex.
std::unique_ptr<WarmDraw> parkDraw(DrawState& s);

// Gives a fresh draw state the warm state; its first draw builds pipelines only when these are
// unusable, or when custom shaders or another pixel format ask for them.
void adoptWarmDraw(DrawState& s, WarmDraw&& w);

}  // namespace corvath::renderer
