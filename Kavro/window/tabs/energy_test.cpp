// The activity animation: its clock and bursts, the C++ reference of the program against the
// program's formulas, and the GL program on a headless context against the reference wherever
// the sine hash (which differs between implementations) does not decide.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "Kavro/window/tabs/energy_program.h"
#include "Kavro/window_rules/energy_model.h"
#include "platform/gpu/gl_context.h"
#include "platform/testing/needs.h"

namespace kavro::window {
namespace {

// Random numbers from a list, repeated.
std::function<float()> sequence(std::vector<float> values) {
  auto at = std::make_shared<size_t>(0);
  return [values, at] { return values[(*at)++ % values.size()]; };
}

int liveBursts(const EnergyAnimation& a) {
  int n = 0;
  for (const EnergyBurst& b : a.bursts()) n += b.start > -1000;
  return n;
}

TEST(EnergyAnimationTest, ClockFadeAndRandomBursts) {
  EnergyAnimation a(sequence({0.5f}));
  a.start();
  EXPECT_EQ(a.seed(), 256);
  EnergyFrame f = a.step(100.0, 400, 64, 2, true, false);
  // The first frame has dt 0 and fires one burst at clock time 0.
  EXPECT_EQ(a.time(), 0);
  EXPECT_EQ(liveBursts(a), 1);
  EXPECT_EQ(a.bursts()[0].start, 0);
  EXPECT_FLOAT_EQ(a.bursts()[0].across, 64 * 0.5f);
  EXPECT_FLOAT_EQ(a.bursts()[0].gain, (0.85f + 0.3f * 0.5f) * 0.45f * 0.85f);
  EXPECT_FLOAT_EQ(a.nextBurstGap(), 0.3f + 0.45f * 0.5f);
  EXPECT_EQ(f.u.fade, 0);
  EXPECT_FLOAT_EQ(f.u.coolMix, 0.45f);
  EXPECT_FLOAT_EQ(f.u.cellPitch, 8);
  // A long pause advances the clock by at most 0.1 s.
  a.step(105.0, 400, 64, 2, true, false);
  EXPECT_FLOAT_EQ(a.time(), 0.1f);
  // The next random burst comes once the gap has passed, not before.
  double now = 105.0;
  while (a.time() < 0.5f) {
    now += 1.0 / 30;
    a.step(now, 400, 64, 2, false, false);
    EXPECT_EQ(liveBursts(a), a.time() > 0.525f ? 2 : 1) << a.time();
  }
  // Faded in after 0.7 s.
  while (a.time() < 0.75f) a.step(now += 1.0 / 30, 400, 64, 2, false, false);
  EXPECT_FLOAT_EQ(a.step(now += 1.0 / 30, 400, 64, 2, false, false).u.fade, 1);

  // Reduced motion: the clock runs, no burst is fired.
  EnergyAnimation still(sequence({0.25f}));
  still.start();
  for (int i = 0; i < 40; ++i) still.step(1.0 + i / 30.0, 400, 64, 2, false, true);
  EXPECT_EQ(liveBursts(still), 0);
  // The ninth burst replaces the oldest.
  for (int i = 0; i < 9; ++i) still.addBurst(0.5f, 0.1f * i, 10);
  EXPECT_FLOAT_EQ(still.bursts()[0].along, 0.8f);
}

// A frame of 200 × 32 points at scale 2: 8 rows of 8-pixel squares, 50 columns.
EnergyFrame frame(float time, float seed) {
  EnergyFrame f;
  f.u.resolution[0] = 400;
  f.u.resolution[1] = 64;
  f.u.time = time;
  f.u.seed = seed;
  f.u.fade = easedFade(std::min(time / kEnergyFadeIn, 1.0f));
  f.u.cellPitch = 8;
  f.palette = defaultEnergyPalette();
  return f;
}

// A burst from the middle of the strip, square (25, 4), gain 0.8: its front runs 32.8 squares a second.
EnergyFrame burstFrame(float time, float seed) {
  EnergyFrame f = frame(time, seed);
  f.bursts[0] = EnergyBurst{0, 0.5f, 36, 0.8f};
  return f;
}
constexpr float kFrontSpeed = 20 + 16 * 0.8f;

float alphaAt(const std::vector<uint8_t>& rgba, int col, int row) { return rgba[(size_t(row) * 400 + col) * 4 + 3]; }

// The centre pixel of a square, rows from the top.
int centreCol(int cx) { return cx * 8 + 4; }
int centreRow(int cy) { return 64 - cy * 8 - 4; }

TEST(EnergyReferenceTest, NoLiveBurstIsTransparentAndTheSeedDecidesThePicture) {
  for (float time : {0.0f, 3.0f, 40.0f}) {
    EnergyFrame f = frame(time, 17);
    // Bursts older than five seconds count as none.
    f.bursts[3] = EnergyBurst{time - 5.01f, 0.5f, 30, 1};
    for (const Rgba& p : energyImage(f, 400, 64)) ASSERT_EQ(p[3], 0) << time;
  }
  EXPECT_EQ(energyImage(burstFrame(0.6f, 17), 400, 64), energyImage(burstFrame(0.6f, 17), 400, 64));
  EXPECT_NE(energyImage(burstFrame(0.6f, 17), 400, 64), energyImage(burstFrame(0.6f, 18), 400, 64));
}

TEST(EnergyReferenceTest, FrontLightsSquaresItHasPassedWithinTheCapsule) {
  EnergyFrame f = burstFrame(0.6f, 3);
  std::vector<uint8_t> image = rgba8(energyImage(f, 400, 64));
  for (int cy = 0; cy < 8; ++cy)
    for (int cx = 5; cx < 45; ++cx) {
      float dist = std::abs(cx - 25) + std::abs(cy - 4);
      float since = 0.6f - dist / kFrontSpeed;
      // Well past the front (beyond jitter and the glow's rise) the square glows; before it, nothing.
      float alpha = alphaAt(image, centreCol(cx), centreRow(cy));
      if (since > 0.1f + 0.15f + 0.02f) {
        EXPECT_GT(alpha, 0) << cx << "," << cy;
      } else if (since < -0.1f - 0.02f) {
        EXPECT_EQ(alpha, 0) << cx << "," << cy;
      }
    }
  // The charge glow of a passed square: 0.85 × 0.5^1.1 × fade, over no ink, in the square's colour
  // family (every palette colour's charge tint), cut by nothing at its centre.
  Rgba p = energyPixel(f, 25 * 8 + 4.5f, 4 * 8 + 3.5f);
  EXPECT_GE(p[3], 0.85f * std::pow(0.5f, 1.1f) * f.u.fade - 1e-5f);
  // Outside the capsule's round ends, and in the gaps between squares, nothing.
  EXPECT_EQ(energyPixel(f, 0.5f, 0.5f)[3], 0);
  EXPECT_EQ(energyPixel(f, 399.5f, 63.5f)[3], 0);
  EXPECT_EQ(energyPixel(f, 25 * 8 + 0.5f, 4 * 8 + 3.5f)[3], 0);
}

// Each frame pixel by pixel, as the program's definition has it, and as the whole image works it
// out (each square once for all of its pixels).
TEST(EnergyReferenceTest, TheWholeImageIsEveryPixelWorkedOutAlone) {
  struct Case {
    int width, height;
    float cellPitch, bedFill;
    bool palette;
  };
  // A pill at scale 2; a size whose squares do not divide it (the last column cut, 5 rows of 7.4
  // pixels); a small one at scale 1 whose glow fills the bed between the squares, without a palette.
  for (const Case& c : {Case{400, 64, 8, 0, true}, Case{123, 37, 8, 0, true}, Case{157, 20, 4, 0.3f, false}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EnergyFrame f = frame(1.4f, 11);
    f.u.resolution[0] = float(c.width);
    f.u.resolution[1] = float(c.height);
    f.u.cellPitch = c.cellPitch;
    f.u.bedFill = c.bedFill;
    f.u.coolMix = 0.45f;
    if (!c.palette) f.palette.clear();
    // Bursts of every age, strong enough for the top ink level.
    for (int i = 0; i < kEnergyMaxBursts; ++i)
      f.bursts[i] = EnergyBurst{1.4f - 0.17f * i, 0.12f * i, float(c.height) * (0.2f + 0.08f * i), 0.6f + 0.05f * i};
    std::vector<Rgba> alone(size_t(c.width) * c.height);
    for (int row = 0; row < c.height; ++row)
      for (int col = 0; col < c.width; ++col)
        alone[size_t(row) * c.width + col] = energyPixel(f, col + 0.5f, c.height - row - 0.5f);
    std::vector<Rgba> whole = energyImage(f, c.width, c.height);
    ASSERT_EQ(whole.size(), alone.size());
    size_t lit = 0, top = 0;
    for (size_t i = 0; i < alone.size(); ++i) {
      ASSERT_EQ(whole[i], alone[i]) << "pixel " << i % c.width << "," << i / c.width;
      lit += alone[i][3] > 0;
      top += alone[i][3] > 0.6f;
    }
    EXPECT_GT(lit, alone.size() / 4);
    EXPECT_GT(top, 0u) << "squares at the upper ink levels";
    if (c.bedFill > 0) EXPECT_GT(alone[size_t(c.height / 2) * c.width + 40][3], 0) << "the bed between squares";

    // The same in bytes, in either order, at an opacity, and additive.
    std::vector<uint8_t> bytes = rgba8(alone), drawn;
    energyImage8(f, c.width, c.height, false, false, 1, drawn);
    EXPECT_EQ(drawn, bytes);
    std::vector<Rgba> faded = alone;
    for (Rgba& p : faded)
      for (float& v : p) v *= 0.65f;
    energyImage8(f, c.width, c.height, false, false, 0.65f, drawn);
    EXPECT_EQ(drawn, rgba8(faded));
    energyImage8(f, c.width, c.height, true, true, 1, drawn);
    ASSERT_EQ(drawn.size(), bytes.size());
    for (size_t i = 0; i < bytes.size(); i += 4) {
      ASSERT_EQ(drawn[i], bytes[i + 2]);
      ASSERT_EQ(drawn[i + 1], bytes[i + 1]);
      ASSERT_EQ(drawn[i + 2], bytes[i]);
      ASSERT_EQ(drawn[i + 3], 0);
    }
  }
}

// A view keeps what frames of one size share: each frame it draws so is the frame drawn afresh,
// through a run's frames, a new burst in a slot, a new run's seed, a new size, pitch or bed, and back.
TEST(EnergyReferenceTest, FramesDrawnWithWhatTheViewKeptAreTheFramesDrawnAfresh) {
  struct Step {
    int width, height;
    float cellPitch, bedFill, seed, time;
    bool newBurst = false;  // the first slot's burst replaced by a later one elsewhere
  };
  const Step steps[] = {
      {400, 64, 8, 0, 11, 0.5f}, {400, 64, 8, 0, 11, 0.9f}, {400, 64, 8, 0, 11, 1.3f},  // one run
      {400, 64, 8, 0, 11, 1.4f, true},                                                // a new burst
      {400, 64, 8, 0, 29, 1.4f, true},                                                // a new seed
      {123, 37, 8, 0, 29, 1.5f},                                                      // a new size
      {123, 37, 4, 0, 29, 1.6f},                                                      // a new pitch
      {123, 37, 4, 0.3f, 29, 1.7f},                                                   // a bed
      {400, 64, 8, 0, 11, 1.8f},                                                      // back
  };
  EnergyShape shape;
  std::vector<uint8_t> kept, fresh;
  size_t litFrames = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.width) + "x" + std::to_string(step.height) + " seed " +
                 std::to_string(step.seed) + " at " + std::to_string(step.time));
    EnergyFrame f = frame(step.time, step.seed);
    f.u.resolution[0] = float(step.width);
    f.u.resolution[1] = float(step.height);
    f.u.cellPitch = step.cellPitch;
    f.u.bedFill = step.bedFill;
    for (int i = 0; i < kEnergyMaxBursts; ++i)
      f.bursts[i] = EnergyBurst{0.2f * i, 0.12f * i, float(step.height) * (0.2f + 0.08f * i), 0.6f + 0.05f * i};
    if (step.newBurst) f.bursts[0] = EnergyBurst{1.35f, 0.7f, float(step.height) * 0.6f, 0.9f};
    const bool litKept = shape.image8(f, step.width, step.height, true, false, 0.65f, kept);
    const bool litFresh = energyImage8(f, step.width, step.height, true, false, 0.65f, fresh);
    EXPECT_EQ(litKept, litFresh);
    ASSERT_EQ(kept, fresh);
    EXPECT_EQ(shape.image(f, step.width, step.height), energyImage(f, step.width, step.height));
    litFrames += litFresh;
  }
  EXPECT_EQ(litFrames, std::size(steps));
  // What it let go of is worked out again.
  shape.clear();
  EnergyFrame f = burstFrame(0.6f, 3);
  ASSERT_TRUE(shape.image8(f, 400, 64, false, false, 1, kept));
  ASSERT_TRUE(energyImage8(f, 400, 64, false, false, 1, fresh));
  EXPECT_EQ(kept, fresh);
}

class EnergyGlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    context = platform::gpu::GlContext::create(&why);
    KAVRO_NEEDS(context != nullptr, "an OpenGL 4.5 context: " + why);
    scope = std::make_unique<platform::gpu::ContextScope>(*context);
    program = EnergyProgram::build(&why);
    ASSERT_TRUE(program) << why;
  }
  void TearDown() override {
    program.reset();
    scope.reset();
  }
  std::unique_ptr<platform::gpu::GlContext> context;
  std::unique_ptr<platform::gpu::ContextScope> scope;
  std::unique_ptr<EnergyProgram> program;
};

TEST_F(EnergyGlTest, AgreesWithTheReferenceWhereTheHashDoesNotDecide) {
  std::vector<uint8_t> none = drawEnergyOffscreen(*program, frame(2, 5), 400, 64);
  ASSERT_EQ(none.size(), 400u * 64 * 4);
  for (uint8_t v : none) ASSERT_EQ(v, 0);

  EnergyFrame f = burstFrame(0.6f, 3);
  std::vector<uint8_t> gl = drawEnergyOffscreen(*program, f, 400, 64);
  std::vector<uint8_t> cpu = rgba8(energyImage(f, 400, 64));
  ASSERT_EQ(gl.size(), cpu.size());
  int lit = 0;
  for (int row = 0; row < 64; ++row)
    for (int col = 0; col < 400; ++col) {
      float uvx = col + 0.5f, uvy = 64 - row - 0.5f;
      // Outside the capsule, by more than the edge's half pixel.
      float dx = uvx < 32 ? uvx - 32 : (uvx > 368 ? uvx - 368 : 0);
      // The gap columns between squares too.
      if (std::hypot(dx, uvy - 32) > 32.5f || col % 8 == 0) {
        ASSERT_EQ(alphaAt(gl, col, row), 0) << col << "," << row;
      }
    }
  for (int cy = 0; cy < 8; ++cy)
    for (int cx = 5; cx < 45; ++cx) {
      float since = 0.6f - (std::abs(cx - 25) + std::abs(cy - 4)) / kFrontSpeed;
      int col = centreCol(cx), row = centreRow(cy);
      if (since > 0.27f) {
        EXPECT_GT(alphaAt(gl, col, row), 0) << cx << "," << cy;
        EXPECT_GT(alphaAt(cpu, col, row), 0) << cx << "," << cy;
        ++lit;
      }
      if (since < -0.12f) {
        EXPECT_EQ(alphaAt(gl, col, row), 0) << cx << "," << cy;
        EXPECT_EQ(alphaAt(cpu, col, row), 0) << cx << "," << cy;
      }
    }
  EXPECT_GT(lit, 20);
  // The same seed and clock draw the same picture again.
  EXPECT_EQ(drawEnergyOffscreen(*program, f, 400, 64), gl);
}

// The squares' values live in the program between frames: each frame must draw from its own.
TEST_F(EnergyGlTest, AFrameDrawsTheSameWhateverTheProgramDrewBefore) {
  std::vector<uint8_t> early = drawEnergyOffscreen(*program, burstFrame(0.6f, 3), 400, 64);
  std::vector<uint8_t> late = drawEnergyOffscreen(*program, burstFrame(1.2f, 3), 400, 64);
  ASSERT_NE(early, late);
  std::string why;
  std::unique_ptr<EnergyProgram> fresh = EnergyProgram::build(&why);
  ASSERT_TRUE(fresh) << why;
  EXPECT_EQ(drawEnergyOffscreen(*fresh, burstFrame(1.2f, 3), 400, 64), late);
  // After a frame of another size, the first size again.
  ASSERT_FALSE(drawEnergyOffscreen(*program, burstFrame(0.9f, 3), 123, 37).empty());
  EXPECT_EQ(drawEnergyOffscreen(*program, burstFrame(0.6f, 3), 400, 64), early);
}

TEST_F(EnergyGlTest, AdditiveFramesKeepTheirLightAndWriteNoAlpha) {
  EnergyFrame f = burstFrame(0.6f, 3);
  std::vector<uint8_t> plain = drawEnergyOffscreen(*program, f, 400, 64);
  // Drawn "over" a backdrop, an additive frame adds its premultiplied colour to it.
  std::vector<uint8_t> additive = drawEnergyOffscreen(*program, f, 400, 64, true);
  ASSERT_EQ(additive.size(), plain.size());
  int lit = 0;
  for (size_t i = 0; i < plain.size(); i += 4) {
    ASSERT_EQ(additive[i + 3], 0);
    for (int c = 0; c < 3; ++c) ASSERT_EQ(additive[i + c], plain[i + c]);
    lit += plain[i + 3] > 0;
  }
  EXPECT_GT(lit, 1000);
}

}  // namespace
}  // namespace kavro::window
