#include "Kavro/window_rules/energy_model.h"

#include <algorithm>
#include <cmath>

namespace kavro::window {
namespace {

// The program's constants.
constexpr float kCellSizeRatio = 0.75f, kCellRadiusRatio = 0.225f;
constexpr float kSpeedLo = 20, kSpeedHi = 36;
constexpr float kRangeLo = 10, kRangeHi = 55;
constexpr float kDensityLo = 0.30f, kDensityHi = 0.85f;
constexpr float kJitter = 0.10f;
constexpr float kHeadGain = 1.25f, kHeadDecay = 5.0f;
constexpr float kBodyGain = 0.65f, kBodyLo = 3.3f, kBodyHi = 0.77f;
constexpr float kAmpLo = 0.55f;
constexpr float kMaxAge = 5.0f, kLifeFade = 1.5f;
constexpr float kRampPow = 1.4f;
constexpr float kBreathDip = 0.28f, kBreathBase = 2.4f, kBreathVary = 1.4f;

float mix(float a, float b, float t) { return a + (b - a) * t; }
float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
float smoothstep(float e0, float e1, float x) {
  float t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}
float fract(float v) { return v - std::floor(v); }
Rgb mix3(const Rgb& a, const Rgb& b, float t) { return {mix(a[0], b[0], t), mix(a[1], b[1], t), mix(a[2], b[2], t)}; }

}  // namespace

const std::vector<Rgb>& defaultEnergyPalette() {
  static const std::vector<Rgb> palette = {{1.0f, 0.62f, 0.2f}, {0.3f, 0.85f, 0.45f}, {0.25f, 0.6f, 1.0f}};
  return palette;
}

float easedFade(float f) { return f * f * (3 - 2 * f); }

float energyCellPitch(double scale) { return std::max(4.0f * float(scale), 1.0f); }

void EnergyAnimation::start() {
  seed_ = random_() * 512;
  time_ = 0;
  lastFrame_ = 0;
  bursts_ = {};
  ring_ = 0;
  lastBurst_ = -1e9f;
  fade_ = 0;
  pressElapsed_ = 0;
}

void EnergyAnimation::addBurst(float gain, float along, float across) {
  bursts_[ring_] = EnergyBurst{time_, along, across, gain};
  ring_ = (ring_ + 1) % kEnergyMaxBursts;
  lastBurst_ = time_;
}

EnergyFrame EnergyAnimation::step(double now, int width, int height, double scale, bool glows, bool reduceMotion) {
  float dt = lastFrame_ == 0 ? 0.0f : std::clamp(float(now - lastFrame_), 0.0f, kEnergyMaxStep);
  lastFrame_ = now;
  time_ += dt;
  fade_ = std::min(fade_ + dt / kEnergyFadeIn, 1.0f);
  pressElapsed_ += dt;
  if (!reduceMotion && time_ - lastBurst_ > nextBurstGap_) {
    nextBurstGap_ = 0.3f + 0.45f * random_();
    // Bursts grow stronger over the first 1.6 seconds of a run.
    float intensity = std::min((std::min(pressElapsed_ / 1.6f, 1.0f) * 0.55f + 0.45f) * 0.85f, 1.0f);
    float gain = (0.85f + 0.3f * random_()) * intensity;
    float across = float(height) * (0.3f + 0.4f * random_());
    float along = random_();
    addBurst(gain, along, across);
  }
  EnergyFrame f;
  f.u.resolution[0] = float(width);
  f.u.resolution[1] = float(height);
  f.u.time = time_;
  f.u.seed = seed_;
  f.u.fade = easedFade(fade_);
  f.u.cellPitch = energyCellPitch(scale);
  f.u.coolMix = glows ? 0.45f : 0.0f;
  f.bursts = bursts_;
  f.palette = defaultEnergyPalette();
  return f;
}

float energyHash21(float x, float y) { return fract(std::sin(x * 127.1f + y * 311.7f) * 43758.5453f); }

// What a view keeps from one frame to the next (see EnergyShape), with what its frames work out.
namespace energy_parts {

// What every pixel of one square shares: everything but the outline, the rounded square's edge
// and the bed.
struct Square {
  float alpha;   // the ink's, breathing included
  float charge;  // the charge glow's alpha before the bed and the charge colours' alphas
  Rgb ink, chargeColour;
  // Neither ink nor glow: every pixel of the square is transparent.
  bool dark() const { return alpha == 0 && charge == 0; }
};

// What one square draws from the hash, the same for every frame of a run: its key, the delay of
// the wave's arrival, its strength, its shimmer's two levels, its breathing and its colour.
struct SquareSeeds {
  float keyX, keyY, jitter, vary, lumA, lumB, period, phase, pick;
};

// How one burst reaches one square, the same for every frame the burst lives: when its front
// arrives (before the square's own delay), how much of its light is left there, and whether the
// square takes part in it.
struct BurstReach {
  float delay, falloff, reach;
  bool picked;
};

// How much of one pixel the capsule's outline and its square's rounded edge cover: the same for
// every frame of a size.
struct Cover {
  float coverage, cellMask;
};

}  // namespace energy_parts

namespace {

using energy_parts::BurstReach;
using energy_parts::Cover;
using energy_parts::Square;
using energy_parts::SquareSeeds;

// What a frame's pixels share: the strip's squares and its capsule outline.
struct Strip {
  float width, height, rows, pitch, columns, pitchX;
  float radius, ax, bax;
  float half, corner, a;
};

Strip stripOf(const EnergyUniforms& u) {
  Strip s;
  s.width = u.resolution[0];
  s.height = u.resolution[1];
  s.rows = std::max(std::round(s.height / u.cellPitch), 1.0f);
  s.pitch = s.height / s.rows;
  s.columns = std::ceil(s.width / s.pitch);
  s.pitchX = s.pitch;
  s.radius = s.height / 2;
  s.ax = s.radius;
  s.bax = (s.width - s.radius) - s.ax;
  float scale = s.pitch / u.cellPitch;
  s.half = u.cellPitch * kCellSizeRatio / 2 * scale;
  s.corner = u.cellPitch * kCellRadiusRatio * scale;
  // The pixel's footprint: uv moves one unit per pixel.
  s.a = std::min(1.0f, 1.5f) * 0.5f;
  return s;
}

SquareSeeds seedsOf(const EnergyFrame& frame, const Strip& s, float cellX, float cellY) {
  const EnergyUniforms& u = frame.u;
  float centreX = (cellX + 0.5f) * s.pitchX;
  float cellTurn = centreX / s.width;
  SquareSeeds k;
  // 3. Per-square randoms.
  k.keyX = std::floor(cellTurn * 4096), k.keyY = cellY;
  auto hash = [&](float add) { return energyHash21(k.keyX + add + u.seed, k.keyY + add + u.seed); };
  k.jitter = (hash(41.7f) - 0.5f) * 2 * kJitter;
  k.vary = 0.35f + 0.65f * hash(13.7f);
  k.lumA = hash(8.8f), k.lumB = hash(88.8f);
  k.period = kBreathBase + kBreathVary * hash(3.1f);
  k.phase = hash(5.5f) * 6.2832f;
  k.pick = hash(19.3f);
  return k;
}

BurstReach reachOf(const EnergyFrame& frame, const Strip& s, float cellX, float cellY, const SquareSeeds& seeds,
                   const EnergyBurst& b) {
  const EnergyUniforms& u = frame.u;
  float k = clamp01(b.gain);
  float originX = std::floor(b.along * s.width / s.pitchX), originY = std::floor(b.across / s.pitch);
  float dist = std::abs(cellX - originX) + std::abs(cellY - originY);
  float range = mix(kRangeLo, kRangeHi, k);
  BurstReach r;
  r.falloff = std::exp(-dist / (range * 0.85f));
  r.reach = std::exp(-std::max(dist - range, 0.0f) * 0.12f);
  float speed = mix(kSpeedLo, kSpeedHi, k);
  r.delay = dist / speed;
  float pick = energyHash21(seeds.keyX + 7.3f + u.seed + b.start, seeds.keyY + 7.3f + u.seed + b.start);
  r.picked = !(pick > mix(kDensityLo, kDensityHi, k));
  return r;
}

// `reaches`: how each burst of the frame reaches the square, or null to work it out here.
Square squareOf(const EnergyFrame& frame, const Strip& s, float cellX, float cellY, const SquareSeeds& seeds,
                const BurstReach* reaches = nullptr) {
  const EnergyUniforms& u = frame.u;
  const float jitter = seeds.jitter, vary = seeds.vary;

  // 4. Bursts.
  float energy = 0, charged = 0;
  for (int i = 0; i < kEnergyMaxBursts; ++i) {
    const EnergyBurst& b = frame.bursts[size_t(i)];
    float age = u.time - b.start;
    if (age < 0 || age > kMaxAge) continue;
    float lifeFade = 1 - smoothstep(kMaxAge - kLifeFade, kMaxAge, age);
    float k = clamp01(b.gain);
    const BurstReach r = reaches ? reaches[i] : reachOf(frame, s, cellX, cellY, seeds, b);
    float t = age - r.delay - jitter;
    charged = std::max(charged, smoothstep(0, 0.15f, t) * r.reach * lifeFade);
    if (t < 0 || !r.picked) continue;
    energy += (kHeadGain * std::exp(-t * kHeadDecay) + kBodyGain * std::exp(-t * mix(kBodyLo, kBodyHi, k))) *
              mix(kAmpLo, 1, k) * r.falloff * r.reach * vary * lifeFade;
  }

  // 5. Shimmer.
  const float lumA = seeds.lumA, lumB = seeds.lumB;
  float drift = 0.5f + 0.5f * std::sin(u.time * 0.35f + lumA * 6.2832f);
  float lum = std::pow(mix(lumA, lumB, drift), 1.9f);
  float stream = 0.9f + 0.16f * std::sin(u.time * 1.3f + cellX * 0.45f + lumB * 2);
  float e = clamp01(energy) * u.fade * mix(0.16f, 1, lum) * stream * u.energyGain;

  // 6. The charge glow, before the bed.
  Square q;
  const float g = 0.5f;
  q.chargeColour = mix3({u.charge0[0], u.charge0[1], u.charge0[2]}, {u.charge1[0], u.charge1[1], u.charge1[2]}, g);
  q.charge = u.chargeMax * std::pow(g, u.chargeRamp) * charged * u.fade;

  // 7. Ink level, and the breathing of the top level.
  int lv = 0;
  for (float threshold : {0.04f, 0.2f, 0.4f, 0.6f, 0.8f}) lv += e >= threshold;
  q.alpha = lv == 0 ? 0 : mix(u.inkFloor, u.inkCeil, (lv - 1) / 4.0f);
  if (lv == 5) {
    q.alpha *= 1 - kBreathDip * 0.5f * (1 + std::sin(u.time * 6.2832f / seeds.period + seeds.phase));
  }

  // 8. Ink colour.
  float ramp = std::pow(lv / 5.0f, kRampPow);
  if (!frame.palette.empty()) {
    int count = int(frame.palette.size());
    int index = std::clamp(int(seeds.pick * count), 0, count - 1);
    const Rgb& c = frame.palette[index];
    Rgb faint = mix3(c, {1, 1, 1}, u.coolMix);
    q.ink = mix3(faint, c, ramp);
    q.chargeColour = mix3(mix3(c, {1, 1, 1}, 0.28f), {c[0] * 0.55f, c[1] * 0.55f, c[2] * 0.55f}, g);
  } else {
    q.ink = mix3(u.fg2, u.fg, ramp);
  }
  return q;
}

// The square of the pixel at `uv`.
float cellXOf(const Strip& s, float along) { return std::min(std::floor(along / s.pitchX), s.columns - 1); }
float cellYOf(const Strip& s, float across) { return std::min(std::floor(across / s.pitch), s.rows - 1); }

// The pixel's cover; false where it stays clear whatever its square draws.
bool coverOf(const EnergyUniforms& u, const Strip& s, float along, float across, float cellX, float cellY,
             Cover& out) {
  // 1. The capsule outline.
  float px = along - s.ax, py = across - s.radius;
  float h = s.bax != 0 ? clamp01((px * s.bax) / (s.bax * s.bax)) : 0;
  // Lengths as the program takes them: the square root of the sum of squares.
  float dx = px - s.bax * h;
  float d = std::sqrt(dx * dx + py * py) - s.radius;
  float coverage = 1 - smoothstep(-0.5f, 0.5f, d);
  if (coverage <= 0) return false;

  // 2. The rounded square under the pixel.
  float centreX = (cellX + 0.5f) * s.pitchX, centreY = (cellY + 0.5f) * s.pitch;
  float qx = std::abs(along - centreX) - (s.half - s.corner), qy = std::abs(across - centreY) - (s.half - s.corner);
  float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
  float sd = std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - s.corner;
  float cellMask = 1 - smoothstep(-s.a, s.a, sd);
  if (cellMask <= 0 && u.bedFill <= 0) return false;
  out = Cover{coverage, cellMask};
  return true;
}

// A covered pixel's colour: the glow over the bed, and the ink over the glow.
Rgba colourOf(const EnergyUniforms& u, const Cover& c, const Square& q) {
  // 6. The glow over the bed.
  const float g = 0.5f;
  float bed = mix(u.bedFill, 1, c.cellMask);
  float chargeA = q.charge * bed * mix(u.charge0[3], u.charge1[3], g);

  // 9. The ink over the charge glow, premultiplied, cut by the outline.
  float inkA = q.alpha * c.cellMask;
  float outA = inkA + chargeA * (1 - inkA);
  if (outA <= 0) return Rgba{0, 0, 0, 0};
  Rgba out;
  for (int i = 0; i < 3; ++i) out[i] = (q.ink[i] * inkA + q.chargeColour[i] * chargeA * (1 - inkA)) * c.coverage;
  out[3] = outA * c.coverage;
  return out;
}

// One pixel of its square: the outline, the rounded square's edge, the bed, and the ink over the
// charge glow.
Rgba pixelOf(const EnergyFrame& frame, const Strip& s, float along, float across, float cellX, float cellY,
             const Square& q) {
  Cover c;
  if (!coverOf(frame.u, s, along, across, cellX, cellY, c)) return Rgba{0, 0, 0, 0};
  return colourOf(frame.u, c, q);
}

// Rounded to the nearest level (v × 255 + 0.5 is never negative here).
uint8_t byte(float v) { return uint8_t(clamp01(v) * 255 + 0.5f); }

// Calls `lit(index, colour)` for every pixel of the frame that is not transparent, rows from the
// top, with nothing kept: each square is worked out once, for all of its pixels, and a square with
// neither ink nor glow has no pixel to visit.
template <typename Lit>
void forEachLitPixelAfresh(const EnergyFrame& frame, int width, int height, Lit lit) {
  const EnergyUniforms& u = frame.u;
  if (width <= 0 || height <= 0 || u.resolution[0] <= 0 || u.resolution[1] <= 0) return;
  const Strip s = stripOf(u);
  // The squares the pixels fall in (a target larger than the resolution finds none beyond it).
  const int columns = int(s.columns), rows = int(s.rows);
  if (columns <= 0 || rows <= 0) return;
  std::vector<Square> squares;
  squares.reserve(size_t(columns) * size_t(rows));
  bool anyLit = false;
  for (int cy = 0; cy < rows; ++cy)
    for (int cx = 0; cx < columns; ++cx) {
      squares.push_back(squareOf(frame, s, float(cx), float(cy), seedsOf(frame, s, float(cx), float(cy))));
      anyLit = anyLit || !squares.back().dark();
    }
  if (!anyLit) return;
  for (int r = 0; r < height; ++r) {
    const float across = float(height) - float(r) - 0.5f;
    const float cellY = cellYOf(s, across);
    const Square* row = &squares[size_t(cellY) * size_t(columns)];
    for (int c = 0; c < width; ++c) {
      const float along = float(c) + 0.5f;
      const float cellX = cellXOf(s, along);
      const Square& q = row[size_t(cellX)];
      if (q.dark()) continue;
      const Rgba p = pixelOf(frame, s, along, across, cellX, cellY, q);
      if (p[3] != 0 || p[0] != 0 || p[1] != 0 || p[2] != 0) lit(size_t(r) * size_t(width) + size_t(c), p);
    }
  }
}

// The lit pixels `each` visits as 8-bit premultiplied pixels into `out` (see energyImage8).
template <typename Each>
bool bytesOf(Each each, int width, int height, bool blueFirst, bool additive, float opacity,
             std::vector<uint8_t>& out) {
  out.assign(size_t(std::max(width, 0)) * size_t(std::max(height, 0)) * 4, 0);
  const int red = blueFirst ? 2 : 0, blue = blueFirst ? 0 : 2;
  bool lit = false;
  each([&](size_t i, const Rgba& p) {
    lit = true;
    uint8_t* o = &out[i * 4];
    o[red] = byte(p[0] * opacity);
    o[1] = byte(p[1] * opacity);
    o[blue] = byte(p[2] * opacity);
    o[3] = additive ? 0 : byte(p[3] * opacity);
  });
  return lit;
}

}  // namespace

Rgba energyPixel(const EnergyFrame& frame, float uvx, float uvy) {
  const EnergyUniforms& u = frame.u;
  if (u.resolution[0] <= 0 || u.resolution[1] <= 0) return Rgba{0, 0, 0, 0};
  const Strip s = stripOf(u);
  const float cellX = cellXOf(s, uvx), cellY = cellYOf(s, uvy);
  return pixelOf(frame, s, uvx, uvy, cellX, cellY, squareOf(frame, s, cellX, cellY, seedsOf(frame, s, cellX, cellY)));
}

// The pixels the capsule and their squares cover, for one target size, strip and bed; the
// squares' randoms, for one seed besides.
struct EnergyShape::Kept {
  struct Pixel {
    uint32_t offset, square;
    Cover cover;
  };
  int width = 0, height = 0;
  float resolution[2] = {0, 0}, cellPitch = 0;
  bool bed = false, fitted = false;
  std::vector<Pixel> pixels;
  float seed = 0;
  bool seeded = false;
  std::vector<SquareSeeds> seeds;
  // How each live burst reaches each square (kEnergyMaxBursts a square), for the burst it was
  // worked out for.
  std::vector<BurstReach> reaches;
  std::array<EnergyBurst, kEnergyMaxBursts> reached{};
  std::array<bool, kEnergyMaxBursts> reachKnown{};
  std::vector<Square> squares;  // the last frame's, kept for their storage
};

EnergyShape::EnergyShape() = default;
EnergyShape::~EnergyShape() = default;
void EnergyShape::clear() { kept_.reset(); }

// Calls `lit(index, colour)` for every pixel of the frame that is not transparent, rows from the
// top. Each square is worked out once, for all of its pixels; a square with neither ink nor glow
// has no pixel to visit.
template <typename Lit>
void EnergyShape::forEachLitPixel(const EnergyFrame& frame, int width, int height, Lit lit) {
  const EnergyUniforms& u = frame.u;
  if (width <= 0 || height <= 0 || u.resolution[0] <= 0 || u.resolution[1] <= 0) return;
  const Strip s = stripOf(u);
  // The squares the pixels fall in (a target larger than the resolution finds none beyond it).
  const int columns = int(s.columns), rows = int(s.rows);
  if (columns <= 0 || rows <= 0) return;
  if (!kept_) kept_ = std::make_unique<Kept>();
  Kept& k = *kept_;
  const bool bed = u.bedFill > 0;
  if (!k.fitted || k.width != width || k.height != height || k.resolution[0] != u.resolution[0] ||
      k.resolution[1] != u.resolution[1] || k.cellPitch != u.cellPitch || k.bed != bed) {
    k.pixels.clear();
    for (int r = 0; r < height; ++r) {
      const float across = float(height) - float(r) - 0.5f;
      const float cellY = cellYOf(s, across);
      for (int c = 0; c < width; ++c) {
        const float along = float(c) + 0.5f;
        const float cellX = cellXOf(s, along);
        Cover cover;
        if (coverOf(u, s, along, across, cellX, cellY, cover))
          k.pixels.push_back({uint32_t(size_t(r) * size_t(width) + size_t(c)),
                              uint32_t(size_t(cellY) * size_t(columns) + size_t(cellX)), cover});
      }
    }
    k.pixels.shrink_to_fit();
    k.width = width, k.height = height;
    k.resolution[0] = u.resolution[0], k.resolution[1] = u.resolution[1];
    k.cellPitch = u.cellPitch, k.bed = bed, k.fitted = true;
    k.seeded = false;
  }
  if (!k.seeded || k.seed != u.seed) {
    k.seeds.clear();
    k.seeds.reserve(size_t(columns) * size_t(rows));
    for (int cy = 0; cy < rows; ++cy)
      for (int cx = 0; cx < columns; ++cx) k.seeds.push_back(seedsOf(frame, s, float(cx), float(cy)));
    k.seed = u.seed, k.seeded = true;
    k.reaches.assign(k.seeds.size() * kEnergyMaxBursts, BurstReach{});
    k.reachKnown.fill(false);
  }
  for (int i = 0; i < kEnergyMaxBursts; ++i) {
    const EnergyBurst& b = frame.bursts[size_t(i)];
    const float age = u.time - b.start;
    if (age < 0 || age > kMaxAge) continue;
    const EnergyBurst& was = k.reached[size_t(i)];
    if (k.reachKnown[size_t(i)] && was.start == b.start && was.along == b.along && was.across == b.across &&
        was.gain == b.gain)
      continue;
    for (int cy = 0, square = 0; cy < rows; ++cy)
      for (int cx = 0; cx < columns; ++cx, ++square)
        k.reaches[size_t(square) * kEnergyMaxBursts + size_t(i)] =
            reachOf(frame, s, float(cx), float(cy), k.seeds[size_t(square)], b);
    k.reached[size_t(i)] = b;
    k.reachKnown[size_t(i)] = true;
  }
  std::vector<Square>& squares = k.squares;
  squares.clear();
  bool anyLit = false;
  for (int cy = 0; cy < rows; ++cy)
    for (int cx = 0; cx < columns; ++cx) {
      squares.push_back(squareOf(frame, s, float(cx), float(cy), k.seeds[squares.size()],
                                 &k.reaches[squares.size() * kEnergyMaxBursts]));
      anyLit = anyLit || !squares.back().dark();
    }
  if (!anyLit) return;
  for (const Kept::Pixel& p : k.pixels) {
    const Square& q = squares[p.square];
    if (q.dark()) continue;
    const Rgba colour = colourOf(u, p.cover, q);
    if (colour[3] != 0 || colour[0] != 0 || colour[1] != 0 || colour[2] != 0) lit(size_t(p.offset), colour);
  }
}

std::vector<Rgba> EnergyShape::image(const EnergyFrame& frame, int width, int height) {
  std::vector<Rgba> out(size_t(std::max(width, 0)) * size_t(std::max(height, 0)), Rgba{0, 0, 0, 0});
  forEachLitPixel(frame, width, height, [&](size_t i, const Rgba& p) { out[i] = p; });
  return out;
}

bool EnergyShape::image8(const EnergyFrame& frame, int width, int height, bool blueFirst, bool additive,
                         float opacity, std::vector<uint8_t>& out) {
  return bytesOf([&](auto lit) { forEachLitPixel(frame, width, height, lit); }, width, height, blueFirst, additive,
                 opacity, out);
}

std::vector<Rgba> energyImage(const EnergyFrame& frame, int width, int height) {
  std::vector<Rgba> out(size_t(std::max(width, 0)) * size_t(std::max(height, 0)), Rgba{0, 0, 0, 0});
  forEachLitPixelAfresh(frame, width, height, [&](size_t i, const Rgba& p) { out[i] = p; });
  return out;
}

bool energyImage8(const EnergyFrame& frame, int width, int height, bool blueFirst, bool additive, float opacity,
                  std::vector<uint8_t>& out) {
  return bytesOf([&](auto lit) { forEachLitPixelAfresh(frame, width, height, lit); }, width, height, blueFirst,
                 additive, opacity, out);
}

std::vector<uint8_t> rgba8(const std::vector<Rgba>& premultiplied) {
  std::vector<uint8_t> out;
  out.reserve(premultiplied.size() * 4);
  for (const Rgba& p : premultiplied)
    for (float v : p) out.push_back(byte(v));
  return out;
}

}  // namespace kavro::window
