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

Rgba energyPixel(const EnergyFrame& frame, float uvx, float uvy) {
  const EnergyUniforms& u = frame.u;
  const float width = u.resolution[0], height = u.resolution[1];
  const Rgba clear{0, 0, 0, 0};
  if (width <= 0 || height <= 0) return clear;

  // 1. The strip of square cells and its capsule outline.
  float rows = std::max(std::round(height / u.cellPitch), 1.0f);
  float pitch = height / rows;
  float columns = std::ceil(width / pitch);
  float pitchX = pitch;
  float along = uvx, across = uvy;
  float radius = height / 2;
  float ax = radius, bx = width - radius;
  float px = along - ax, py = across - radius, bax = bx - ax;
  float h = bax != 0 ? clamp01((px * bax) / (bax * bax)) : 0;
  float d = std::hypot(px - bax * h, py) - radius;
  float coverage = 1 - smoothstep(-0.5f, 0.5f, d);
  if (coverage <= 0) return clear;

  // 2. The square under the pixel.
  float cellX = std::min(std::floor(along / pitchX), columns - 1);
  float cellY = std::min(std::floor(across / pitch), rows - 1);
  float centreX = (cellX + 0.5f) * pitchX, centreY = (cellY + 0.5f) * pitch;
  float row = cellY;
  float cellTurn = centreX / width;
  float scale = pitch / u.cellPitch;
  float half = u.cellPitch * kCellSizeRatio / 2 * scale;
  float corner = u.cellPitch * kCellRadiusRatio * scale;
  float qx = std::abs(along - centreX) - (half - corner), qy = std::abs(across - centreY) - (half - corner);
  float sd = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - corner;
  // The pixel's footprint: uv moves one unit per pixel.
  float a = std::min(1.0f, 1.5f) * 0.5f;
  float cellMask = 1 - smoothstep(-a, a, sd);
  if (cellMask <= 0 && u.bedFill <= 0) return clear;

  // 3. Per-square randoms.
  float keyX = std::floor(cellTurn * 4096), keyY = row;
  auto hash = [&](float add) { return energyHash21(keyX + add + u.seed, keyY + add + u.seed); };
  float jitter = (hash(41.7f) - 0.5f) * 2 * kJitter;
  float vary = 0.35f + 0.65f * hash(13.7f);

  // 4. Bursts.
  float energy = 0, charged = 0;
  for (const EnergyBurst& b : frame.bursts) {
    float age = u.time - b.start;
    if (age < 0 || age > kMaxAge) continue;
    float lifeFade = 1 - smoothstep(kMaxAge - kLifeFade, kMaxAge, age);
    float k = clamp01(b.gain);
    float originX = std::floor(b.along * width / pitchX), originY = std::floor(b.across / pitch);
    float dist = std::abs(cellX - originX) + std::abs(cellY - originY);
    float range = mix(kRangeLo, kRangeHi, k);
    float falloff = std::exp(-dist / (range * 0.85f));
    float reach = std::exp(-std::max(dist - range, 0.0f) * 0.12f);
    float speed = mix(kSpeedLo, kSpeedHi, k);
    float t = age - dist / speed - jitter;
    charged = std::max(charged, smoothstep(0, 0.15f, t) * reach * lifeFade);
    if (t < 0) continue;
    float pick = energyHash21(keyX + 7.3f + u.seed + b.start, keyY + 7.3f + u.seed + b.start);
    if (pick > mix(kDensityLo, kDensityHi, k)) continue;
    energy += (kHeadGain * std::exp(-t * kHeadDecay) + kBodyGain * std::exp(-t * mix(kBodyLo, kBodyHi, k))) *
              mix(kAmpLo, 1, k) * falloff * reach * vary * lifeFade;
  }

  // 5. Shimmer.
  float lumA = hash(8.8f), lumB = hash(88.8f);
  float drift = 0.5f + 0.5f * std::sin(u.time * 0.35f + lumA * 6.2832f);
  float lum = std::pow(mix(lumA, lumB, drift), 1.9f);
  float stream = 0.9f + 0.16f * std::sin(u.time * 1.3f + cellX * 0.45f + lumB * 2);
  float e = clamp01(energy) * u.fade * mix(0.16f, 1, lum) * stream * u.energyGain;

  // 6. The charge glow.
  const float g = 0.5f;
  Rgb chargeColour = mix3({u.charge0[0], u.charge0[1], u.charge0[2]}, {u.charge1[0], u.charge1[1], u.charge1[2]}, g);
  float bed = mix(u.bedFill, 1, cellMask);
  float chargeA = u.chargeMax * std::pow(g, u.chargeRamp) * charged * u.fade * bed * mix(u.charge0[3], u.charge1[3], g);

  // 7. Ink level, and the breathing of the top level.
  int lv = 0;
  for (float threshold : {0.04f, 0.2f, 0.4f, 0.6f, 0.8f}) lv += e >= threshold;
  float alpha = lv == 0 ? 0 : mix(u.inkFloor, u.inkCeil, (lv - 1) / 4.0f);
  if (lv == 5) {
    float period = kBreathBase + kBreathVary * hash(3.1f);
    float phase = hash(5.5f) * 6.2832f;
    alpha *= 1 - kBreathDip * 0.5f * (1 + std::sin(u.time * 6.2832f / period + phase));
  }

  // 8. Ink colour.
  Rgb ink;
  float ramp = std::pow(lv / 5.0f, kRampPow);
  if (!frame.palette.empty()) {
    int count = int(frame.palette.size());
    int index = std::clamp(int(hash(19.3f) * count), 0, count - 1);
    const Rgb& c = frame.palette[index];
    Rgb faint = mix3(c, {1, 1, 1}, u.coolMix);
    ink = mix3(faint, c, ramp);
    chargeColour = mix3(mix3(c, {1, 1, 1}, 0.28f), {c[0] * 0.55f, c[1] * 0.55f, c[2] * 0.55f}, g);
  } else {
    ink = mix3(u.fg2, u.fg, ramp);
  }

  // 9. The ink over the charge glow, premultiplied, cut by the outline.
  float inkA = alpha * cellMask;
  float outA = inkA + chargeA * (1 - inkA);
  if (outA <= 0) return clear;
  Rgba out;
  for (int i = 0; i < 3; ++i) out[i] = (ink[i] * inkA + chargeColour[i] * chargeA * (1 - inkA)) * coverage;
  out[3] = outA * coverage;
  return out;
}

std::vector<Rgba> energyImage(const EnergyFrame& frame, int width, int height) {
  std::vector<Rgba> out(size_t(std::max(width, 0)) * size_t(std::max(height, 0)));
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) out[size_t(r) * width + c] = energyPixel(frame, c + 0.5f, height - r - 0.5f);
  return out;
}

std::vector<uint8_t> rgba8(const std::vector<Rgba>& premultiplied) {
  std::vector<uint8_t> out;
  out.reserve(premultiplied.size() * 4);
  for (const Rgba& p : premultiplied)
    for (float v : p) out.push_back(uint8_t(std::lround(clamp01(v) * 255)));
  return out;
}

}  // namespace kavro::window
