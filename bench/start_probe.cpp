/*
 * Gives start-up timings two sources: pixels grabbed from the top of the X screen, and step lines
 * parsed from a program's output. The constructor sets up one shared-memory image that each look()
 * refills and scans, so a look allocates no image. readSteps() turns absolute times into
 * milliseconds from an origin, and StepTable::add() gathers those lists run by run.
 */
#include "bench/start_probe.h"

#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>

namespace kavro_bench {

ScreenBand::ScreenBand(const std::string& display) {
  display_ = XOpenDisplay(display.c_str());
  if (!display_) fail("cannot open display " + display);
  root_ = DefaultRootWindow(display_);
  width_ = DisplayWidth(display_, DefaultScreen(display_));
  if (!XShmQueryExtension(display_)) fail("the X server has no shared-memory images");
  const int screen = DefaultScreen(display_);
  image_ = XShmCreateImage(display_, DefaultVisual(display_, screen), unsigned(DefaultDepth(display_, screen)), ZPixmap,
                           nullptr, &shm_, unsigned(width_), kBand);
  if (!image_) fail("cannot make a shared-memory image");
  shm_.shmid = shmget(IPC_PRIVATE, size_t(image_->bytes_per_line) * kBand, IPC_CREAT | 0600);
  if (shm_.shmid < 0) fail("no shared memory for the screen's band");
  shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
  shm_.readOnly = False;
  if (image_->data == reinterpret_cast<char*>(-1) || !XShmAttach(display_, &shm_)) fail("cannot share the band");
  // Waits until the server has handled the attach request, as its attach could fail once the
  // segment is marked for removal.
  XSync(display_, False);
  // Gone once both ends have let go, also when the benchmark is cut short.
  shmctl(shm_.shmid, IPC_RMID, nullptr);
}

ScreenBand::~ScreenBand() {
  // XDestroyImage leaves a shared segment's memory alone, so shmdt has to unmap it separately.
  XShmDetach(display_, &shm_);
  XDestroyImage(image_);
  shmdt(shm_.shmaddr);
  XCloseDisplay(display_);
}

ScreenBand::Look ScreenBand::look() {
  Look out;
  // A failed grab reads as nothing drawn and no magenta.
  if (!XShmGetImage(display_, root_, image_, 0, 0, AllPlanes)) return out;
  XImage* image = image_;
  // The shifts below need red in bits 16 to 23 and blue in bits 0 to 7.
  if (image->bits_per_pixel != 32 || image->red_mask != 0xff0000 || image->blue_mask != 0xff)
    fail("the screen's pixel format is not 32-bit RGB");
  for (int y = 0; y < kBand && !out.magenta; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(image->data + size_t(y) * image->bytes_per_line);
    for (int x = 0; x < width_; ++x) {
      uint32_t p = row[x] & 0xffffff;
      out.drawn |= p != 0;
      // Near-magenta counts too: 0xf81ff2 passes, 0xff30ff fails on its green.
      if ((p >> 16) >= 0xf0 && ((p >> 8) & 0xff) <= 0x20 && (p & 0xff) >= 0xf0) {
        out.magenta = true;
        break;
      }
    }
  }
  return out;
}

Steps readSteps(const std::string& path, Clock::time_point origin) {
  std::ifstream in(path);
  Steps steps;
  const long long originNs = std::chrono::duration_cast<std::chrono::nanoseconds>(origin.time_since_epoch()).count();
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string tag, name;
    long long ns = 0;
    // Skips other output and steps before the origin. With the origin at 5,000,000,000 ns, a step
    // at 5,012,500,000 becomes 12.5 ms.
    if (!(words >> tag >> ns >> name) || tag != "kavro-step" || ns < originNs) continue;
    if (std::none_of(steps.begin(), steps.end(), [&](const auto& s) { return s.first == name; }))
      steps.emplace_back(name, double(ns - originNs) / 1e6);
  }
  return steps;
}

void StepTable::add(const Steps& steps) {
  for (const auto& [name, time] : steps) {
    // Must come before times[name], which creates the entry. A step absent from a run adds
    // nothing, so an index into its times is not a run number.
    if (!times.count(name)) order.push_back(name);
    times[name].push_back(time);
  }
}

}  // namespace kavro_bench
