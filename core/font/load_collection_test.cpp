/*
 * Loads whole font collections from small configurations and checks which faces end up in which
 * style, in what order, and what was logged on the way. The shared load() helper runs
 * SharedGridSet::loadCollection under a log capture and hands back the error, the collection and
 * the lines. The tests go from a family with all four faces, through missing styles that are
 * synthesised or shared, to configurations with no usable text family. They rely on the DejaVu and
 * emoji fonts being installed, since discovery is real.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/font/shared_grid_set.h"
#include "core/font/synthetic_style.h"
#include "core/support/testing/log_capture.h"

namespace corvath::font {
namespace {

struct Loaded {
  Error error = Error::None;
  Collection collection;
  std::vector<std::string> log;
};

// The set is local and ends with this function, so the returned collection is used without it.
// After an error the collection is the default one, because loadCollection hands its result over
// only on success; tests therefore check the error first.
Loaded load(const config::FontDerivedConfig& c, DesiredSize size = {13, 72, 72}) {
  corvath::testing::LogCapture capture({true, false});
  Loaded out;
  SharedGridSet set;
  auto key = SharedGridSet::Key::init(c, size);
  out.error = set.loadCollection(key, size, c, out.collection);
  EXPECT_TRUE(set.discoveryInitialized());
  out.log = capture.stderrLines();
  return out;
}

// The families of a configuration as finalisation leaves them: one family for every style.
config::FontDerivedConfig family(const std::string& name) {
  config::FontDerivedConfig c;
  // Each style gets its own search for the same name, so a family lacking a style produces a "not
  // found" warning for that style.
  c.family.list = c.family_bold.list = c.family_italic.list = c.family_bold_italic.list = {name};
  return c;
}

bool has(const std::vector<std::string>& log, const std::string& line) {
  return std::find(log.begin(), log.end(), line) != log.end();
}

std::string styleOf(const Collection::Entry& e) { return e.font()->copyFontDescriptor().styleName().value_or(""); }

// Entries may still be deferred after loading; getFace gives the actual face, whose size, matrix
// and emboldening the tests read.
const Face& faceOf(Collection& c, Style s, size_t i = 0) {
  Face* f = nullptr;
  EXPECT_EQ(c.getFace(c.entry(s, i), f), Error::None);
  return *f;
}

TEST(LoadCollection, FourFaceFamilyAndTheEmojiFallback) {
  Loaded l = load(family("DejaVu Sans Mono"));
  ASSERT_EQ(l.error, Error::None);
  Collection& c = l.collection;
  // One configured face plus the emoji font, which is added last and under the regular style only.
  ASSERT_EQ(c.count(Style::regular), 2u);
  EXPECT_EQ(styleOf(c.entry(Style::regular, 0)), "Book");
  EXPECT_EQ(styleOf(c.entry(Style::bold, 0)), "Bold");
  EXPECT_EQ(styleOf(c.entry(Style::italic, 0)), "Oblique");
  EXPECT_EQ(styleOf(c.entry(Style::bold_italic, 0)), "Bold Oblique");
  std::vector<std::string> files;
  for (Style s : kStyles) files.push_back(c.entry(s, 0).font()->path());
  std::sort(files.begin(), files.end());
  // After sorting, std::unique returns the end only if no two neighbours are equal, which means
  // the four styles come from
  EXPECT_EQ(std::unique(files.begin(), files.end()), files.end());  // four files
  const Collection::Entry& emoji = c.entry(Style::regular, 1);
  EXPECT_TRUE(emoji.fallback);
  EXPECT_FALSE(c.entry(Style::regular, 0).fallback);
  EXPECT_EQ(emoji.font()->copyFamilyName(), kEmojiFamily);
  EXPECT_TRUE(has(l.log, "info(font_shared_grid_set): font regular: DejaVu Sans Mono"));
  EXPECT_TRUE(has(l.log, "info(font_shared_grid_set): font bold_italic: DejaVu Sans Mono Bold Oblique"));
  EXPECT_EQ(faceOf(c, Style::regular).size, (DesiredSize{13, 72, 72}));
}

TEST(LoadCollection, TwoFamiliesInOrder) {
  config::FontDerivedConfig c;
  // Only the regular list is set, so the other three styles have no search of their own and must
  // be completed from the regular faces.
  c.family.list = {"DejaVu Serif", "DejaVu Sans Mono"};
  Loaded l = load(c);
  ASSERT_EQ(l.error, Error::None);
  ASSERT_EQ(l.collection.count(Style::regular), 3u);
  EXPECT_EQ(l.collection.entry(Style::regular, 0).font()->copyFamilyName(), "DejaVu Serif");
  EXPECT_EQ(l.collection.entry(Style::regular, 1).font()->copyFamilyName(), "DejaVu Sans Mono");
  EXPECT_TRUE(l.collection.entry(Style::regular, 2).fallback);
}

TEST(LoadCollection, RegularOnlyFamilyGetsSyntheticStyles) {
  Loaded l = load(family("DejaVu Math TeX Gyre"));
  ASSERT_EQ(l.error, Error::None);
  Collection& c = l.collection;
  // Without variations there is no second search, so each missing style is reported once and left
  // for completeStyles.
  for (const char* s : {"bold", "italic", "bold_italic"})
    EXPECT_TRUE(has(l.log, std::string("warning(font_shared_grid_set): font-family ") + s +
                               " not found: DejaVu Math TeX Gyre"));
  // These lines must follow one another without a gap. Their order shows the order of work:
  // italic, then bold, then bold italic, which needs the bold entry and so comes last.
  const std::vector<std::string> made = {
      "info(font_collection): font synthetic italic created family=DejaVu Math TeX Gyre",
      "info(font_collection): synthetic italic face created",
      "info(font_collection): font synthetic bold created family=DejaVu Math TeX Gyre",
      "info(font_collection): synthetic bold face created",
      "info(font_collection): font synthetic italic created family=DejaVu Math TeX Gyre",
      "info(font_collection): synthetic bold italic face created from bold",
  };
  auto first = std::find(l.log.begin(), l.log.end(), made[0]);
  ASSERT_NE(first, l.log.end());
  EXPECT_TRUE(std::equal(made.begin(), made.end(), first, std::min(l.log.end(), first + made.size())));

  const Face& italic = faceOf(c, Style::italic);
  ASSERT_TRUE(italic.font->matrix());
  EXPECT_DOUBLE_EQ(italic.font->matrix()->c, 0.267949);
  EXPECT_FALSE(italic.synthetic_bold);
  const Face& bold = faceOf(c, Style::bold);
  EXPECT_FALSE(bold.font->matrix());
  ASSERT_TRUE(bold.synthetic_bold);
  EXPECT_DOUBLE_EQ(*bold.synthetic_bold, 1.0);  // 13 / 14 is below 1
  // Slanted from the bold face, without its emboldening.
  const Face& bi = faceOf(c, Style::bold_italic);
  EXPECT_TRUE(bi.font->matrix());
  EXPECT_FALSE(bi.synthetic_bold);
  for (Style s : {Style::bold, Style::italic, Style::bold_italic}) {
    EXPECT_TRUE(c.entry(s, 0).loaded());
    // std::get throws if the entry holds a SizeAdjustment instead of a number, so this also checks
    // that synthetic faces have a fixed scale of 1, unlike discovered ones, which are added with
    // SizeAdjustment::none.
    EXPECT_EQ(std::get<double>(c.entry(s, 0).size_adjustment), 1.0);
    EXPECT_EQ(c.entry(s, 0).alias, nullptr);
  }

  // At 28 points the same division gives 28 / 14 = 2, above the lower bound of 1 that applied at
  // 13.
  Loaded big = load(family("DejaVu Math TeX Gyre"), {28, 72, 72});
  EXPECT_DOUBLE_EQ(*faceOf(big.collection, Style::bold).synthetic_bold, 2.0);
}

TEST(LoadCollection, SwitchedOffStylesShareTheRegularFace) {
  config::FontDerivedConfig c = family("DejaVu Math TeX Gyre");
  // The lowest bit stands for bold; italic and bold italic stay on.
  c.synthetic_style.bits = 0b110;  // no bold
  Loaded l = load(c);
  ASSERT_EQ(l.error, Error::None);
  EXPECT_TRUE(has(l.log, "info(font_collection): bold style not available and synthetic bold disabled"));
  // The alias points at the regular entry itself. It still matches after loadCollection has moved
  // the collection out, so entries must keep their addresses through a move.
  EXPECT_EQ(l.collection.entry(Style::bold, 0).alias, &l.collection.entry(Style::regular, 0));
  // Bold italic is then the slanted regular face, still made "from bold".
  EXPECT_TRUE(has(l.log, "info(font_collection): synthetic bold italic face created from bold"));
  EXPECT_FALSE(faceOf(l.collection, Style::bold_italic).synthetic_bold);

  // With every bit off no face is made, and all three styles become aliases of the regular entry.
  c.synthetic_style.bits = 0;
  l = load(c);
  ASSERT_EQ(l.error, Error::None);
  EXPECT_TRUE(has(l.log, "info(font_collection): italic style not available and synthetic italic disabled"));
  EXPECT_TRUE(has(l.log,
                  "info(font_collection): bold italic style not available and synthetic bold italic disabled"));
  for (Style s : {Style::bold, Style::italic, Style::bold_italic})
    EXPECT_EQ(l.collection.entry(s, 0).alias, &l.collection.entry(Style::regular, 0));
}

TEST(LoadCollection, OnlyBoldItalicMissingSlantsTheBoldFace) {
  config::FontDerivedConfig c = family("DejaVu Sans Mono");
  c.family_bold_italic.list = {"No Such Family Anywhere"};
  Loaded l = load(c);
  ASSERT_EQ(l.error, Error::None);
  EXPECT_TRUE(has(l.log, "warning(font_shared_grid_set): font-family bold_italic not found: No Such Family Anywhere"));
  // The family has a real italic, so only the bold italic is made. The shared file path below
  // shows that it was slanted from the bold face and not from the regular one.
  EXPECT_FALSE(has(l.log, "info(font_collection): synthetic italic face created"));
  const Face& bi = faceOf(l.collection, Style::bold_italic);
  EXPECT_TRUE(bi.font->matrix());
  EXPECT_EQ(bi.font->path(), l.collection.entry(Style::bold, 0).font()->path());
}

TEST(LoadCollection, VariationsGetASecondSearchWithoutTraits) {
  config::FontDerivedConfig c = family("DejaVu Math TeX Gyre");
  // Only bold has a variation, so only bold is searched again with its traits cleared; italic
  // still ends in a warning, as checked at the end.
  c.variation_bold.list = {{700, 0x77676874}};
  Loaded l = load(c);
  ASSERT_EQ(l.error, Error::None);
  // The regular face, found without the bold trait, is the bold entry; no synthetic bold.
  const Collection::Entry& bold = l.collection.entry(Style::bold, 0);
  // The entry may still be deferred, and std::get<Face> would then throw, so loaded() has to be
  // tested first.
  EXPECT_FALSE(bold.loaded() && std::get<Face>(bold.state).synthetic_bold);
  EXPECT_EQ(bold.font()->copyFamilyName(), "DejaVu Math TeX Gyre");
  EXPECT_FALSE(has(l.log, "warning(font_shared_grid_set): font-family bold not found: DejaVu Math TeX Gyre"));
  EXPECT_TRUE(has(l.log, "warning(font_shared_grid_set): font-family italic not found: DejaVu Math TeX Gyre"));
}

// Without a family the emoji font would be the primary face and every cell two columns wide.
TEST(LoadCollection, NoFamilyTakesTheSystemMonospace) {
  // With every list empty no search runs and nothing is logged as missing; the regular count is
  // zero, which is what brings in the monospace family.
  Loaded l = load({});
  ASSERT_EQ(l.error, Error::None);
  const Collection::Entry& primary = l.collection.entry(Style::regular, 0);
  EXPECT_FALSE(primary.fallback);
  EXPECT_NE(primary.font()->copyFamilyName(), kEmojiFamily);
  EXPECT_TRUE(primary.font()->symbolicTraits() & platform::text::kTraitMonospace);
  for (Style s : kStyles) EXPECT_GE(l.collection.count(s), 1u);
  EXPECT_TRUE(l.collection.entry(Style::regular, l.collection.count(Style::regular) - 1).fallback);

  // A family that cannot be found reaches the same fallback after its warning, so both
  // configurations end with the same primary family.
  Loaded missing = load(family("No Such Family Anywhere"));
  ASSERT_EQ(missing.error, Error::None);
  EXPECT_TRUE(has(missing.log, "warning(font_shared_grid_set): font-family regular not found: No Such Family Anywhere"));
  EXPECT_EQ(missing.collection.entry(Style::regular, 0).font()->copyFamilyName(), primary.font()->copyFamilyName());
}

TEST(LoadCollection, ColourFaceIsNoSourceForTextStyles) {
  config::FontDerivedConfig c;
  // The emoji font comes first in the list and is the regular entry 0, yet the slanted face must
  // be made from the text face behind it.
  c.family.list = {kEmojiFamily, "DejaVu Math TeX Gyre"};
  Loaded l = load(c);
  ASSERT_EQ(l.error, Error::None);
  EXPECT_EQ(faceOf(l.collection, Style::italic).font->copyFamilyName(), "DejaVu Math TeX Gyre");

  config::FontDerivedConfig only;
  only.family.list = {kEmojiFamily};
  // The emoji font fills the regular style, so the monospace fallback, which needs a count of
  // zero, is not tried. completeStyles then finds no text face to work from and the load fails.
  EXPECT_EQ(load(only).error, Error::DefaultUnavailable);
}

}  // namespace
}  // namespace corvath::font
