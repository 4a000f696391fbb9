#pragma once
// The kitty image storage of a screen, as far as the page list's neighbours use it: the two
// counters the render-state refresh compares. The images and placements themselves come with the
// kitty graphics protocol.

#include <cstdint>

namespace corvath {

struct ImageStorage {
  // Raised by one on every change that may move or alter placements (scrolling the viewport,
  // erasing, resizing, switching screens).
  uint64_t change_counter = 0;
  // The process-wide image generation at the storage's last content change.
  uint64_t generation = 0;
};

}  // namespace corvath
