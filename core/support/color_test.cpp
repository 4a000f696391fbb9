/*
 * Pins down the colour grammar with a table of texts, each paired with the verdict and the exact
 * channels expected, and then exercises the name lookup on its own.
 */
#include "core/support/color.h"

#include <gtest/gtest.h>

namespace corvath {
namespace {

TEST(ParseColor, AcceptsEveryFormAndRejectsMalformedText) {
  struct Case {
    const char* text;
    bool ok;
    Rgb rgb;
  };
  // Fields scale by their own maximum and drop the fraction: 0x8000 of 0xFFFF is 127.5 and is
  // expected as 127, as is the intensity 0.5. "abc" and "fab" are made of hexadecimal digits
  // alone, while "tan" and "red" hold letters that are not digits and can only match as names.
  const Case cases[] = {
      {"  #FfA  ", true, {255, 255, 170}},
      {"#abc", true, {170, 187, 204}},
      {"#ffff", false, {}},
      {"#800000008000", true, {127, 0, 127}},
      {"#fff000000", true, {255, 0, 0}},
      {"#12345g", false, {}},
      {"rgb:f/80/fff", true, {255, 128, 255}},
      {"rgb:/0/0", false, {}},
      {"rgb:00000/0/0", false, {}},
      {"RGB:f/80/fff", false, {}},
      {"rgb:f/80", false, {}},
      {"rgb:1/2/3/4", false, {}},
      {"rgbi:1/0.5/0", true, {255, 127, 0}},
      {"rgbi:1.01/0/0", false, {}},
      {"rgbi:-0.1/0/0", false, {}},
      {"rgbi:-0/0/0", true, {0, 0, 0}},
      {"rgbi:.5/1./0", true, {127, 255, 0}},
      {"rgbi:./0/0", false, {}},
      {"Medium Spring Green", true, {0, 250, 154}},
      {"mediumspringgreen", true, {0, 250, 154}},
      {"medium  spring green", false, {}},
      {"abc", true, {170, 187, 204}},
      {"fab", true, {255, 170, 187}},
      {"tan", true, {210, 180, 140}},
      {"red", true, {255, 0, 0}},
      {"gray", true, {190, 190, 190}},
      {"web gray", true, {128, 128, 128}},
      {"rebecca purple", true, {102, 51, 153}},
      {"green", true, {0, 255, 0}},
      {"", false, {}},
      {"   ", false, {}},
      {"notacolor", false, {}},
  };
  for (const auto& c : cases) {
    // These channels fit none of the expected colours, so a write to `out` on a rejected text
    // shows up.
    Rgb out{1, 2, 3};
    EXPECT_EQ(parseColor(c.text, out), c.ok) << c.text;
    EXPECT_EQ(out, (c.ok ? c.rgb : Rgb{1, 2, 3})) << c.text;
  }
}

TEST(X11ColorByName, IgnoresLetterCaseAndRejectsNearMisses) {
  EXPECT_EQ(x11ColorByName("DarkSlateGray"), (Rgb{47, 79, 79}));
  EXPECT_EQ(x11ColorByName("darkslategrey"), (Rgb{47, 79, 79}));
  // One letter short of a listed name: a prefix must not match.
  EXPECT_FALSE(x11ColorByName("darkslategra").has_value());
  EXPECT_FALSE(x11ColorByName("").has_value());
}

}  // namespace
}  // namespace corvath
