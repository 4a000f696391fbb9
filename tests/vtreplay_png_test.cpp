// vtreplay --png: a small known stream drawn by the OpenGL back end on a headless context, its
// PNG read back and checked pixel by pixel.

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/font/testing/grid_fixture.h"
#include "platform/imagecodec/imagecodec.h"
#include "platform/testing/needs.h"

namespace {

struct Frame {
  std::vector<uint8_t> rgba;
  uint32_t width = 0, height = 0;
  std::array<uint8_t, 4> at(uint32_t x, uint32_t y) const {
    const size_t o = (size_t{y} * width + x) * 4;
    return {rgba[o], rgba[o + 1], rgba[o + 2], rgba[o + 3]};
  }
};

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

class VtreplayPng : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/vtreplay_png_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    for (const char* f : {"/in", "/cfg", "/out.png", "/err", "/bg.png", "/shader.glsl"}) unlink((dir_ + f).c_str());
    rmdir(dir_.c_str());
  }

  // Runs vtreplay --png on the input with the configuration; false (with the test skipped) when
  // the system has no OpenGL 4.5 context.
  bool render(const std::string& args, const std::string& config, const std::string& input, Frame& out) {
    std::ofstream(dir_ + "/in", std::ios::binary) << input;
    std::ofstream(dir_ + "/cfg") << config;
    const std::string cmd = std::string(VTREPLAY_BINARY) + " " + args + " --config " + dir_ + "/cfg --png " + dir_ +
                            "/out.png " + dir_ + "/in >/dev/null 2>" + dir_ + "/err";
    const int status = std::system(cmd.c_str());
    const std::string err = readFile(dir_ + "/err");
    if (status != 0 && err.find("no OpenGL 4.5 context") != std::string::npos) {
      skip_reason_ = err;
      return false;
    }
    EXPECT_EQ(status, 0) << err;
    const std::string png = readFile(dir_ + "/out.png");
    platform::imagecodec::PngImage img = platform::imagecodec::decodePng({reinterpret_cast<const uint8_t*>(png.data()), png.size()});
    EXPECT_EQ(img.error, platform::imagecodec::PngImage::Error::none) << img.message;
    out.rgba = std::move(img.pixels);
    out.width = img.width;
    out.height = img.height;
    return !out.rgba.empty();
  }

  std::string dir_;
  std::string skip_reason_;
};

using Rgba = std::array<uint8_t, 4>;

TEST_F(VtreplayPng, CellsCursorAndPaddingAsConfigured) {
  const std::string config =
      "font-family = DejaVu Sans Mono\nfont-size = 13\nbackground = 102030\nforeground = e0e0e0\n"
      "cursor-color = 00ff00\ncursor-style = block\nwindow-padding-x = 3\nwindow-padding-y = 2,5\n";
  // Row 0: a space on a 24-bit red background, an "A", a blue full block, and in column 4 a
  // 2 x 2 magenta kitty image stretched over one cell; the cursor then goes to column 3 of row 1.
  const std::string input =
      "\x1b[48;2;255;0;0m \x1b[0mA\x1b[38;2;0;0;255m\xe2\x96\x88\x1b[0m"
      "\x1b[1;5H\x1b_Ga=T,q=2,f=32,s=2,v=2,c=1,r=1,C=1;/wD///8A////AP///wD//w==\x1b\\\x1b[2;4H";
  Frame f;
  if (!render("--cols 6 --rows 2", config, input, f)) {
    KAVRO_NEEDS(skip_reason_.empty(), skip_reason_);
    FAIL() << "no frame";
  }
  const uint32_t left = 3, right = 3, top = 2, bottom = 5;
  ASSERT_GT(f.width, left + right);
  ASSERT_GT(f.height, top + bottom);
  ASSERT_EQ((f.width - left - right) % 6, 0u) << f.width;
  ASSERT_EQ((f.height - top - bottom) % 2, 0u) << f.height;
  const uint32_t cw = (f.width - left - right) / 6, ch = (f.height - top - bottom) / 2;
  ASSERT_GE(cw, 4u);
  ASSERT_GE(ch, 8u);
  const auto cellPixels = [&](uint32_t col, uint32_t row) {
    std::vector<Rgba> v;
    for (uint32_t y = 0; y < ch; ++y)
      for (uint32_t x = 0; x < cw; ++x) v.push_back(f.at(left + col * cw + x, top + row * ch + y));
    return v;
  };
  const Rgba bg{0x10, 0x20, 0x30, 0xff};

  // The padding and a blank cell are exactly the background.
  EXPECT_EQ(f.at(0, 0), bg);
  EXPECT_EQ(f.at(f.width - 1, f.height - 1), bg);
  for (const Rgba& p : cellPixels(5, 0)) ASSERT_EQ(p, bg);
  // The 24-bit background and the full block fill their cells exactly.
  for (const Rgba& p : cellPixels(0, 0)) ASSERT_EQ(p, (Rgba{0xff, 0, 0, 0xff}));
  for (const Rgba& p : cellPixels(2, 0)) ASSERT_EQ(p, (Rgba{0, 0, 0xff, 0xff}));
  // The glyph leaves foreground-coloured pixels on the background, and only inside its cell.
  size_t ink = 0;
  uint8_t brightest = 0;
  for (const Rgba& p : cellPixels(1, 0)) {
    EXPECT_EQ(p[3], 0xff);
    if (p != bg) ++ink;
    // Grey text on the background: the three channels move together towards e0.
    EXPECT_LE(p[0], p[2]);
    brightest = std::max(brightest, p[0]);
  }
  EXPECT_GT(ink, size_t{cw});
  EXPECT_LT(ink, size_t{cw} * ch);
  EXPECT_GE(brightest, 0xb0);
  // The kitty image covers its cell.
  for (const Rgba& p : cellPixels(4, 0)) ASSERT_EQ(p, (Rgba{0xff, 0, 0xff, 0xff}));
  // The steady block cursor fills column 3 of row 1 in its colour; its neighbours stay blank.
  for (const Rgba& p : cellPixels(3, 1)) ASSERT_EQ(p, (Rgba{0, 0xff, 0, 0xff}));
  for (const Rgba& p : cellPixels(2, 1)) ASSERT_EQ(p, bg);
  for (const Rgba& p : cellPixels(4, 1)) ASSERT_EQ(p, bg);
}

// Every letter was drawn as if the baseline were the cell's bottom edge: "n" stood on the last
// pixel row, descenders covered the row below and the underline ran through the letters.
TEST_F(VtreplayPng, LettersAndDecorationsSitWhereTheMetricsPutThem) {
  for (const int size : {13, 22}) {
    SCOPED_TRACE(size);
    corvath::font::testing::GridFixture fonts(corvath::font::testing::familyConfig("DejaVu Sans Mono"),
                                              corvath::font::DesiredSize{float(size), 72, 72});
    const corvath::font::Metrics& m = fonts.grid->metrics();
    const std::string config = "font-family = DejaVu Sans Mono\nfont-size = " + std::to_string(size) +
                               "\nbackground = 000000\nforeground = ffffff\n"
                               "window-padding-x = 0\nwindow-padding-y = 0\n";
    // Row 0: n, g, then an underlined, a struck-through and an overlined space; row 1 is red.
    const std::string input =
        "\x1b[?25lng\x1b[4m \x1b[0;9m \x1b[0;53m \x1b[0m\r\n\x1b[48;2;255;0;0m\x1b[K";
    Frame f;
    if (!render("--cols 6 --rows 2", config, input, f)) {
      KAVRO_NEEDS(skip_reason_.empty(), skip_reason_);
      FAIL() << "no frame";
    }
    const uint32_t cw = m.cell_width, ch = m.cell_height;
    ASSERT_EQ(f.width, 6 * cw);
    ASSERT_EQ(f.height, 2 * ch);
    // The pixel rows of a cell of row 0 that hold ink (white on black), first and last.
    struct Ink {
      int first = -1, last = -1;
    };
    const auto inkOf = [&](uint32_t col) {
      Ink ink;
      for (uint32_t y = 0; y < ch; ++y)
        for (uint32_t x = 0; x < cw; ++x)
          if (f.at(col * cw + x, y)[0] >= 0x80) {
            if (ink.first < 0) ink.first = int(y);
            ink.last = int(y);
          }
      return ink;
    };
    const int baseline_row = int(ch) - int(m.cell_baseline) - 1;  // the last row above the baseline
    const Ink n = inkOf(0), g = inkOf(1), under = inkOf(2), strike = inkOf(3), over = inkOf(4);
    EXPECT_NEAR(n.last, baseline_row, 1) << "n stands on the baseline";
    EXPECT_GT(g.last, baseline_row + 1) << "g's descender reaches below it";
    // Nothing of the row above shows on the red row.
    for (uint32_t y = ch; y < 2 * ch; ++y)
      for (uint32_t x = 0; x < 6 * cw; ++x) ASSERT_EQ(f.at(x, y), (Rgba{0xff, 0, 0, 0xff})) << x << "," << y;
    EXPECT_EQ(under.first, int(m.underline_position));
    EXPECT_EQ(under.last, int(m.underline_position + m.underline_thickness) - 1);
    EXPECT_GT(under.first, n.last) << "the underline lies below the letters' ink";
    EXPECT_EQ(strike.first, int(m.strikethrough_position));
    EXPECT_EQ(strike.last, int(m.strikethrough_position + m.strikethrough_thickness) - 1);
    EXPECT_GT(strike.first, n.first) << "the strikethrough crosses the middle of a lowercase letter";
    EXPECT_LT(strike.last, n.last);
    EXPECT_EQ(over.first, 0);
    EXPECT_EQ(over.last, int(m.overline_thickness) - 1);
  }
}

TEST_F(VtreplayPng, BackgroundImageBehindTheCells) {
  // A 4 x 4 orange picture stretched over the whole view, under a cell with its own background.
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = img.height = 4;
  img.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> px;
  for (int i = 0; i < 16; ++i) px.insert(px.end(), {0xf0, 0x80, 0x10});
  ASSERT_NE(png_image_write_to_file(&img, (dir_ + "/bg.png").c_str(), 0, px.data(), 0, nullptr), 0);
  Frame f;
  const std::string config = "font-family = DejaVu Sans Mono\nfont-size = 13\nbackground = 000000\n"
                             "background-image = " + dir_ + "/bg.png\nbackground-image-fit = stretch\n"
                             "cursor-style = bar\n";
  if (!render("--cols 4 --rows 2", config, "\x1b[2;1H\x1b[48;2;0;0;255m \x1b[0m", f)) {
    KAVRO_NEEDS(skip_reason_.empty(), skip_reason_);
    FAIL() << "no frame";
  }
  const uint32_t cw = (f.width - 4) / 4, ch = (f.height - 4) / 2;
  const Rgba orange{0xf0, 0x80, 0x10, 0xff};
  EXPECT_EQ(f.at(0, 0), orange);
  EXPECT_EQ(f.at(2 + 3 * cw + cw / 2, 2 + ch / 2), orange);
  EXPECT_EQ(f.at(f.width - 1, f.height - 1), orange);
  EXPECT_EQ(f.at(2 + cw / 2, 2 + ch + ch / 2), (Rgba{0, 0, 0xff, 0xff}));
}

TEST_F(VtreplayPng, CustomShaderRunsOverTheFrame) {
  const std::string config = "font-family = DejaVu Sans Mono\nfont-size = 13\nbackground = 102030\n"
                             "custom-shader = " + dir_ + "/shader.glsl\n";
  // Red turned over: the background's 10 becomes ef.
  std::ofstream(dir_ + "/shader.glsl") << "void mainImage(out vec4 fragColor, in vec2 fragCoord) {\n"
                                          "  vec4 c = texture(iChannel0, fragCoord / iResolution.xy);\n"
                                          "  fragColor = vec4(1.0 - c.r, c.g, c.b, 1.0);\n}\n";
  Frame f;
  if (!render("--cols 4 --rows 1", config, "", f)) {
    KAVRO_NEEDS(skip_reason_.empty(), skip_reason_);
    FAIL() << "no frame";
  }
  EXPECT_EQ(f.at(0, 0), (Rgba{0xef, 0x20, 0x30, 0xff}));
  EXPECT_EQ(f.at(f.width - 1, f.height - 1), (Rgba{0xef, 0x20, 0x30, 0xff}));
  // The terminal's colours reach the shader.
  std::ofstream(dir_ + "/shader.glsl") << "void mainImage(out vec4 fragColor, in vec2 fragCoord) {\n"
                                          "  fragColor = vec4(iPalette[1].r, iBackgroundColor.g, iForegroundColor.b, 1.0);\n}\n";
  ASSERT_TRUE(render("--cols 4 --rows 1", config + "palette = 1=#ff0000\nforeground = 000040\n", "", f));
  EXPECT_EQ(f.at(3, 3), (Rgba{0xff, 0x20, 0x40, 0xff}));
  // A shader that does not compile is left out; the frame is drawn without it.
  std::ofstream(dir_ + "/shader.glsl") << "this is not GLSL\n";
  ASSERT_TRUE(render("--cols 4 --rows 1", config, "", f));
  EXPECT_EQ(f.at(0, 0), (Rgba{0x10, 0x20, 0x30, 0xff}));
}

TEST_F(VtreplayPng, OverlayTintsHyperlinkCells) {
  Frame f;
  const std::string config = "font-family = DejaVu Sans Mono\nfont-size = 13\nbackground = 000000\n";
  // A blank hyperlinked cell, then blank plain ones.
  if (!render("--cols 4 --rows 1 --overlay hyperlinks", config, "\x1b]8;;http://x\x1b\\ \x1b]8;;\x1b\\", f)) {
    KAVRO_NEEDS(skip_reason_.empty(), skip_reason_);
    FAIL() << "no frame";
  }
  const uint32_t cw = (f.width - 4) / 4, ch = f.height - 4;
  const Rgba black{0, 0, 0, 0xff};
  EXPECT_NE(f.at(2 + cw / 2, 2 + ch / 2), black);
  EXPECT_EQ(f.at(2 + cw / 2, 2 + ch / 2)[3], 0xff);
  EXPECT_EQ(f.at(2 + 2 * cw + cw / 2, 2 + ch / 2), black);
}

TEST_F(VtreplayPng, DefaultPaddingIsTwoPixels) {
  Frame f;
  if (!render("--cols 3 --rows 1", "font-family = DejaVu Sans Mono\nfont-size = 13\n", "", f)) {
    KAVRO_NEEDS(skip_reason_.empty(), skip_reason_);
    FAIL() << "no frame";
  }
  EXPECT_EQ((f.width - 4) % 3, 0u);
  EXPECT_GT(f.width, 4u);
  EXPECT_GT(f.height, 4u);
}

// Three marks stacked on a letter (above, above and below, which the monospaced face has no
// glyphs for) are drawn over the letter's own cell: the cells after it look as they do after the
// bare letter, and the marks show in the letter's cell.
TEST_F(VtreplayPng, StackedMarksStayOverTheirOwnCell) {
  const std::string config =
      "font-family = DejaVu Sans Mono\nfont-size = 30\nbackground = 000000\nforeground = ffffff\n"
      "window-padding-x = 0\nwindow-padding-y = 0\n";
  corvath::font::testing::GridFixture fonts(corvath::font::testing::familyConfig("DejaVu Sans Mono"),
                                            corvath::font::DesiredSize{30, 72, 72});
  const uint32_t cw = fonts.grid->metrics().cell_width;
  Frame bare, marked;
  // A row above and below, so that marks above or below the letter have room in the frame.
  if (!render("--cols 5 --rows 3", config, "\x1b[?25l\r\n Zab\r\n", bare)) {
    KAVRO_NEEDS(skip_reason_.empty(), skip_reason_);
    FAIL();
  }
  ASSERT_TRUE(render("--cols 5 --rows 3", config, "\x1b[?25l\r\n Z\xcd\x91\xcc\x88\xcc\xa4" "ab\r\n", marked));
  ASSERT_EQ(bare.width, marked.width);
  ASSERT_EQ(bare.height, marked.height);
  // Column 0 (before) and from the middle of column 2 (after; the letter of the grapheme's
  // proportional face may reach a little into column 2) to the end are unchanged.
  size_t outside = 0, inside = 0;
  for (uint32_t y = 0; y < bare.height; ++y)
    for (uint32_t x = 0; x < bare.width; ++x) {
      if (bare.at(x, y) == marked.at(x, y)) continue;
      if (x < cw || x >= 2 * cw + cw / 2) ++outside;
      else ++inside;
    }
  EXPECT_EQ(outside, 0u) << "pixels changed outside the letter's cell";
  EXPECT_GT(inside, 10u) << "the marks are not drawn";
}

// Reverse video on a translucent terminal left the swapped background as translucent as the
// normal one: what lay under it showed, and the default text, now in the background's colour,
// vanished into it.
TEST_F(VtreplayPng, ReverseVideoDrawsTheSwappedColoursOpaque) {
  const std::string base =
      "font-family = DejaVu Sans Mono\nfont-size = 13\nbackground = 102030\nforeground = e0e0e0\n"
      "window-padding-x = 0\nwindow-padding-y = 0\n";
  const Rgba fg{0xe0, 0xe0, 0xe0, 0xff};
  for (const char* opacity : {"1", "0.5", "0"}) {
    SCOPED_TRACE(std::string("background-opacity = ") + opacity);
    Frame f;
    // Row 0: "HH" in the default colours, then a blank cell; the cursor hidden.
    if (!render("--cols 4 --rows 2", base + "background-opacity = " + opacity + "\n", "\x1b[?25l\x1b[?5hHH", f)) {
      KAVRO_NEEDS(skip_reason_.empty(), skip_reason_);
      FAIL() << "no frame";
    }
    const uint32_t cw = f.width / 4, ch = f.height / 2;
    // The screen's background is the foreground colour, opaque, on the blank cells and rows.
    EXPECT_EQ(f.at(3 * cw + cw / 2, ch / 2), fg);
    EXPECT_EQ(f.at(f.width - 1, f.height - 1), fg);
    EXPECT_EQ(f.at(0, ch + 1), fg);
    // The letters stand out from it in the background's dark colour.
    size_t dark = 0, translucent = 0;
    for (uint32_t y = 0; y < ch; ++y)
      for (uint32_t x = 0; x < 2 * cw; ++x) {
        const Rgba p = f.at(x, y);
        if (p[3] != 0xff) ++translucent;
        if (p[0] < 0x60 && p[2] < 0x80) ++dark;
      }
    EXPECT_EQ(translucent, 0u);
    EXPECT_GT(dark, size_t{cw});
  }
}

}  // namespace
