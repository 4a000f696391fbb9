/*
 * Runs real frame updates against a small terminal and checks what each one hands to the back end.
 * Bytes fed to the terminal's stream change the terminal, `updateFrame` reads it into the
 * renderer, and a recording back end copies the result for the expectations to read. State that
 * does not come from output (focus, pointer, preedit, search matches, configuration, size) is set
 * between frames and shows up in the next one, except that a new size reaches the uniforms at
 * once. The tests run on one thread, apart from the last, where a writer thread feeds output under
 * the terminal mutex while frames are built.
 */
#include "core/renderer/frame_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/font/testing/grid_fixture.h"
#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/vt/terminal_stream_handler.h"

namespace corvath::renderer {
namespace {

// A macro rather than a constant, so that it joins the literals written beside it. The `[` also
// ends the hex escape, which would otherwise take in any hex digit that follows.
#define CSI "\x1b["

// Records what each frame handed over.
class RecordingBackend : public FrameBackend {
 public:
  uint32_t maxTextureSize() const override { return 4096; }
  // Copies what it needs, so the values stay readable after the update returns. An update that is
  // held back does not get here, and then both the count and the values remain those of the frame
  // before.
  void frameInputs(const FrameInputs& in) override {
    ++frames;
    uniforms = in.uniforms;
    // The first list is drawn beneath the text and the last above it. The rows' own glyphs lie
    // between them, so row 0 is list 1.
    below = in.cells.lists.front();
    above = in.cells.lists.back();
    changed = in.cells_changed;
    // Cleared first, so that a frame without a scrollbar report reads as none instead of repeating
    // the last report.
    scrollbar.reset();
    if (in.scrollbar) scrollbar = *in.scrollbar;
    bg = in.cells.bg;
  }
  void drawFrame(bool) override { ++draws; }

  int frames = 0, draws = 0;
  Uniforms uniforms;
  std::vector<CellText> below, above;
  bool changed = false;
  std::optional<std::array<uint64_t, 3>> scrollbar;
  std::vector<CellBg> bg;
};

// A 10 by 3 terminal wired to a renderer with the default configuration. The terminal gets its
// size in the constructor body, after the renderer was built, so the renderer first learns of the
// grid in its first frame.
struct UpdateHarness {
  UpdateHarness() {
    Terminal::Options o;
    o.cols = 10;
    o.rows = 3;
    EXPECT_EQ(terminal.init(o), Terminal::InitError::none);
    shared.lock = &lock;
    shared.terminal = &terminal;
  }
  void feed(std::string_view bytes) { stream.nextSlice(bytes); }
  // A failed ASSERT returns from this function only; the calling test goes on.
  void frame(bool blink_on = true) { ASSERT_EQ(renderer.updateFrame(shared, blink_on), Renderer::Error::None); }
  // The cursor's glyph list and sprite, or none.
  std::optional<std::pair<bool, uint32_t>> cursor() {
    const std::vector<CellText>* l = !backend.below.empty() ? &backend.below : !backend.above.empty() ? &backend.above : nullptr;
    if (!l) return std::nullopt;
    // Packs the glyph's size into one number to tell sprites apart: 8 wide and 15 high gives 8015.
    // The packing is unambiguous while heights stay below 1000.
    return std::make_pair(l == &backend.below, (*l)[0].glyph_size[0] * 1000 + (*l)[0].glyph_size[1]);
  }
  // The expected value for `cursor()`: renders the sprite through the same font grid, one cell
  // wide, and packs its size in the same way.
  uint32_t spriteSize(uint32_t cp) {
    font::RenderOptions o;
    o.grid_metrics = fonts.grid->metrics();
    o.cell_width = 1;
    font::SharedGrid::RenderedGlyph g;
    EXPECT_EQ(fonts.grid->renderGlyph(font::FontIndex{font::FontIndex::kSprite}, cp, o, g), font::Error::None);
    return g.glyph.width * 1000 + g.glyph.height;
  }

  // The order of these members matters: the handler refers to the terminal, the stream to the
  // handler, and the renderer to the grid and the back end. Each must be built before its user and
  // destroyed after it.
  Terminal terminal;
  TerminalStreamHandler handler{terminal};
  TerminalStream stream{handler};
  termio::RendererState lock;
  SharedRenderState shared;
  font::testing::GridFixture fonts;
  RecordingBackend backend;
  Renderer renderer{*fonts.grid, RendererConfig{}, backend};
};

TEST(FrameUpdate, CursorRules) {
  UpdateHarness h;
  h.frame();
  ASSERT_TRUE(h.cursor());
  EXPECT_TRUE(h.cursor()->first);  // block, beneath the text
  EXPECT_EQ(h.backend.uniforms.cursor_pos[0], 0);

  h.feed(CSI "5 q");  // blinking bar
  h.frame(true);
  ASSERT_TRUE(h.cursor());
  EXPECT_EQ(h.cursor()->second, h.spriteSize(0x200009));
  h.frame(false);
  EXPECT_FALSE(h.cursor());

  // Without focus the blink phase no longer hides the cursor: the same `frame(false)` now draws
  // one, above the text and with a different sprite.
  h.renderer.setFocused(false);
  h.frame(false);
  ASSERT_TRUE(h.cursor());
  EXPECT_FALSE(h.cursor()->first);
  EXPECT_EQ(h.cursor()->second, h.spriteSize(0x200008));
  h.renderer.setFocused(true);

  h.feed(CSI "?25l");
  h.frame();
  EXPECT_FALSE(h.cursor());
  // A preedit forces a block cursor rule even when the program hid the cursor; the preedit
  // itself then replaces the cursor glyph.
  h.shared.preedit = {{'x', false}};
  // Set without the terminal mutex that guards it, which is fine only because no other thread runs
  // here.
  h.shared.preedit_set = true;
  h.frame();
  EXPECT_FALSE(h.cursor());
  // No column of the grid has this number, so no cell counts as being under the cursor.
  EXPECT_EQ(h.backend.uniforms.cursor_pos[0], 0xFFFF);
}

TEST(FrameUpdate, SynchronizedOutputHoldsTheFrameBack) {
  UpdateHarness h;
  h.frame();
  EXPECT_EQ(h.backend.frames, 1);
  // The update still succeeds while the mode is set, but it hands nothing to the back end, so the
  // frame count stays at 1.
  h.feed(CSI "?2026h" "abc");
  h.frame();
  EXPECT_EQ(h.backend.frames, 1);
  h.feed(CSI "?2026l");
  h.frame();
  EXPECT_EQ(h.backend.frames, 2);
  EXPECT_TRUE(h.backend.changed);
  // List 1 is row 0, which holds the three glyphs of "abc" written while frames were held back.
  EXPECT_EQ(h.renderer.cells().lists[1].size(), 3u);
  // The lock was given back each time and the io reader told.
  EXPECT_EQ(h.lock.renderer_released.load(), 3u);
  EXPECT_EQ(h.lock.renderer_waiting.load(), 0u);
}

TEST(FrameUpdate, BackgroundAlpha) {
  UpdateHarness h;
  RendererConfig c;
  c.background_opacity = 0.5;
  ASSERT_EQ(h.renderer.setConfig(c), BackgroundImage::Error::None);
  h.frame();
  // 0.5 * 255 is 127.5, and the fraction is dropped.
  EXPECT_EQ(h.backend.uniforms.bg_color[3], 127);
  c.background_blur.kind = config::BackgroundBlur::Kind::macos_glass_regular;
  ASSERT_EQ(h.renderer.setConfig(c), BackgroundImage::Error::None);
  h.frame();
  // The glass blur takes the alpha to 0 although the opacity is still 0.5; the colour itself
  // stays.
  EXPECT_EQ(h.backend.uniforms.bg_color[3], 0);
  EXPECT_EQ(h.backend.uniforms.bg_color[0], h.renderer.renderState().background.r);
}

TEST(FrameUpdate, ConfigurationUniforms) {
  UpdateHarness h;
  h.frame();
  EXPECT_EQ(h.backend.uniforms.min_contrast, 1);
  EXPECT_FALSE(h.backend.uniforms.use_linear_blending || h.backend.uniforms.use_display_p3);
  RendererConfig c;
  c.minimum_contrast = 3;
  c.display_p3 = true;
  c.alpha_blending = config::AlphaBlending::linear_corrected;
  ASSERT_EQ(h.renderer.setConfig(c), BackgroundImage::Error::None);
  h.frame();
  EXPECT_EQ(h.backend.uniforms.min_contrast, 3);
  EXPECT_TRUE(h.backend.uniforms.use_display_p3);
  EXPECT_TRUE(h.backend.uniforms.use_linear_blending);
  EXPECT_TRUE(h.backend.uniforms.use_linear_correction);
  // Going from corrected to plain linear blending must clear the correction flag and leave the
  // linear one set.
  c.alpha_blending = config::AlphaBlending::linear;
  ASSERT_EQ(h.renderer.setConfig(c), BackgroundImage::Error::None);
  h.frame();
  EXPECT_TRUE(h.backend.uniforms.use_linear_blending);
  EXPECT_FALSE(h.backend.uniforms.use_linear_correction);
}

TEST(FrameUpdate, SizeGivesTheProjectionAndPaddings) {
  UpdateHarness h;
  h.frame();  // a 10 x 3 grid
  termio::SizeRecord size;
  size.screen_width = 100, size.screen_height = 50;
  size.cell_width = 8, size.cell_height = 15;
  size.padding_top = 2, size.padding_bottom = 3, size.padding_right = 4, size.padding_left = 5;
  h.renderer.setSize(size);
  const Uniforms& u = h.renderer.uniforms();
  // Right and bottom absorb what whole cells leave: 100 - (80 + 9) and 50 - (45 + 5).
  EXPECT_EQ(u.grid_padding[0], 2);
  // The 11 pixels left over are added to the 4 of right padding. At the bottom nothing is left
  // over, so its 3 stay as they are.
  EXPECT_EQ(u.grid_padding[1], 15);
  EXPECT_EQ(u.grid_padding[2], 3);
  EXPECT_EQ(u.grid_padding[3], 5);
  // The scales are 2 / 100 and -2 / 50; the minus sign makes y grow downwards. The offsets move
  // the origin to the first cell, past the left and top paddings: -1 + 5 * 0.02 = -0.9 and 1 - 2 *
  // 0.04 = 0.92.
  EXPECT_FLOAT_EQ(u.projection_matrix[0], 0.02f);
  EXPECT_FLOAT_EQ(u.projection_matrix[5], -0.04f);
  EXPECT_FLOAT_EQ(u.projection_matrix[10], -1);
  EXPECT_FLOAT_EQ(u.projection_matrix[12], -0.9f);
  EXPECT_FLOAT_EQ(u.projection_matrix[13], 0.92f);
  EXPECT_FLOAT_EQ(u.projection_matrix[15], 1);
  EXPECT_EQ(u.screen_size[0], 100);
  EXPECT_EQ(u.cell_size[1], 15);

  // A size given before the first frame: the paddings follow the grid that frame builds.
  UpdateHarness first;
  first.renderer.setSize(size);
  first.frame();
  EXPECT_EQ(first.backend.uniforms.grid_padding[1], 15);
  EXPECT_EQ(first.backend.uniforms.grid_padding[2], 3);
}

TEST(FrameUpdate, SearchMatchesAreHighlightedUntilTheyGo) {
  UpdateHarness h;
  h.feed("foo bar");
  h.frame();
  const auto plain = h.backend.bg;
  PageList::Node* node = h.terminal.screen().pages.first();
  search::Highlight m;
  m.chunks.push_back({node, node->serial, 0, 1});
  // Both ends are included: columns 4 to 6 are "bar".
  m.top_x = 4, m.bot_x = 6;
  h.renderer.setSearchViewportMatches({m});
  h.frame();
  for (size_t x = 0; x < 10; ++x)
    EXPECT_EQ(std::memcmp(h.backend.bg[x].rgba, plain[x].rgba, 4) != 0, x >= 4 && x <= 6) << x;
  // An empty list counts as a change too, so the highlight goes although the terminal had no new
  // output.
  h.renderer.setSearchViewportMatches({});
  h.frame();
  for (size_t x = 0; x < 10; ++x) EXPECT_EQ(std::memcmp(h.backend.bg[x].rgba, plain[x].rgba, 4), 0) << x;
}

TEST(FrameUpdate, HoveredHyperlinkWithSuper) {
  UpdateHarness h;
  // Two cells of one link, two plain cells, two of the same link again (same id and URI), two
  // of another.
  h.feed("\x1b]8;id=a;http://x\x1b\\ab\x1b]8;;\x1b\\cd\x1b]8;id=a;http://x\x1b\\ef\x1b]8;;http://y\x1b\\gh"
         "\x1b]8;;\x1b\\");
  const auto linked = [&] {
    std::string out;
    for (uint16_t x = 0; x < 10; ++x) out += h.renderer.linkCells().contains(x, 0) ? '^' : ' ';
    return out;
  };
  // The pointer is on column 1, yet columns 4 and 5 are marked as well: cells match by having an
  // equal hyperlink, not by being next to each other.
  h.shared.pointer = {std::pair<uint16_t, uint16_t>{1, 0}, 0x8};
  h.frame();
  EXPECT_EQ(linked(), "^^  ^^    ");
  h.shared.pointer = {std::pair<uint16_t, uint16_t>{7, 0}, 0x8};
  h.frame();
  EXPECT_EQ(linked(), "      ^^  ");
  // Only exactly super; and not over a plain cell.
  h.shared.pointer = {std::pair<uint16_t, uint16_t>{1, 0}, 0x8 | 0x2};
  h.frame();
  EXPECT_EQ(linked(), "          ");
  h.shared.pointer = {std::pair<uint16_t, uint16_t>{2, 0}, 0x8};
  h.frame();
  EXPECT_EQ(linked(), "          ");
}

TEST(FrameUpdate, ScrollbarReportedWhenItMoves) {
  UpdateHarness h;
  using Bar = std::array<uint64_t, 3>;
  h.frame();
  // Total rows, the viewport's first row, and the rows in view.
  EXPECT_EQ(h.backend.scrollbar, (Bar{3, 0, 3}));
  h.frame();
  EXPECT_EQ(h.backend.scrollbar, std::nullopt);
  // Ten lines, each with a line end, leave the cursor on an eleventh, empty row. The viewport at
  // the bottom then starts at row 11 - 3 = 8.
  for (int i = 0; i < 10; ++i) h.feed("line" + std::to_string(i) + "\r\n");
  h.frame();
  EXPECT_EQ(h.backend.scrollbar, (Bar{11, 8, 3}));
  PageList::ScrollTarget to;
  to.kind = PageList::ScrollTarget::top;
  h.terminal.screen().pages.scroll(to);
  h.frame();
  EXPECT_EQ(h.backend.scrollbar, (Bar{11, 0, 3}));
  to.kind = PageList::ScrollTarget::row;
  to.row_value = 4;
  h.terminal.screen().pages.scroll(to);
  h.frame();
  EXPECT_EQ(h.backend.scrollbar, (Bar{11, 4, 3}));
}

TEST(FrameUpdate, OutputScrollsAScrolledBackViewportToTheBottom) {
  UpdateHarness h;
  RendererConfig c;
  c.scroll_to_bottom_output = true;
  ASSERT_EQ(h.renderer.setConfig(c), BackgroundImage::Error::None);
  for (int i = 0; i < 10; ++i) h.feed("line" + std::to_string(i) + "\r\n");
  // Lets the renderer note where the output ends, so that the next update can tell that only the
  // viewport moved.
  h.frame();
  PageList::ScrollTarget top;
  top.kind = PageList::ScrollTarget::top;
  // No new rows: the viewport stays where the user put it.
  h.terminal.screen().pages.scroll(top);
  h.frame();
  EXPECT_EQ(h.renderer.renderState().row_list[0].cells[4].raw.codepoint(), '0');
  // New rows: back to the bottom.
  h.feed("line10\r\n");
  h.frame();
  // There are now 12 rows, so the bottom viewport starts at row 9, which holds "line9".
  EXPECT_EQ(h.renderer.renderState().row_list[0].cells[4].raw.codepoint(), '9');
}

// Output of the kinds a flood of mixed text holds: wide, combining and emoji text, box drawing,
// colours, line ends and wraps, cursor moves, erases, inserted and deleted characters and scroll
// regions, in an order a seed decides.
std::string floodOutput(std::mt19937& rng, size_t bytes) {
  static const char* const text[] = {"caf\u00e9 ", "\u65e5\u672c\u8a9e", "\ud55c\uae00", "\U0001F600 x", "e\u0301",
                                     "Z\u0351\u0308\u0324", "\u2500\u2502\u250c\u2510", "plain words ", "\t",
                                     "\u00fc\u00f1\u00ee", "\u4e2d"};
  // Every choice draws from the one generator, so a seed repeats its output. The distributions
  // differ between standard libraries, so a failing seed repeats only with the same one.
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::string out;
  // The last piece is added whole, so the result can be somewhat longer than `bytes`.
  while (out.size() < bytes) {
    switch (pick(0, 15)) {
      case 0: case 1: case 2: case 3: case 4:
        out += text[pick(0, int(std::size(text)) - 1)];
        break;
      case 5: case 6: out += "\r\n"; break;
      case 7: out += CSI + std::to_string(pick(30, 47)) + "m"; break;
      case 8: out += CSI "0m"; break;
      case 9: out += CSI + std::to_string(pick(1, 24)) + ";" + std::to_string(pick(1, 80)) + "H"; break;
      case 10: out += CSI + std::to_string(pick(0, 2)) + "K"; break;
      case 11: out += CSI + std::to_string(pick(1, 6)) + (pick(0, 1) ? "@" : "P"); break;
      case 12: out += CSI + std::to_string(pick(1, 4)) + (pick(0, 1) ? "L" : "M"); break;
      case 13: {
        // The bottom is drawn from below the top, since a scroll region needs at least two rows.
        // The closing `r` without parameters gives the whole screen back, so later pieces are not
        // confined to the region.
        const int top = pick(1, 20);
        out += CSI + std::to_string(top) + ";" + std::to_string(pick(top + 1, 24)) + "r" CSI "24;1H\n\n" CSI "r";
        break;
      }
      // Up to 90 letters, more than the 80 columns, so that some runs wrap.
      case 14: out += std::string(size_t(pick(1, 90)), char('a' + pick(0, 25))); break;
      default: out += CSI "J"; break;
    }
  }
  return out;
}

// A frame built row by row from the changes since the last one must end the same as a frame
// built whole from the terminal, however the output was cut and the frames fell between the
// pieces. Rows that kept glyphs of an earlier frame showed text the terminal no longer had.
TEST(FrameUpdate, FramesBuiltWhileOutputFloodsInEndAsAFrameBuiltAfresh) {
  // The terminal and the renderer live through all seeds, so each seed after the first starts from
  // the screen and the cells the one before left.
  Terminal terminal;
  Terminal::Options o;
  o.cols = 80;
  o.rows = 24;
  ASSERT_EQ(terminal.init(o), Terminal::InitError::none);
  TerminalStreamHandler handler{terminal};
  TerminalStream stream{handler};
  termio::RendererState lock;
  SharedRenderState shared;
  shared.lock = &lock;
  shared.terminal = &terminal;
  font::testing::GridFixture fonts;
  RecordingBackend backend;
  Renderer renderer{*fonts.grid, RendererConfig{}, backend};

  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const std::string output = floodOutput(rng, 96 * 1024);
    std::vector<size_t> cuts;
    // Cuts fall at any byte, also inside an escape sequence or a UTF-8 character, which the stream
    // must then carry over to the next piece.
    for (size_t at = 0; at < output.size(); at += size_t(std::uniform_int_distribution<int>(1, 2048)(rng)))
      cuts.push_back(at);
    // Closes the last piece: piece i runs from `cuts[i]` to `cuts[i + 1]`, so there is one piece
    // fewer than there are cuts.
    cuts.push_back(output.size());
    std::atomic<bool> done{false};
    std::atomic<int> frames{0};
    std::atomic<bool> stop{false};  // the frames stopped: the writer waits for none
    std::thread writer([&] {
      int seen = 0;
      for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        lock.mutex.lock();
        stream.nextSlice(std::string_view(output).substr(cuts[i], cuts[i + 1] - cuts[i]));
        lock.mutex.unlock();
        // However the threads are scheduled, frames fall between the pieces now and then.
        if (i % 16 == 15) {
          while (frames.load() == seen && !stop) std::this_thread::yield();
          // The wait ends at once if a frame came since the previous one, so each wait accounts
          // for at least one new frame.
          seen = frames.load();
        }
      }
      done = true;
    });
    // A failure is remembered instead of asserted here: returning while the writer is still
    // joinable would end the program.
    bool ok = true;
    while (!done && ok) {
      ok = renderer.updateFrame(shared, true) == Renderer::Error::None;
      ++frames;
    }
    // Must come before the join. After a failed update no more frames come, and a writer waiting
    // for one would keep the join from returning.
    stop = true;
    writer.join();
    ASSERT_TRUE(ok);
    // Picks up whatever the writer fed after the loop's last frame; the terminal no longer changes
    // from here on.
    ASSERT_EQ(renderer.updateFrame(shared, true), Renderer::Error::None);
    // One wait for every 16 full pieces: 100 pieces give 6 waits and so at least 6 frames.
    EXPECT_GE(frames.load(), int((cuts.size() - 1) / 16));

    // Shares the font grid with the first renderer, so that the glyph records of both can be
    // compared byte by byte.
    RecordingBackend fresh_backend;
    Renderer fresh{*fonts.grid, RendererConfig{}, fresh_backend};
    ASSERT_EQ(fresh.updateFrame(shared, true), Renderer::Error::None);
    const CellContents& got = renderer.cells();
    const CellContents& want = fresh.cells();
    // These sizes must be asserted, because the code below indexes and reads `want` by the sizes
    // of `got`.
    ASSERT_EQ(got.lists.size(), want.lists.size());
    ASSERT_EQ(got.bg.size(), want.bg.size());
    for (size_t y = 0; y < got.lists.size(); ++y) {
      const std::vector<CellText>& a = got.lists[y];
      const std::vector<CellText>& b = want.lists[y];
      // The sizes are compared first, as `std::equal` reads as many glyphs from `b` as `a` holds.
      // The glyphs must also come in the same order.
      const bool same = a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const CellText& l, const CellText& r) {
                          return std::memcmp(&l, &r, sizeof l) == 0;
                        });
      EXPECT_TRUE(same) << "list " << y << ": " << a.size() << " glyphs drawn, " << b.size() << " afresh";
    }
    EXPECT_EQ(std::memcmp(got.bg.data(), want.bg.data(), got.bg.size() * sizeof(CellBg)), 0) << "backgrounds";
  }
}

}  // namespace
}  // namespace corvath::renderer

#undef CSI
