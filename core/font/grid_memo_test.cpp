/*
 * Checks the memo against the grid behind it: equal answers on first and repeated requests, hits
 * that need no lock, and nothing carried over from one grid to another. Each test builds its own
 * grid fixture and memo.
 */
#include "core/font/grid_memo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

#include "core/font/testing/grid_fixture.h"

namespace corvath::font {
namespace {

using testing::familyConfig;
using testing::GridFixture;

RenderOptions optionsFor(const SharedGrid& g, uint8_t cells = 1) {
  RenderOptions o;
  o.grid_metrics = g.metrics();
  o.cell_width = cells;
  return o;
}

TEST(GridMemo, GivesTheGridsAnswersFirstTimeAndAfter) {
  GridFixture f;
  GridMemo memo;
  struct Case {
    uint32_t cp;
    Style style;
    std::optional<Presentation> p;
  } cases[] = {
      {'A', Style::regular, std::nullopt}, {'A', Style::bold, std::nullopt},  {0x1F600, Style::regular, std::nullopt},
      {0x1F600, Style::regular, Presentation::text}, {0x4E2D, Style::italic, std::nullopt},
      {0x2500, Style::regular, std::nullopt}, {0x10FFFD, Style::regular, std::nullopt},  // no font has it
  };
  // The first pass fills the slots and the second reads them back, unless two keys share a slot.
  // The code point without a font matters too: its empty answer comes with Error::None, so it is
  // held like a found one.
  for (int pass = 0; pass < 2; ++pass)
    for (const Case& c : cases) {
      std::optional<FontIndex> got;
      ASSERT_EQ(memo.getIndex(*f.grid, c.cp, c.style, c.p, got), Error::None);
      EXPECT_EQ(got, f.index(c.cp, c.style, c.p)) << std::hex << c.cp << " pass " << pass;
    }

  // The same sprite is asked for at one and at two cells wide. If the key left out the cell width,
  // the second request would get the first one's image.
  const RenderOptions one = optionsFor(*f.grid), two = optionsFor(*f.grid, 2);
  const FontIndex text = *f.index('A'), sprite{FontIndex::kSprite};
  for (int pass = 0; pass < 2; ++pass)
    for (auto [index, glyph, o] : {std::tuple{text, 36u, one}, std::tuple{text, 37u, one}, std::tuple{sprite, 0x2588u, one},
                                   std::tuple{sprite, 0x2588u, two}}) {
      SharedGrid::RenderedGlyph got, want;
      ASSERT_EQ(memo.renderGlyph(*f.grid, index, glyph, o, got), Error::None);
      ASSERT_EQ(f.grid->renderGlyph(index, glyph, o, want), Error::None);
      EXPECT_EQ(got.glyph, want.glyph) << glyph << " pass " << pass;
      EXPECT_EQ(got.color, want.color);
    }
  // Errors are the grid's and leave nothing behind.
  SharedGrid::RenderedGlyph g;
  // A failed request is not stored, so the second pass must reach the grid again and fail the same
  // way.
  for (int pass = 0; pass < 2; ++pass)
    EXPECT_EQ(memo.renderGlyph(*f.grid, FontIndex::make(Style::regular, 4000), 36, one, g), Error::IndexOutOfBounds);
}

TEST(GridMemo, AnswersItHoldsTakeNotTheGridsLock) {
  GridFixture f;
  GridMemo memo;
  const RenderOptions o = optionsFor(*f.grid);
  std::optional<FontIndex> index;
  SharedGrid::RenderedGlyph glyph;
  ASSERT_EQ(memo.getIndex(*f.grid, 'A', Style::regular, std::nullopt, index), Error::None);
  ASSERT_EQ(memo.renderGlyph(*f.grid, *index, 36, o, glyph), Error::None);
  // With a writer holding the grid, the held answers still come.
  f.grid->lock().lock();
  // The memo is used on another thread while this one only waits, so it still has one user at a
  // time.
  auto hits = std::async(std::launch::async, [&] {
    std::optional<FontIndex> i;
    SharedGrid::RenderedGlyph g;
    return memo.getIndex(*f.grid, 'A', Style::regular, std::nullopt, i) == Error::None && i == index &&
           memo.renderGlyph(*f.grid, *index, 36, o, g) == Error::None && g.glyph == glyph.glyph;
  });
  const bool done = hits.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // Unlocking comes before get(): had the memo asked the grid, the task would be blocked on this
  // lock and get() would never return.
  f.grid->lock().unlock();
  EXPECT_TRUE(done);
  EXPECT_TRUE(hits.get());
}

TEST(GridMemo, ForgetsWhatItHeldWhenUsedWithAnotherGrid) {
  GridFixture small(familyConfig("DejaVu Sans Mono"), {10, 72, 72}), large(familyConfig("DejaVu Sans Mono"), {30, 72, 72});
  GridMemo memo;
  const FontIndex sprite{FontIndex::kSprite};
  // The sprite and code point stay the same while the grid changes, so a stale slot would show as
  // the wrong height. Going back to the small grid checks that the switch works in both
  // directions.
  for (GridFixture* f : {&small, &large, &small}) {
    SharedGrid::RenderedGlyph got;
    ASSERT_EQ(memo.renderGlyph(*f->grid, sprite, 0x2588, optionsFor(*f->grid), got), Error::None);
    EXPECT_EQ(got.glyph.height, f->grid->metrics().cell_height);
  }
  // With equal cell heights the loop above would pass even if the memo forgot nothing.
  EXPECT_NE(small.grid->metrics().cell_height, large.grid->metrics().cell_height);
}

}  // namespace
}  // namespace corvath::font
