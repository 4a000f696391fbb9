// Targets a presenter shows without copying them: while it holds one, the renderer draws every
// frame into another target and the held pixels stay as they were shown; once let go, the target
// is drawn into again. Across a warm draw the hold still counts for the next renderer.
#include <algorithm>
#include <set>

#include "core/renderer/frame_draw.h"
#include "core/renderer/testing/draw_states.h"
#include "core/renderer/testing/gl_fixture.h"
#include "core/renderer/warm_draw.h"

namespace corvath::renderer {
namespace {

using Px = std::array<uint8_t, 4>;
using testing::NoAtlas;

// Holds every finished frame's surface, as a presenter handing the target itself to a window
// system does, until the test lets it go.
class HoldingPresenter : public platform::gpu::HeadlessPresenter {
 public:
  using HeadlessPresenter::HeadlessPresenter;
  void frameFinished(platform::gpu::PresentedSurface& surface) override {
    surface.hold();
    held.push_back(surface.holds);
    textures.push_back(surface.texture.load());
  }
  void letGo(size_t i) {
    if (held[i]) held[i]->fetch_sub(1);
    held[i].reset();
  }
  void letGoAll() {
    for (size_t i = 0; i < held.size(); ++i) letGo(i);
  }
  std::vector<std::shared_ptr<std::atomic<uint32_t>>> held;
  std::vector<unsigned> textures;  // of each finished frame, in order
};

constexpr uint32_t kSide = 6;
// Background colours of the frames: red before, blue after.
constexpr Px kFirst = {0xff, 0, 0, 0xff}, kLater = {0, 0, 0xff, 0xff};
// What a target stores in its top-left pixel and its bottom-left one, as drawn: the frame's
// background everywhere but a cell-coloured bottom row that shows which way up it is.
constexpr Px kBottom = testing::kGreenRow;

class HeldTargetTest : public testing::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (IsSkipped()) return;
    testing::useGreenBottomRowGrid(first_, std::move(device_), view_, atlas_);
  }
  void TearDown() override {
    if (!IsSkipped()) testing::returnDevice(device_, warm_, first_, next_);
    GlTest::TearDown();
  }

  // One synchronous frame with this background.
  void draw(DrawState& s, Px bg) {
    std::copy(bg.begin(), bg.end(), s.uniforms.bg_color);
    s.cells_changed = true;
    ASSERT_EQ(drawFrame(s, true), GpuError::ok);
  }
  // One frame per frame slot and one more, each let go at once but for the first, whose slot
  // then comes round with its target still held; the targets drawn into, in order.
  std::vector<unsigned> drawRound(DrawState& s, HoldingPresenter& view, Px bg) {
    const size_t first = view.textures.size();
    for (size_t i = 0; i < kFramesInFlight + 1; ++i) {
      draw(s, bg);
      if (i > 0) view.letGo(view.textures.size() - 1);
    }
    std::vector<unsigned> drawn(view.textures.begin() + static_cast<ptrdiff_t>(first), view.textures.end());
    view.letGo(first);
    return drawn;
  }
  // The top-left and bottom-left pixels a texture stores.
  std::pair<Px, Px> corners(unsigned texture) {
    const std::vector<uint8_t> img = platform::gpu::readTextureRgba(texture, kSide, kSide);
    return {pixel(img, kSide, 0, 0), pixel(img, kSide, 0, kSide - 1)};
  }

  NoAtlas atlas_;
  HoldingPresenter view_{{kSide, kSide}}, next_view_{{kSide, kSide}};
  DrawState first_, next_;
  std::unique_ptr<WarmDraw> warm_;
};

TEST_F(HeldTargetTest, AHeldTargetKeepsItsPixelsUntilLetGoAndIsThenDrawnIntoAgain) {
  draw(first_, kFirst);
  ASSERT_EQ(view_.textures.size(), 1u);
  const unsigned shown = view_.textures[0];
  EXPECT_EQ(corners(shown), std::pair(kFirst, kBottom)) << "the frame's first row is its top";

  // Every later frame is let go at once; the first stays held through more frames than the
  // rotation has, so its own frame slot comes round to it again.
  for (size_t i = 1; i <= 2 * kFramesInFlight + 1; ++i) {
    draw(first_, kLater);
    ASSERT_EQ(view_.textures.size(), i + 1);
    EXPECT_NE(view_.textures[i], shown) << "frame " << i << " was drawn into the held target";
    EXPECT_EQ(corners(view_.textures[i]).first, kLater);
    view_.letGo(i);
  }
  // Fault guarded: the frame whose turn it was drew over the pixels GTK was still showing.
  EXPECT_EQ(corners(shown), std::pair(kFirst, kBottom));
  std::set<unsigned> made(view_.textures.begin(), view_.textures.end());
  EXPECT_LE(made.size(), kFramesInFlight + 1) << "targets let go are used again";

  // Let go, it is the spare the next frame whose own target is held draws into.
  view_.letGo(0);
  const std::vector<unsigned> round = drawRound(first_, view_, kFirst);
  EXPECT_NE(std::find(round.begin(), round.end(), shown), round.end()) << "the target let go never came back";
  made.insert(round.begin(), round.end());
  EXPECT_LE(made.size(), kFramesInFlight + 1);
}

TEST_F(HeldTargetTest, WhenEveryTargetIsHeldTheFrameWaitsForOneToComeBack) {
  for (size_t i = 0; i < kMaxTargets + 2; ++i) draw(first_, kFirst);
  EXPECT_EQ(view_.presentCount(), kMaxTargets) << "frames drawn past the bound";
  EXPECT_EQ(std::set<unsigned>(view_.textures.begin(), view_.textures.end()).size(), kMaxTargets);
  EXPECT_TRUE(first_.cells_changed) << "the waiting frame's changes were forgotten";

  view_.letGo(3);
  std::copy(kLater.begin(), kLater.end(), first_.uniforms.bg_color);
  // The target comes back to a frame slot whose own target is held, at the latest when the
  // rotation has gone round once.
  for (size_t i = 0; i < kFramesInFlight && view_.presentCount() == kMaxTargets; ++i)
    ASSERT_EQ(drawFrame(first_, true), GpuError::ok);
  ASSERT_EQ(view_.presentCount(), kMaxTargets + 1);
  EXPECT_EQ(view_.textures.back(), view_.textures[3]) << "the one target let go is the one drawn into";
  EXPECT_EQ(corners(view_.textures.back()).first, kLater);
  view_.letGoAll();
}

TEST_F(HeldTargetTest, ATargetTheGoingViewStillShowsIsNotDrawnIntoByTheNextRenderer) {
  // Three frames, one per frame slot: the going view still shows the last, the others came back.
  for (size_t i = 0; i < kFramesInFlight; ++i) draw(first_, kFirst);
  for (size_t i = 0; i + 1 < kFramesInFlight; ++i) view_.letGo(i);
  const unsigned shown = view_.textures.back();

  warm_ = parkDraw(first_);
  ASSERT_NE(warm_, nullptr);
  adoptWarmDraw(next_, std::move(*warm_));
  warm_.reset();
  testing::useGreenBottomRowGrid(next_, std::move(next_.metal.device), next_view_, atlas_);
  for (int round = 0; round < 2; ++round) {
    const std::vector<unsigned> drawn = drawRound(next_, next_view_, kLater);
    EXPECT_EQ(std::find(drawn.begin(), drawn.end(), shown), drawn.end()) << "the next renderer drew into the shown target";
  }
  EXPECT_EQ(corners(shown), std::pair(kFirst, kBottom));

  view_.letGoAll();
  const std::vector<unsigned> drawn = drawRound(next_, next_view_, kLater);
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), shown), drawn.end()) << "the warm target let go never came back";
}

}  // namespace
}  // namespace corvath::renderer
