#pragma once
// The activity animation without a GPU: the values its program reads each frame (uniforms, a ring
// of 8 bursts, the palette), the clock and the random bursts that drive them, and a plain C++
// version of the program's arithmetic, which the GL program is checked against and which draws
// the animation where the window has no GL to draw it with.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kavro::window {

inline constexpr int kEnergyMaxBursts = 8;
// A new run fades in over this many seconds.
inline constexpr float kEnergyFadeIn = 0.7f;
// No frame advances the clock by more than this, however long the pause before it.
inline constexpr float kEnergyMaxStep = 0.1f;

using Rgb = std::array<float, 3>;
using Rgba = std::array<float, 4>;

struct EnergyUniforms {
  float resolution[2] = {0, 0};
  float time = 0;
  float seed = 0;
  float fade = 0;  // already eased
  float chargeMax = 0.85f;
  float chargeRamp = 1.1f;
  float inkFloor = 0.24f;
  float inkCeil = 1.0f;
  float energyGain = 1.0f;
  float bedFill = 0;
  float cellPitch = 8;
  float coolMix = 0;  // 0.45 while it glows (dark appearance)
  Rgb fg{1, 1, 1}, fg2{1, 1, 1};
  Rgba charge0{1, 1, 1, 1}, charge1{0.55f, 0.55f, 0.55f, 1};
};

struct EnergyBurst {
  float start = -1000;  // seconds of the view's clock; long dead
  float along = 0;      // fraction of the strip's length
  float across = 0;     // pixels across the strip
  float gain = 0;
};

struct EnergyFrame {
  EnergyUniforms u;
  std::array<EnergyBurst, kEnergyMaxBursts> bursts{};
  std::vector<Rgb> palette;  // empty: the program uses fg and fg2
};

// The default palette: orange, green, blue.
const std::vector<Rgb>& defaultEnergyPalette();
// The eased fade of a fade-in progress f: f² × (3 − 2f).
float easedFade(float f);
// The square pitch in pixels for a backing scale.
float energyCellPitch(double scale);

// The clock, fade-in and random bursts of one view. `random` gives uniform numbers in [0, 1).
class EnergyAnimation {
 public:
  explicit EnergyAnimation(std::function<float()> random) : random_(std::move(random)) {}
  // A fresh run: a new seed, the clock at 0, every burst dead, the first frame firing at once.
  void start();
  // One displayed frame at media time `now` (seconds) for a drawable of the size: advances the
  // clock and spawns random bursts (none with reduced motion), and gives what the program reads.
  EnergyFrame step(double now, int width, int height, double scale, bool glows, bool reduceMotion);
  void addBurst(float gain, float along, float across);

  float time() const { return time_; }
  float fade() const { return fade_; }
  float seed() const { return seed_; }
  float nextBurstGap() const { return nextBurstGap_; }
  float lastBurst() const { return lastBurst_; }
  const std::array<EnergyBurst, kEnergyMaxBursts>& bursts() const { return bursts_; }

 private:
  std::function<float()> random_;
  std::array<EnergyBurst, kEnergyMaxBursts> bursts_{};
  int ring_ = 0;
  float time_ = 0;
  double lastFrame_ = 0;
  float fade_ = 0;
  float pressElapsed_ = 0;
  float lastBurst_ = -1e9f;
  float nextBurstGap_ = 0.3f;
  float seed_ = 0;
};

// The program's random function: the fractional part of sin(p · (127.1, 311.7)) × 43758.5453.
float energyHash21(float x, float y);
// The premultiplied colour of one pixel, at `uv` in pixels from the bottom-left corner.
Rgba energyPixel(const EnergyFrame& frame, float uvx, float uvy);
// A whole frame, rows from the top, premultiplied RGBA floats: every pixel as energyPixel gives it,
// with each square's arithmetic done once for all of its pixels.
std::vector<Rgba> energyImage(const EnergyFrame& frame, int width, int height);
// The same frame as premultiplied 8-bit pixels (rounded as rgba8 does) into `out`, each pixel
// times `opacity` (as drawing it at that opacity would): red first, or blue first (the order cairo
// keeps in memory). With `additive` the alpha written is 0, so that compositing the result "over"
// what lies behind adds its light instead. False when every pixel is transparent.
bool energyImage8(const EnergyFrame& frame, int width, int height, bool blueFirst, bool additive, float opacity,
                  std::vector<uint8_t>& out);
// The frames of one view, drawn as energyImage and energyImage8 draw them (the same pixels), with
// what every frame of one size shares worked out once and kept for the frames after it: which
// pixels the capsule and their squares cover and how much, the squares' hashed randoms for the
// run's seed, and how each live burst reaches each square. A frame of another size, pitch, bed or
// seed works it out again. What it keeps is some 150 KB for a tab's row; energyImage8 keeps nothing.
class EnergyShape {
 public:
  EnergyShape();
  ~EnergyShape();
  EnergyShape(const EnergyShape&) = delete;
  EnergyShape& operator=(const EnergyShape&) = delete;

  std::vector<Rgba> image(const EnergyFrame& frame, int width, int height);
  bool image8(const EnergyFrame& frame, int width, int height, bool blueFirst, bool additive, float opacity,
              std::vector<uint8_t>& out);
  // Lets go of what it keeps (a view at rest).
  void clear();

 private:
  struct Kept;
  template <typename Lit>
  void forEachLitPixel(const EnergyFrame& frame, int width, int height, Lit lit);
  std::unique_ptr<Kept> kept_;
};

// Premultiplied floats as premultiplied 8-bit RGBA, as a GL target stores them.
std::vector<uint8_t> rgba8(const std::vector<Rgba>& premultiplied);

}  // namespace kavro::window
