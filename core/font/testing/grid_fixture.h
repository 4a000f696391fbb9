#pragma once
// Test helper: a grid set holding one grid of an installed family at a size, given back when
// the helper goes.

#include <gtest/gtest.h>

#include <string>

#include "core/font/shared_grid.h"
#include "core/font/shared_grid_set.h"

namespace corvath::font::testing {

inline config::FontDerivedConfig familyConfig(const std::string& name) {
  config::FontDerivedConfig c;
  c.family.list = c.family_bold.list = c.family_italic.list = c.family_bold_italic.list = {name};
  return c;
}

struct GridFixture {
  SharedGridSet set;
  const SharedGridSet::Key* key = nullptr;
  SharedGrid* grid = nullptr;

  explicit GridFixture(const config::FontDerivedConfig& c = familyConfig("DejaVu Sans Mono"),
                       DesiredSize size = {13, 72, 72}) {
    EXPECT_EQ(set.ref(c, size, key, grid), Error::None);
  }
  ~GridFixture() {
    if (key) set.deref(*key);
  }

  std::optional<FontIndex> index(uint32_t cp, Style s = Style::regular, std::optional<Presentation> p = std::nullopt) {
    std::optional<FontIndex> out;
    EXPECT_EQ(grid->getIndex(cp, s, p, out), Error::None);
    return out;
  }
  // The family of the face at an index ("sprite" for the sprite face, "" for none).
  std::string family(std::optional<FontIndex> i) {
    if (!i) return "";
    if (i->special()) return "sprite";
    const Collection& c = grid->resolver().collection();
    return c.entry(i->style(), i->position()).font()->copyFamilyName().value_or("?");
  }
};

}  // namespace corvath::font::testing
