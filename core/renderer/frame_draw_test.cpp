/*
 * Draws real frames into a headless presenter and checks the pixels read back, the bookkeeping the
 * draw leaves in its state, the log lines and the messages sent to the mailbox. The fixture wires
 * one `DrawState` to fakes for the mailbox, the glyph atlases and the presenter, and the tests
 * edit that state by hand where the running program would fill it in. A draw then goes through
 * `drawFrame`, or `drawFrameLocked` where the skip result matters, and `shown` fetches what was
 * presented. A synchronous draw shows its result before it returns; an asynchronous one may need
 * `completeFrames` and a drain of the hand-off queue first.
 */
#include "core/renderer/frame_draw.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "core/renderer/display_link.h"
#include "core/renderer/testing/gl_fixture.h"
#include "core/support/testing/log_capture.h"

namespace corvath::renderer {
namespace {

using Px = std::array<uint8_t, 4>;

// Stands in for the surface and keeps what it is sent in order of arrival. Setting `full` makes
// `pushNotification` refuse without recording, which is the case where the sender has to keep its
// notification.
class RecordingMailbox : public SurfaceMailbox {
 public:
  void pushRendererHealth(uint8_t h) override { health.push_back(h); }
  bool pushNotification(const std::array<uint64_t, 3>& v) override {
    if (full) return false;
    notifications.push_back(v);
    return true;
  }
  std::vector<uint8_t> health;
  std::vector<std::array<uint64_t, 3>> notifications;
  bool full = false;
};

// Lends the draw code views that point straight into these vectors, with no copy and no lock. The
// modified counts are not raised by themselves: a test that changes the bytes has to change the
// matching count too, or the draw takes the atlas for unchanged.
class FakeGrid : public AtlasSource {
 public:
  void withAtlases(const std::function<void(const AtlasView&, const AtlasView&)>& fn) override {
    fn(AtlasView{gray.data(), gray_size, AtlasFormat::grayscale, gray_modified},
       AtlasView{color.data(), color_size, AtlasFormat::bgra, color_modified});
  }
  std::vector<uint8_t> gray, color;
  uint32_t gray_size = 0, color_size = 0;
  uint64_t gray_modified = 0, color_modified = 0;
};

// A renderer's draw state over a headless presenter: a grid of `cols` × `rows` cells of 4 × 4
// pixels with 1 pixel of window padding, a solid grayscale atlas and a hand-off queue drained by
// the test.
class FrameDrawTest : public testing::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    // When the base fixture has skipped the test, nothing is wired up, and `TearDown` makes the
    // same check before it takes anything apart.
    if (IsSkipped()) return;
    // The state owns the device for the length of the test. `TearDown` moves it back, so the base
    // fixture finds it in its own member again.
    s_.metal.device = std::move(device_);
    s_.metal.layer = &presenter_;
    s_.metal.handoff = &queue_;
    s_.metal.mailbox = &mailbox_;
    s_.metal.font_grid = &grid_;
    // Every byte is full coverage, so a glyph's pixels come out in exactly the text colour and can
    // be compared without tolerance.
    grid_.gray.assign(16 * 16, 255);
    grid_.gray_size = 16;
    // The count of 1 gets the grayscale atlas copied on the first draw. The colour atlas stays at
    // 0 and so counts as unchanged until a test raises it.
    grid_.gray_modified = 1;
    grid_.color.assign(4, 0);
    grid_.color_size = 1;
    setGrid(2, 1);
    s_.ready = true;
  }
  // The order matters. The display link goes first, and the queue is drained while the state and
  // the presenter still exist, because queued work may refer to both. The frames and image
  // textures are released next, while the state still has the device, and the device is handed
  // back last.
  void TearDown() override {
    if (!IsSkipped()) {
      destroyDisplayLink(s_);
      queue_.drain();
      s_.ready = false;
      releaseFrames(s_);
      releaseImageTextures(s_);
      device_ = std::move(s_.metal.device);
    }
    GlTest::TearDown();
  }

  // Sets everything that depends on the grid size together: the state's own fields, the uniforms,
  // one background per cell and the presenter's size. Changing one of them alone would leave the
  // others describing another grid. For 2 × 1 cells the presenter becomes 2 × 4 + 2 = 10 by 1 × 4
  // + 2 = 6 pixels.
  void setGrid(uint16_t cols, uint16_t rows) {
    s_.columns = cols;
    s_.rows = rows;
    s_.cell_width = s_.cell_height = 4;
    s_.padding_top = s_.padding_bottom = s_.padding_left = s_.padding_right = 1;
    s_.uniforms.cell_size[0] = s_.uniforms.cell_size[1] = 4;
    s_.uniforms.grid_size[0] = cols;
    s_.uniforms.grid_size[1] = rows;
    s_.cells_bg.assign(static_cast<size_t>(cols) * rows, CellBg{});
    presenter_.setSize({cols * 4u + 2, rows * 4u + 2});
    s_.cells_changed = true;
  }

  // The pixels last presented, with their width in `w` for indexing. The height is dropped. The
  // result is empty when the shown target has been released.
  std::vector<uint8_t> shown(uint32_t* w) {
    uint32_t h = 0;
    return presenter_.readBack(w, &h);
  }

  // Declared before `s_`, which holds pointers to these four: members are destroyed in reverse
  // order, so the state goes while they still exist.
  platform::gpu::HeadlessPresenter presenter_;
  platform::gpu::HandoffQueue queue_;
  RecordingMailbox mailbox_;
  FakeGrid grid_;
  DrawState s_;
};

TEST_F(FrameDrawTest, SynchronousDrawShowsBackgroundCellsAndTextAtOnce) {
  const Px bg = {0x20, 0x30, 0x40, 255}, cell = {200, 0, 0, 255}, fg = {0, 255, 0, 255};
  std::copy(bg.begin(), bg.end(), s_.uniforms.bg_color);
  // Cell 1 is the right one of the two. It covers x 5 to 8 and y 1 to 4, as the padding and the
  // first cell take up x 0 to 4.
  s_.cells_bg[1] = CellBg{{cell[0], cell[1], cell[2], cell[3]}};
  CellText t;
  t.glyph_size[0] = t.glyph_size[1] = 2;
  t.bearings[0] = 1;
  t.bearings[1] = 3;
  t.grid_pos[0] = 1;
  std::copy(fg.begin(), fg.end(), t.color);
  s_.text_lists = {{}, {t}, {}};
  ASSERT_EQ(drawFrame(s_, true), GpuError::ok);
  EXPECT_EQ(presenter_.presentCount(), 1u);
  // A synchronous draw waits for its own frame, so nothing may be left in flight when it returns.
  EXPECT_TRUE(s_.in_flight.empty());
  uint32_t w = 0;
  auto img = shown(&w);
  ASSERT_EQ(w, 10u);
  EXPECT_EQ(testing::GlTest::pixel(img, w, 0, 0), bg) << "padding shows the background";
  EXPECT_EQ(testing::GlTest::pixel(img, w, 2, 2), bg) << "a blank cell is the background";
  // The cell's bottom left pixel, outside the glyph, so the cell's own colour has to show.
  EXPECT_EQ(testing::GlTest::pixel(img, w, 5, 4), cell) << "cell background";
  // The glyph: 2 × 2 at x = 1 + 4 + 1, y = 1 + 4 - 3.
  EXPECT_EQ(testing::GlTest::pixel(img, w, 6, 2), fg);
  EXPECT_EQ(testing::GlTest::pixel(img, w, 7, 3), fg);
  // The glyph ends at x = 7. One pixel further, still inside the cell, the cell colour is back.
  EXPECT_EQ(testing::GlTest::pixel(img, w, 8, 2), cell);
  EXPECT_EQ(mailbox_.health, std::vector<uint8_t>{}) << "healthy from the start: nothing to report";
}

TEST_F(FrameDrawTest, TheBackgroundClearStoresWhatTheBackgroundStepWould) {
  // The frame clears its target to what the background step stores instead of running it; both
  // must agree to the byte in every blending mode and colour space, translucent colours too.
  for (AlphaBlending b : {AlphaBlending::native, AlphaBlending::linear, AlphaBlending::linear_corrected}) {
    for (bool p3 : {false, true}) {
      for (Px bg : {Px{0x20, 0x30, 0x40, 255}, Px{0xfe, 0x80, 0x01, 200}, Px{0x7f, 0x13, 0xc8, 77}}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(b)) + " p3 " + std::to_string(p3) + " alpha " +
                     std::to_string(bg[3]));
        s_.metal.blending = b;
        s_.uniforms.use_display_p3 = p3;
        // The same mapping as `Renderer::applyConfigUniforms`. The test sets the uniforms itself,
        // so they have to be kept in step with the blending mode by hand.
        s_.uniforms.use_linear_blending = b != AlphaBlending::native;
        s_.uniforms.use_linear_correction = b == AlphaBlending::linear_corrected;
        s_.reload_custom_shaders = true;
        std::copy(bg.begin(), bg.end(), s_.uniforms.bg_color);
        ASSERT_EQ(drawFrame(s_, true), GpuError::ok);
        uint32_t w = 0;
        const Px got = testing::GlTest::pixel(shown(&w), w, 0, 0);

        const PixelFormat format = targetPixelFormat(b);
        // The reference pixel is made with GPU objects created right here and not by `drawFrame`,
        // so the context has to be current for them, up to and including their release below.
        platform::gpu::ContextScope scope(*s_.metal.device.context);
        Target t;
        Buffer u;
        ASSERT_EQ(Target::init(&t, s_.metal.device, format, 2, 2), GpuError::ok);
        ASSERT_EQ(Buffer::init(&u, sizeof(Uniforms)), GpuError::ok);
        ASSERT_EQ(u.sync(&s_.uniforms, 1), GpuError::ok);
        RenderPass pass;
        // The reference target starts from all zero, so whatever is read back was stored by the
        // background step and not by a clear to the same colour.
        ASSERT_EQ(RenderPass::begin(&pass, {&t, nullptr, std::array<double, 4>{0, 0, 0, 0}}), GpuError::ok);
        pass.step({&s_.shaders.bg_color, &u, {}, {}, {}, RenderPassStep::Primitive::triangle, 3, 1});
        pass.end();
        const Px want = testing::GlTest::pixel(readBack(t.texture), 2, 1, 1);
        u.deinit();
        t.deinit();
        EXPECT_EQ(got, want);
      }
    }
  }
}

TEST_F(FrameDrawTest, AFrameLaidOverABackdropIsOpaqueAndShowsWhatTheWindowWouldOfTheTranslucentFrame) {
  // A translucent cell and translucent text, over backgrounds from clear to nearly opaque: each
  // pixel of the frame laid over the backdrop is the translucent frame's stored pixel laid over
  // it as the window lays a frame (premultiplied, rounded to its steps), to within the GPU's own
  // rounding of the blends it now does itself.
  s_.cells_bg[1] = CellBg{{200, 0, 0, 128}};
  CellText t;
  t.glyph_size[0] = t.glyph_size[1] = 2;
  t.bearings[0] = 1;
  t.bearings[1] = 3;
  // Column 0, while the translucent cell is in column 1: the text is blended over the plain
  // background and the cell background is tested next to it.
  t.grid_pos[0] = 0;
  const Px fg = {0, 255, 0, 180};
  std::copy(fg.begin(), fg.end(), t.color);
  s_.text_lists = {{}, {t}, {}};
  // Draws the same content with or without a backdrop and returns the pixels. The checks inside
  // are `EXPECT` and not `ASSERT` because a failed `ASSERT` returns without a value, which a
  // lambda with a result can't do.
  auto draw = [&](std::optional<Rgb> backdrop, uint32_t* w) {
    s_.backdrop = backdrop;
    s_.cells_changed = true;
    EXPECT_EQ(drawFrame(s_, true), GpuError::ok);
    EXPECT_EQ(presenter_.contents()->opaque.load(), backdrop.has_value());
    return shown(w);
  };
  for (Px bg : {Px{0x20, 0x30, 0x40, 0}, Px{0x7f, 0x13, 0xc8, 77}, Px{0xfe, 0x80, 0x01, 200}}) {
    SCOPED_TRACE("background alpha " + std::to_string(bg[3]));
    std::copy(bg.begin(), bg.end(), s_.uniforms.bg_color);
    uint32_t w = 0;
    const std::vector<uint8_t> translucent = draw(std::nullopt, &w);
    // Two backdrops one after the other: the clear follows the backdrop, not the first one kept.
    for (Rgb backdrop : {Rgb{0x10, 0xa0, 0x50}, Rgb{0xf0, 0xe0, 0xd0}}) {
      const std::vector<uint8_t> laid = draw(backdrop, &w);
      ASSERT_EQ(laid.size(), translucent.size());
      int worst = 0;
      for (size_t i = 0; i < laid.size(); i += 4) {
        const int a = translucent[i + 3];
        const uint8_t under[3] = {backdrop.r, backdrop.g, backdrop.b};
        EXPECT_EQ(laid[i + 3], 255) << "pixel " << i / 4 << " is not opaque";
        for (size_t c = 0; c < 3; ++c) {
          // Premultiplied "over": the stored colour plus the part of the backdrop that its alpha
          // lets through. Adding 127 before dividing by 255 rounds to the nearest step. With a
          // backdrop red of 16 and alpha 77, that part is (16 × 178 + 127) / 255 = 11.
          const int want = std::min(255, translucent[i + c] + (under[c] * (255 - a) + 127) / 255);
          worst = std::max(worst, std::abs(laid[i + c] - want));
        }
      }
      EXPECT_LE(worst, 1);
      // The blank padding is exactly the cleared colour.
      const int a = translucent[3];
      // Pixel 0 lies in the padding, where no cell or glyph is blended, so the tolerance of one
      // step allowed above does not apply here.
      EXPECT_EQ(int(laid[0]), std::min(255, translucent[0] + (backdrop.r * (255 - a) + 127) / 255));
    }
  }
}

TEST_F(FrameDrawTest, LongTextIsDrawnWholeWhenSubmittedInPieces) {
  // More glyphs than one submitted piece and than the quad indices first hold: every cell must
  // still show its own glyph, whether the atlases come in long runs or alternate every glyph.
  const uint16_t cols = 120, rows = 101;
  // 120 × 101 cells make 12120 glyphs, one for each cell.
  setGrid(cols, rows);
  const Px bg = {0, 0, 0, 255}, color_glyph = {0x11, 0x22, 0x33, 255};
  std::copy(bg.begin(), bg.end(), s_.uniforms.bg_color);
  grid_.color = {color_glyph[2], color_glyph[1], color_glyph[0], color_glyph[3]};  // BGRA
  // The bytes changed, so the count moves away from 0. Without this the new colour pixel would not
  // be copied to the texture.
  grid_.color_modified = 2;
  // Writes the glyph's index into its colour, low byte in red and high byte in green, so a glyph
  // drawn in the wrong place or from the wrong piece is noticed. Glyph 300 becomes red 44, green
  // 1. The largest index, 12119, fits in the two bytes.
  auto gray = [](uint32_t i) { return Px{static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 0x80, 255}; };
  for (bool alternate : {false, true}) {
    SCOPED_TRACE(alternate ? "alternating atlases" : "one atlas");
    std::vector<CellText> row_glyphs;
    for (uint32_t i = 0; i < uint32_t{cols} * rows; ++i) {
      CellText t;
      // A 4 × 4 glyph with a top bearing of 4 starts at the cell's top edge and fills the whole
      // cell, so any pixel inside the cell can be checked.
      t.glyph_size[0] = t.glyph_size[1] = 4;
      t.bearings[1] = 4;
      t.grid_pos[0] = static_cast<uint16_t>(i % cols);
      t.grid_pos[1] = static_cast<uint16_t>(i / cols);
      t.atlas = alternate && i % 2 == 1 ? 1 : 0;
      const Px c = gray(i);
      std::copy(c.begin(), c.end(), t.color);
      row_glyphs.push_back(t);
    }
    s_.text_lists = {{}, row_glyphs, {}};
    s_.cells_changed = true;
    ASSERT_EQ(drawFrame(s_, true), GpuError::ok);
    uint32_t w = 0;
    auto img = shown(&w);
    ASSERT_EQ(w, cols * 4u + 2);
    size_t wrong = 0;
    for (uint32_t i = 0; i < uint32_t{cols} * rows; ++i) {
      const Px want = alternate && i % 2 == 1 ? color_glyph : gray(i);
      // Samples each cell two pixels in from its corner, after the 1 pixel of padding. `wrong`
      // goes up for every mismatch, but only the first three are reported one by one, which keeps
      // a broken run readable.
      if (testing::GlTest::pixel(img, w, 1 + (i % cols) * 4 + 2, 1 + (i / cols) * 4 + 2) != want && wrong++ < 3)
        ADD_FAILURE() << "glyph " << i;
    }
    EXPECT_EQ(wrong, 0u);
  }
}

TEST_F(FrameDrawTest, SpaceTheGridDoesNotFillGoesToRightAndBottomPadding) {
  presenter_.setSize({17, 13});  // 2 × 1 cells need 10 × 6
  ASSERT_EQ(drawFrame(s_, true), GpuError::ok);
  // The order is top, right, bottom, left. The window is 17 - 10 = 7 pixels too wide and 13 - 6 =
  // 7 too high, and both remainders are added to the far side's own padding of 1.
  EXPECT_EQ(s_.uniforms.grid_padding[0], 1);
  EXPECT_EQ(s_.uniforms.grid_padding[1], 1 + 7);
  EXPECT_EQ(s_.uniforms.grid_padding[2], 1 + 7);
  EXPECT_EQ(s_.uniforms.grid_padding[3], 1);
  EXPECT_EQ(s_.uniforms.screen_size[0], 17);
}

TEST_F(FrameDrawTest, UnchangedFramesAreSkippedUnlessSynchronous) {
  bool skipped = false;
  // The first draw is not skipped because `setGrid` marked the cells as changed. Drawing clears
  // that mark, so the same call is skipped the second time.
  ASSERT_EQ(drawFrameLocked(s_, false, &skipped), GpuError::ok);
  EXPECT_FALSE(skipped);
  ASSERT_EQ(drawFrameLocked(s_, false, &skipped), GpuError::ok);
  EXPECT_TRUE(skipped);
  EXPECT_TRUE(s_.in_flight.empty()) << "a skipped draw completes what is in flight";
  ASSERT_EQ(drawFrameLocked(s_, true, &skipped), GpuError::ok);
  EXPECT_FALSE(skipped);
  s_.other_changed = true;
  ASSERT_EQ(drawFrameLocked(s_, false, &skipped), GpuError::ok);
  EXPECT_FALSE(skipped);
  // A size change draws too.
  completeFrames(s_, true);
  // No change flag is set here, so the new size is the sole reason for this draw to go ahead.
  presenter_.setSize({12, 8});
  ASSERT_EQ(drawFrameLocked(s_, false, &skipped), GpuError::ok);
  EXPECT_FALSE(skipped);
  // Not ready or zero-sized: nothing, no error.
  presenter_.setSize({0, 8});
  ASSERT_EQ(drawFrameLocked(s_, true, &skipped), GpuError::ok);
  // A draw that leaves early for want of an area does not count as skipped: `skipped` stays false
  // and the result is still ok.
  EXPECT_FALSE(skipped);
}

TEST_F(FrameDrawTest, AtMostThreeFramesInFlightAndAsynchronousFramesShowThroughTheHandoffQueue) {
  // Eight draws are more than may be in flight at once, so frames have to be completed and used
  // again on the way. The red value goes up by 10 each time and ends at 70, which identifies the
  // last frame.
  for (int i = 0; i < 8; ++i) {
    s_.cells_changed = true;
    s_.uniforms.bg_color[0] = static_cast<uint8_t>(i * 10);
    s_.uniforms.bg_color[3] = 255;
    ASSERT_EQ(drawFrame(s_, false), GpuError::ok);
    EXPECT_LE(s_.in_flight.size(), kFramesInFlight);
  }
  // Completed frames were handed to the hand-off queue (this thread made the queue, so they may
  // have been shown at once); all frames end shown once everything is complete and drained.
  completeFrames(s_, true);
  queue_.drain();
  EXPECT_EQ(presenter_.presentCount(), 8u);
  uint32_t w = 0;
  auto img = shown(&w);
  EXPECT_EQ(testing::GlTest::pixel(img, w, 0, 0)[0], 70) << "the last frame is shown";
}

TEST_F(FrameDrawTest, AFrameDrawnForAnOldSizeIsNotShown) {
  platform::gpu::HandoffQueue other_thread_queue;  // made here, but presented from another thread
  s_.metal.handoff = &other_thread_queue;
  // A GL context can be current on one thread at a time, so this thread has to let go of it before
  // the other can draw. It is made current here again after the join, as `TearDown` still needs
  // it.
  s_.metal.device.context->release();  // the context moves to the drawing thread
  std::thread t([&] {
    // The draw happens on this other thread, so presentation goes through the queue.
    ASSERT_EQ(drawFrame(s_, false), GpuError::ok);
    // Unlike `drawFrame`, `completeFrames` is called here with the draw mutex held and the context
    // made current by the caller.
    std::lock_guard<std::mutex> g(s_.draw_mutex);
    platform::gpu::ContextScope scope(*s_.metal.device.context);
    completeFrames(s_, true);
  });
  t.join();
  ASSERT_TRUE(s_.metal.device.context->makeCurrent());
  presenter_.setSize({30, 30});  // resized before the main thread got to it
  // The queued presentation does run, hence the count of 1, but its frame was drawn for 10 × 6
  // pixels and the presenter is now 30 × 30, so nothing is shown.
  EXPECT_EQ(other_thread_queue.drain(), 1u);
  EXPECT_EQ(presenter_.presentCount(), 0u);
}

TEST_F(FrameDrawTest, HealthChangesAreReportedOnce) {
  auto surface = std::make_shared<platform::gpu::PresentedSurface>();
  // The last argument says whether the frame failed. Two failures and then two good frames make
  // four calls but two changes: 1 goes to the mailbox at the first failure and 0 at the recovery,
  // and the repeats send nothing.
  frameCompleted(s_, surface, true, true);
  frameCompleted(s_, surface, true, true);
  EXPECT_EQ(presenter_.presentCount(), 0u) << "a failed frame shows nothing";
  frameCompleted(s_, surface, true, false);
  frameCompleted(s_, surface, true, false);
  EXPECT_EQ(mailbox_.health, (std::vector<uint8_t>{1, 0}));
  EXPECT_EQ(s_.health.load(), 0);
}

TEST_F(FrameDrawTest, NotificationIsDeliveredOnTheWayOutAndKeptWhileTheMailboxIsFull) {
  s_.notification_pending = true;
  s_.notification = {1, 2, 3};
  mailbox_.full = true;
  // The draw succeeds although the mailbox refuses the notification: a full mailbox is no draw
  // error, and the pending flag stays set so that a later draw tries again.
  ASSERT_EQ(drawFrame(s_, true), GpuError::ok);
  EXPECT_TRUE(s_.notification_pending);
  mailbox_.full = false;
  presenter_.setSize({0, 0});  // even a draw that leaves early delivers it
  ASSERT_EQ(drawFrame(s_, true), GpuError::ok);
  EXPECT_FALSE(s_.notification_pending);
  ASSERT_EQ(mailbox_.notifications.size(), 1u);
  EXPECT_EQ(mailbox_.notifications[0][2], 3u);
}

TEST_F(FrameDrawTest, ReleasedFramesAndPipelinesAreMadeAgainOnTheNextDraw) {
  ASSERT_EQ(drawFrame(s_, true), GpuError::ok);
  // Cleared before the release and set again afterwards, as in `TearDown`: frames are released
  // while the state is marked not ready.
  s_.ready = false;
  releaseFrames(s_);
  EXPECT_FALSE(s_.frames_exist);
  EXPECT_FALSE(s_.shaders.usable());
  uint32_t w = 0;
  EXPECT_TRUE(shown(&w).empty()) << "the released target is no longer readable";
  s_.ready = true;
  ASSERT_EQ(drawFrame(s_, true), GpuError::ok);
  EXPECT_TRUE(s_.shaders.usable());
  EXPECT_FALSE(shown(&w).empty());
}

TEST_F(FrameDrawTest, AtlasesAreCopiedWhenChangedAndGrown) {
  ASSERT_EQ(drawFrame(s_, true), GpuError::ok);
  // After a draw `frame_index` still names the frame just drawn, so its copies of the atlases can
  // be looked at.
  Frame& f = s_.frames[s_.frame_index];
  // One draw covers both cases: the grayscale atlas, with count 1, is copied and its texture is 16
  // pixels wide, while the colour atlas, with count 0, is left alone.
  EXPECT_EQ(f.grayscale.modified, 1u);
  EXPECT_EQ(f.grayscale.texture.width, 16u);
  EXPECT_EQ(f.color.modified, 0u) << "an unchanged atlas is not copied";
  EXPECT_EQ(f.color.texture.width, 1u);
}

// Draws hand-made text through the whole frame with a custom shader chain.
TEST_F(FrameDrawTest, TwoCustomShadersChainInOrderAndTheLastIsShown) {
  // `mkdtemp` replaces the X's in place, so this has to be a writable array and not a pointer to a
  // literal.
  char dir[] = "/tmp/kavro-shaders-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  std::string a = std::string(dir) + "/a.glsl", b = std::string(dir) + "/b.glsl";
  // A swaps red and blue; B halves red. Drawn in the other order the result differs.
  std::ofstream(a) << "void mainImage(out vec4 c, in vec2 p) { vec4 s = texture(iChannel0, p / iResolution.xy);"
                      " c = vec4(s.b, s.g, s.r, 1.0); }\n";
  std::ofstream(b) << "void mainImage(out vec4 c, in vec2 p) { vec4 s = texture(iChannel0, p / iResolution.xy);"
                      " c = vec4(s.r * 0.5, s.g, s.b, 1.0); }\n";
  // Three entries, but the middle file is never written. It adds no pipeline and logs no warning,
  // so two pipelines are expected below.
  s_.custom_shader_paths = {{a, true}, {std::string(dir) + "/missing.glsl", false}, {b, true}};
  const Px bg = {200, 10, 60, 255};
  std::copy(bg.begin(), bg.end(), s_.uniforms.bg_color);
  corvath::testing::LogCapture logs;
  ASSERT_EQ(drawFrame(s_, true), GpuError::ok);
  EXPECT_TRUE(s_.custom_shaders_active);
  EXPECT_EQ(s_.shaders.post_pipelines.size(), 2u);
  uint32_t w = 0;
  auto img = shown(&w);
  ASSERT_FALSE(img.empty());
  Px got = testing::GlTest::pixel(img, w, 3, 3);
  // The background (200, 10, 60) becomes (60, 10, 200) in A and (30, 10, 200) in B. In the other
  // order it would end as (60, 10, 100).
  EXPECT_NEAR(got[0], 30, 1);
  EXPECT_NEAR(got[1], 10, 1);
  EXPECT_NEAR(got[2], 200, 1);
  EXPECT_EQ(s_.globals.iFrame, 1);
  EXPECT_EQ(s_.globals.iResolution[0], 10);
  for (const std::string& line : logs.stderrLines()) EXPECT_EQ(line.find("warning"), std::string::npos) << line;

  // A broken file: the whole list is dropped and the terminal is drawn without custom shaders.
  std::ofstream(b) << "void mainImage(out vec4 c, in vec2 p) { c = nonsense; }\n";
  // The file was rewritten under the same path, so the state itself shows no difference. This flag
  // is what gets the list loaded again.
  s_.reload_custom_shaders = true;
  ASSERT_EQ(drawFrame(s_, true), GpuError::ok);
  EXPECT_FALSE(s_.custom_shaders_active);
  got = testing::GlTest::pixel(shown(&w), w, 3, 3);
  // The plain background to the byte: the swap done by A is gone as well, although that file is
  // still valid.
  EXPECT_EQ(got, bg);
  // The capture spans both draws, so counts of one mean that the good load logged neither message
  // and the bad one logged each a single time.
  int spirv = 0, loading = 0;
  for (const std::string& line : logs.stderrLines()) {
    spirv += line.find("spirv error path=" + b + " info=") != std::string::npos;
    loading += line.find("error loading custom shaders err=error.GlslangFailed") != std::string::npos;
  }
  EXPECT_EQ(spirv, 1);
  EXPECT_EQ(loading, 1);
  // `rmdir` removes only an empty directory, so the two files have to go first.
  std::remove(a.c_str());
  std::remove(b.c_str());
  rmdir(dir);
}

TEST_F(FrameDrawTest, ImagesDrawInTheirLayersAndMissingOnesAreSkippedWithAWarning) {
  const Px bg = {0, 0, 0, 255};
  std::copy(bg.begin(), bg.end(), s_.uniforms.bg_color);
  PendingPixels p;
  p.width = p.height = 1;
  // Three bytes per pixel without alpha. The image has to come out opaque, which the check for an
  // alpha of 255 below covers.
  p.layout = PixelLayout::rgb;
  p.data = {255, 255, 0};
  s_.images.emplace(ImageKey{3, ImageKey::Kind::kitty}, RendererImage::fromPixels(p));
  ImagePlacement pl;
  pl.key = {3, ImageKey::Kind::kitty};
  // One source pixel is stretched to 4 × 4 and so fills the first cell.
  pl.source_width = pl.source_height = 1;
  pl.dest_width = pl.dest_height = 4;
  ImagePlacement missing = pl;
  missing.key = {7, ImageKey::Kind::kitty};
  // Placed over the second cell, where the pixel at x = 6 has to stay background.
  missing.column = 1;
  s_.placements.kitty = {pl, missing};
  // Both ends are indices into the `kitty` list. From 0 up to 2 takes in both placements, and none
  // is left for the layers below or above.
  s_.placements.bg_end = 0;
  s_.placements.text_end = 2;  // both between backgrounds and text
  corvath::testing::LogCapture logs;
  ASSERT_EQ(drawFrame(s_, true), GpuError::ok);
  uint32_t w = 0;
  auto img = shown(&w);
  EXPECT_EQ(testing::GlTest::pixel(img, w, 2, 2), (Px{255, 255, 0, 255}));
  EXPECT_EQ(testing::GlTest::pixel(img, w, 6, 2), bg);
  int warnings = 0;
  for (const std::string& line : logs.stderrLines())
    warnings += line.find("image not found for placement image_id=.{ .kitty = 7 }") != std::string::npos;
  EXPECT_EQ(warnings, 1);
}

TEST_F(FrameDrawTest, ABackgroundImageNotYetUploadedLeavesNoBackgroundStep) {
  const Px bg = {0, 0, 255, 255};
  std::copy(bg.begin(), bg.end(), s_.uniforms.bg_color);
  PendingPixels p;
  p.width = p.height = 1;
  p.data = {255, 0, 0, 255};
  s_.bg_image = RendererImage::fromPixels(p);
  s_.bg_image_instance = {1, 0x24, {}};  // stretch, centred
  s_.bg_image_generation = 1;
  // The pixels are still pending when this draw starts. It uploads them and already shows them in
  // the same frame, so the corner is red.
  ASSERT_EQ(drawFrame(s_, true), GpuError::ok);
  uint32_t w = 0;
  EXPECT_EQ(testing::GlTest::pixel(shown(&w), w, 0, 0), (Px{255, 0, 0, 255}));
  // Too large for a texture: dropped with one warning, the plain background returns.
  PendingPixels huge;
  // One pixel wider than the device allows. At one byte per pixel and a height of 1 the buffer
  // still stays small.
  huge.width = s_.metal.device.max_texture_size + 1;
  huge.height = 1;
  huge.layout = PixelLayout::gray;
  huge.data.assign(huge.width, 0);
  s_.bg_image->markForReplace(std::move(huge));
  corvath::testing::LogCapture logs;
  ASSERT_EQ(drawFrame(s_, true), GpuError::ok);
  // The second draw is there for the count below: the first has already dropped the image, so the
  // warning must not come again.
  ASSERT_EQ(drawFrame(s_, true), GpuError::ok);
  EXPECT_FALSE(s_.bg_image);
  EXPECT_EQ(testing::GlTest::pixel(shown(&w), w, 0, 0), bg);
  int warnings = 0;
  for (const std::string& line : logs.stderrLines()) warnings += line.find("too large") != std::string::npos;
  EXPECT_EQ(warnings, 1);
}

// The count is atomic because the link's clock may raise the signal from its own thread while the
// test polls it.
class CountingSignal : public DrawNowSignal {
 public:
  bool notify() override {
    ++count;
    return true;
  }
  std::atomic<int> count{0};
};

TEST_F(FrameDrawTest, DisplayLinkRunsOnlyWhileSomethingChangesAndTheSurfaceIsVisible) {
  CountingSignal signal;
  s_.window_vsync = false;
  syncDisplayLink(s_, 0, false, &signal);
  EXPECT_EQ(s_.display_link, nullptr) << "vsync off: no link";
  s_.window_vsync = true;
  s_.cells_changed = true;
  syncDisplayLink(s_, 0, false, &signal);
  ASSERT_NE(s_.display_link, nullptr);
  // No signal is passed this time, yet ticks are counted further down: the one given when the link
  // was made stays in use.
  syncDisplayLink(s_, 5, true, nullptr);
  syncDisplayLink(s_, 6, true, nullptr);
  EXPECT_FALSE(s_.display_link->link.running()) << "changes wait for the main thread";
  EXPECT_EQ(queue_.drain(), 1u) << "several syncs queue one update";
  EXPECT_TRUE(s_.display_link->link.running());
  // The single queued update takes the state as it is when it runs, so it finds display 6 and not
  // the 5 that was current when the syncs began.
  EXPECT_EQ(s_.display_link->link.display(), 6u);
  // The loop ends at the first tick. The 20 seconds only bound the wait on a slow machine, so that
  // a dead clock fails the test and doesn't hang it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (signal.count.load() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_GT(signal.count.load(), 0) << "the clock raises draw-now";
  s_.visible = false;
  syncDisplayLink(s_, 0, false, nullptr);
  queue_.drain();
  EXPECT_FALSE(s_.display_link->link.running()) << "hidden: stopped even while cells change";
  s_.visible = true;
  syncDisplayLink(s_, 0, false, nullptr);
  queue_.drain();
  EXPECT_TRUE(s_.display_link->link.running());
  // Still visible, but nothing changes any more, so the clock has to stop just as it does for a
  // hidden surface.
  s_.cells_changed = false;
  syncDisplayLink(s_, 0, false, nullptr);
  queue_.drain();
  EXPECT_FALSE(s_.display_link->link.running());
}

}  // namespace
}  // namespace corvath::renderer
