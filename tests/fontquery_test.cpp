// The fontquery tool as a program: a configuration in, the primary face's cell metrics and the
// collection's faces out, over the fonts installed on the machine.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What one run of the tool left behind. Standard output stays raw, so a test can check its
// newlines too; standard error is split into lines. The status stays -1 when the command did not
// exit normally.
struct Result {
  std::string out;
  std::vector<std::string> err;
  int status = -1;
};

// Wraps an argument in single quotes, so that the shell passes spaces and double quotes through
// untouched. A single quote inside closes the quoting, is written escaped and opens it again: it's
// becomes 'it'\''s'.
std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Goes through the shell because popen hands back one stream only. Standard output comes through
// the pipe and standard error through a temporary file, which keeps the two apart for the tests
// that compare each.
Result run(const std::vector<std::string>& args) {
  char err_path[] = "/tmp/fontquery_err_XXXXXX";
  // mkstemp writes the name it picked over the X's, so the path has to be a writable array. The
  // descriptor only reserves the file; the shell opens it again by name.
  const int fd = mkstemp(err_path);
  EXPECT_GE(fd, 0);
  std::string cmd = FONTQUERY_BINARY;
  for (const auto& a : args) cmd += " " + quote(a);
  cmd += std::string(" 2>") + err_path;
  Result r;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  // pclose waits for the command to end, so the error file is complete when it is read below. It
  // returns a wait status, not an exit code: on Linux exit code 2 arrives as 512 and has to be
  // unpacked.
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::ifstream in(err_path);
  for (std::string line; std::getline(in, line);) r.err.push_back(line);
  close(fd);
  unlink(err_path);
  return r;
}

// A final newline adds no empty entry: "a\nb\n" and "a\nb" both give two lines, and empty text
// gives none. Tests that care about the last newline compare the raw output instead.
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A configuration file that exists as long as this object does. The tool opens it by path, so the
// object has to outlive every run that is given that path.
struct ConfigFile {
  char path[32] = "/tmp/fontquery_cfg_XXXXXX";
  explicit ConfigFile(const std::string& text) {
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
    close(fd);
  }
  ~ConfigFile() { unlink(path); }
};

// The part that the four files of the family share; the expected lines append ".ttf", "-Bold.ttf"
// and so on.
const std::string kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono";

// DejaVu Sans Mono: 2048 units per em, advance 1233, hhea 1901 / -483 / 0, post underline
// -40 / 90, OS/2 strikeout 530 / 102. At 13 px: line 15.13 -> 15 rows, baseline 3.07 + 0.07 -> 3,
// underline top 12 + 0.25 -> 12, strikeout top 12 - 3.36 -> 9, thicknesses 0.57 and 0.65 -> 1.
TEST(Fontquery, FourFaceFamily) {
  // Neither size nor resolution is given, so the expected numbers also pin the tool's defaults,
  // which come to 13 px.
  Result r = run({"--family", "DejaVu Sans Mono", "--faces"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(lines(r.out),
            (std::vector<std::string>{
                "metrics cell_width=8 cell_height=15 cell_baseline=3 underline_position=12 underline_thickness=1 "
                "strikethrough_position=9 strikethrough_thickness=1 overline_position=0 overline_thickness=1 "
                "box_thickness=1 cursor_thickness=1 cursor_height=15",
                "face style=regular index=0 family=\"DejaVu Sans Mono\" style_name=\"Book\" file=" + kMono +
                    ".ttf synthetic=none fallback=0",
                "face style=regular index=1 family=\"Noto Color Emoji\" style_name=\"Regular\" "
                "file=/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf synthetic=none fallback=1",
                "face style=bold index=0 family=\"DejaVu Sans Mono\" style_name=\"Bold\" file=" + kMono +
                    "-Bold.ttf synthetic=none fallback=0",
                "face style=italic index=0 family=\"DejaVu Sans Mono\" style_name=\"Oblique\" file=" + kMono +
                    "-Oblique.ttf synthetic=none fallback=0",
                "face style=bold_italic index=0 family=\"DejaVu Sans Mono\" style_name=\"Bold Oblique\" file=" +
                    kMono + "-BoldOblique.ttf synthetic=none fallback=0",
            }));
  // Without --log nothing reaches standard error.
  EXPECT_TRUE(r.err.empty());
}

// At 12 points and 144 dpi the face is 24 px: line 27.94 -> 28 rows, baseline 5.66 - 0.03 -> 6,
// underline thickness 1.05 -> 2, strikeout 1.20 -> 2 at 22 - 6.21 -> 16, advance 14.45 -> 14.
TEST(Fontquery, SizeAndResolution) {
  Result r = run({"--family", "DejaVu Sans Mono", "--size", "12", "--dpi", "144"});
  ASSERT_EQ(r.status, 0);
  // Without --faces the metrics line is the entire output, so the raw text is compared, newline
  // included. The box lines follow the underline to 2 pixels, while the cursor's thickness stays
  // at 1.
  EXPECT_EQ(r.out,
            "metrics cell_width=14 cell_height=28 cell_baseline=6 underline_position=22 underline_thickness=2 "
            "strikethrough_position=16 strikethrough_thickness=2 overline_position=0 overline_thickness=2 "
            "box_thickness=2 cursor_thickness=1 cursor_height=28\n");
}

// 15 rows at 120 % are 18: face_y -0.066 sits above g -0.066 (by 0.0005), so the bottom gains 1
// and the top 2; the cursor keeps the height from before. 50 % more of a 1 px underline rounds
// to 2.
TEST(Fontquery, ModifiersFromTheConfiguration) {
  // A plain number is a count of pixels: 8 - 100 would leave a negative cell width, and the
  // expected 1 shows that it stops at one pixel.
  ConfigFile cfg(
      "font-family = DejaVu Sans Mono\n"
      "adjust-cell-height = 20%\n"
      "adjust-cell-width = -100\n"
      "adjust-underline-thickness = 50%\n");
  Result r = run({"--config", cfg.path});
  ASSERT_EQ(r.status, 0);
  // Positions count from the cell's top, so the 2 rows added there move the underline from 12 to
  // 14, the strikeout from 9 to 11 and the overline from 0 to 2. The baseline counts from the
  // bottom and goes from 3 to 4.
  EXPECT_EQ(r.out,
            "metrics cell_width=1 cell_height=18 cell_baseline=4 underline_position=14 underline_thickness=2 "
            "strikethrough_position=11 strikethrough_thickness=1 overline_position=2 overline_thickness=1 "
            "box_thickness=1 cursor_thickness=1 cursor_height=15\n");
}

TEST(Fontquery, RegularOnlyFamilyIsCompletedSynthetically) {
  Result r = run({"--family", "DejaVu Math TeX Gyre", "--faces", "--log"});
  ASSERT_EQ(r.status, 0);
  const std::string file = "file=/usr/share/fonts/truetype/dejavu/DejaVuMathTeXGyre.ttf";
  auto out = lines(r.out);
  // The metrics line and the regular style's faces take the first three places; the completed
  // styles follow as bold, italic and bold italic.
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out[3], "face style=bold index=0 family=\"DejaVu Math TeX Gyre\" style_name=\"Regular\" " + file +
                        " synthetic=bold fallback=0");
  EXPECT_EQ(out[4], "face style=italic index=0 family=\"DejaVu Math TeX Gyre\" style_name=\"Regular\" " + file +
                        " synthetic=italic fallback=0");
  // The bold italic face is listed as synthetic italic, although the last log line below says that
  // it was made from the synthetic bold one.
  EXPECT_EQ(out[5], "face style=bold_italic index=0 family=\"DejaVu Math TeX Gyre\" style_name=\"Regular\" " +
                        file + " synthetic=italic fallback=0");
  // Only messages from scopes that begin with font_ are kept, so other log output cannot upset the
  // exact list. The comparison covers the order too: italic is created before bold, and bold
  // italic last because it builds on bold.
  std::vector<std::string> fonts;
  for (const auto& l : r.err)
    if (l.find("(font_") != std::string::npos) fonts.push_back(l);
  EXPECT_EQ(fonts, (std::vector<std::string>{
                       "info(font_shared_grid_set): font regular: DejaVuMathTeXGyre-Regular",
                       "warning(font_shared_grid_set): font-family bold not found: DejaVu Math TeX Gyre",
                       "warning(font_shared_grid_set): font-family italic not found: DejaVu Math TeX Gyre",
                       "warning(font_shared_grid_set): font-family bold_italic not found: DejaVu Math TeX Gyre",
                       "info(font_collection): font synthetic italic created family=DejaVu Math TeX Gyre",
                       "info(font_collection): synthetic italic face created",
                       "info(font_collection): font synthetic bold created family=DejaVu Math TeX Gyre",
                       "info(font_collection): synthetic bold face created",
                       "info(font_collection): font synthetic italic created family=DejaVu Math TeX Gyre",
                       "info(font_collection): synthetic bold italic face created from bold",
                   }));
}

// With synthesis off, a style the family lacks gets no face of its own but points at the regular
// style's first face, and the tool prints that link in place of a family and file.
TEST(Fontquery, SwitchedOffSynthesisPrintsAliases) {
  ConfigFile cfg("font-synthetic-style = false\n");
  Result r = run({"--config", cfg.path, "--family", "DejaVu Math TeX Gyre", "--faces"});
  ASSERT_EQ(r.status, 0);
  auto out = lines(r.out);
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out[3], "face style=bold index=0 alias=regular:0");
  EXPECT_EQ(out[4], "face style=italic index=0 alias=regular:0");
  EXPECT_EQ(out[5], "face style=bold_italic index=0 alias=regular:0");

  // Naming a style narrows the listing to that style, which leaves the metrics line and one face
  // line.
  r = run({"--config", cfg.path, "--family", "DejaVu Math TeX Gyre", "--faces", "--style", "italic"});
  ASSERT_EQ(r.status, 0);
  out = lines(r.out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1], "face style=italic index=0 alias=regular:0");
}

TEST(Fontquery, Failures) {
  Result r = run({"--config", "/nonexistent/kavro/config"});
  EXPECT_EQ(r.status, 1);
  // The tool reports its errors on standard output, which is why the message is looked for there
  // and not in the error lines.
  EXPECT_EQ(r.out, "fontquery: error.FileNotFound\n");
  // Only a colour font: no face can stand in for the text styles.
  r = run({"--family", "Noto Color Emoji"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "fontquery: error.DefaultUnavailable\n");
  r = run({"--dpi", "0"});
  // Only failure is required for these two bad values, not a particular exit code.
  EXPECT_NE(r.status, 0);
  r = run({"--style", "heavy"});
  EXPECT_NE(r.status, 0);
}

// The run lines of a TEXT query, without their face fields' file paths.
std::vector<std::string> runLines(const std::string& out) {
  std::vector<std::string> runs;
  for (const std::string& line : lines(out)) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. Glyph lines begin with two spaces and are skipped.
    if (line.rfind("run ", 0) != 0) continue;
    const size_t file = line.find(" file=");
    // A sprite run has no file field and is kept whole.
    runs.push_back(file == std::string::npos ? line : line.substr(0, file));
  }
  return runs;
}

TEST(Fontquery, TextRunsResolveEveryKindOfCodepoint) {
  // Letters, box drawing, CJK, an emoji and a codepoint no font has.
  Result r = run({"--family", "DejaVu Sans Mono", "office \xe2\x94\x80\xe2\x94\xbc \xe4\xb8\xad\xf0\x9f\x98\x80 \xf4\x8f\xbf\xbd"});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto out = lines(r.out);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0].rfind("metrics cell_width=", 0), 0u);
  const auto runs = runLines(r.out);
  // Each run starts where the one before it ends: 0+3, 3+4, 7+2 and 9+1 lead to cell 10, where the
  // wide CJK character takes two cells and the emoji the two up to 14. The seven cells of "office
  // " come as two runs although both use the same face.
  ASSERT_EQ(runs.size(), 7u) << r.out;
  EXPECT_EQ(runs[0], "run offset=0 cells=3 font_index=0x0000 family=\"DejaVu Sans Mono\" style_name=\"Book\"");
  EXPECT_EQ(runs[1], "run offset=3 cells=4 font_index=0x0000 family=\"DejaVu Sans Mono\" style_name=\"Book\"");
  EXPECT_EQ(runs[2], "run offset=7 cells=2 font_index=0xFFF8 sprite");
  EXPECT_EQ(runs[3], "run offset=9 cells=1 font_index=0x0000 family=\"DejaVu Sans Mono\" style_name=\"Book\"");
  // These two runs are matched loosely, without their font index. The family text has no closing
  // quote, so any name that begins with Noto Sans CJK passes.
  EXPECT_NE(runs[4].find("cells=2 "), std::string::npos);
  EXPECT_NE(runs[4].find("family=\"Noto Sans CJK"), std::string::npos);
  EXPECT_NE(runs[5].find("family=\"Noto Color Emoji\""), std::string::npos);
  EXPECT_EQ(runs[6], "run offset=14 cells=2 font_index=0x0000 family=\"DejaVu Sans Mono\" style_name=\"Book\"");
  EXPECT_EQ(out.back().rfind("  glyph=", 0), 0u);
  // Glyph 0 is what a font draws for a character it lacks, so its absence shows that a real
  // replacement glyph was found.
  EXPECT_EQ(out.back().find("  glyph=0 "), std::string::npos);
  // The sprite run's glyphs are its codepoints; the last cell became U+FFFD of the primary face,
  // shaped with the space before it.
  EXPECT_NE(r.out.find("  glyph=9472 cluster=0 x_offset=0 y_offset=0\n  glyph=9532 cluster=1 x_offset=0 y_offset=0\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("advance="), std::string::npos);
}

TEST(Fontquery, StyleAndRenderedGlyphs) {
  Result r = run({"--family", "DejaVu Sans Mono", "--style", "bold", "--render", "a\xe2\x94\x80"});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto out = lines(r.out);
  // The metrics line, then a run line and a glyph line for each of the two characters, which
  // cannot share a run because one comes from a font and the other is a sprite.
  ASSERT_EQ(out.size(), 5u) << r.out;
  // Bold shows in the font index as 0x0001, where the regular face has 0x0000. The line goes on
  // with the file path, so only its beginning is compared.
  EXPECT_EQ(out[1].rfind("run offset=0 cells=1 font_index=0x0001 family=\"DejaVu Sans Mono\" style_name=\"Bold\"", 0), 0u);
  // Font glyphs and sprites both go into the grayscale atlas, one after the other; the 'a'
  // stands on the baseline, 3 pixels above the cell's bottom, and dips a pixel below it.
  EXPECT_NE(out[2].find(" advance=7.83 render=8x9 offset=0,11 atlas=grayscale@1,1"), std::string::npos) << out[2];
  EXPECT_EQ(out[3], "run offset=1 cells=1 font_index=0xFFF8 sprite");
  // The first glyph starts at x 1 and is 8 wide, so this one lands at 9 in the same row of the
  // atlas. Its single pixel row has its top 8 above the cell's bottom, leaving 7 of the 15 rows on
  // either side.
  EXPECT_EQ(out[4], "  glyph=9472 cluster=0 x_offset=0 y_offset=0 render=8x1 offset=0,8 atlas=grayscale@9,1");

  // Misuse of the command line ends with 2, apart from the 1 of a failed configuration or font
  // lookup: --render needs a text, and --faces does not go with one.
  EXPECT_EQ(run({"--render"}).status, 2);
  EXPECT_EQ(run({"--faces", "text"}).status, 2);
}

}  // namespace
