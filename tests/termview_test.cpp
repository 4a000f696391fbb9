// termview end to end: a TerminalKit terminal in a GTK window on a private Xvfb display, running
// a real shell on a real pty, its frames read back from what GTK draws. Both ways a frame reaches
// the window are run: through GDK's GL renderer, and with GDK's GL disabled (cairo).
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/termview_util.h"
#include "platform/testing/needs.h"

namespace {

using termview_testing::Display;
using termview_testing::readFile;

struct Image {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
  const uint8_t* at(uint32_t x, uint32_t y) const { return &rgba[(size_t{y} * width + x) * 4]; }
};

bool readPng(const std::string& path, Image& out) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  img.format = PNG_FORMAT_RGBA;
  out.width = img.width;
  out.height = img.height;
  out.rgba.resize(PNG_IMAGE_SIZE(img));
  return png_image_finish_read(&img, nullptr, out.rgba.data(), 0, nullptr) != 0;
}

struct Outcome {
  int status = -1;
  std::string out;
};

// Case: GDK's GL renderer on or off, light or dark.
struct Case {
  bool gl;
  bool dark;
};

class TermviewTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    KAVRO_NEEDS(Display::ready_, Display::missing_);
    char dir[] = "/tmp/termview_test_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    if (!dir_.empty() && !HasFailure()) (void)!system(("rm -rf " + dir_).c_str());
  }

  Outcome run(const std::vector<std::string>& args) {
    const std::string out = dir_ + "/out";
    pid_t pid = fork();
    if (pid == 0) {
      if (!GetParam().gl) setenv("GDK_DEBUG", "gl-disable", 1);
      // Private folders: nothing of the user's desktop settings reaches the window.
      setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
      setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
      FILE* f = std::freopen(out.c_str(), "w", stdout);
      (void)f;
      std::vector<const char*> argv{TERMVIEW_BINARY};
      for (const std::string& a : args) argv.push_back(a.c_str());
      argv.push_back(nullptr);
      execv(TERMVIEW_BINARY, const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out)};
  }

  std::string dir_;
};

// The light and dark backgrounds the settings give the core, and the view's own under them.
uint32_t backgroundOf(bool dark) { return dark ? 0x1e1e1e : 0xffffff; }
uint32_t rgb(const uint8_t* p) { return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]; }

// The pixels of the first row's first cells that stand out from the background: text.
size_t firstRowTextPixels(const Image& img, bool dark) {
  size_t fg = 0;
  for (uint32_t y = 8; y < 28; ++y)
    for (uint32_t x = 10; x < 80; ++x) {
      const uint8_t* p = img.at(x, y);
      const int lum = (p[0] + p[1] + p[2]) / 3, bg_lum = dark ? 0x1e : 0xff;
      if (std::abs(lum - bg_lum) > 100) ++fg;
    }
  return fg;
}

TEST_P(TermviewTest, ShowsTheTitleTheOutputAndItsPixels) {
  const Case c = GetParam();
  std::vector<std::string> args{"--screenshot", dir_ + "/shot.png", "--wait-for", "sum: 42", "--timeout", "60"};
  if (c.dark) args.push_back("--dark");
  args.insert(args.end(), {"--", "/bin/sh", "-c", "printf '\\033]0;kavro title\\007'; echo \"sum: $((6*7))\"; exec sleep 30"});
  const Outcome r = run(args);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("title: kavro title\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nsum: 42\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("stopped\n"), std::string::npos) << r.out;

  Image img;
  ASSERT_TRUE(readPng(dir_ + "/shot.png", img));
  ASSERT_EQ(img.width, 800u);
  ASSERT_EQ(img.height, 600u);
  const uint32_t bg = backgroundOf(c.dark);
  // The padding: left of the first column and above the first row, and the empty lower half.
  for (auto [x, y] : {std::pair{2u, 2u}, {5u, 300u}, {400u, 4u}, {790u, 590u}, {400u, 500u}})
    EXPECT_EQ(rgb(img.at(x, y)), bg) << "at " << x << "," << y;
  // The first row, where "sum: 42" is, has text-coloured pixels; the cells below it only where
  // the cursor is.
  EXPECT_GT(firstRowTextPixels(img, c.dark), 20u) << "see " << dir_ << "/shot.png";
}

// A view started out of sight (a tab not selected) runs its program with no renderer thread and
// gets no frames; shown, it draws what the program wrote meanwhile.
TEST_P(TermviewTest, AViewStartedOutOfSightShowsWhatWasWrittenMeanwhile) {
  if (GetParam().dark) GTEST_SKIP() << "the light cases cover both renderers; the colours play no part";
  const Outcome r = run({"--hidden", "--screenshot", dir_ + "/shot.png", "--wait-for", "sum: 42", "--timeout", "60",
                         "--", "/bin/sh", "-c", "echo \"sum: $((6*7))\"; exec sleep 30"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("hidden: renderer threads 0, frames 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nsum: 42\n"), std::string::npos) << r.out;
  Image img;
  ASSERT_TRUE(readPng(dir_ + "/shot.png", img));
  EXPECT_GT(firstRowTextPixels(img, false), 20u) << "see " << dir_ << "/shot.png";
}

TEST_P(TermviewTest, ReportsTheExitStatus) {
  const Outcome r = run({"--timeout", "60", "--", "/bin/sh", "-c", "echo done; exit 3"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("done\nexit: 3\n"), std::string::npos) << r.out;
}

// After font-size changes a frame shows the same pixels as a terminal started at the size they
// end at: text, box drawing, CJK and emoji, each glyph drawn from the atlas of the size it was
// made at, also when a change goes back to a size whose glyphs were made before.
TEST_P(TermviewTest, FontSizeChangesDrawAsAFreshStartAtThatSize) {
  if (GetParam().dark) GTEST_SKIP() << "the light cases cover both renderers; the colours play no part";
  const std::vector<std::string> command{
      "--", "/bin/sh", "-c",
      "printf '\\033[?25lecho 0000 @@ abcdefghijklmnopqrstuvwxyz\\n\\342\\224\\214\\342\\224\\200\\342\\224\\220"
      "\\342\\224\\202 \\346\\274\\242\\345\\255\\227 \\360\\237\\230\\200\\nready.\\n'; exec sleep 30"};
  auto shot = [&](double points, const std::vector<std::string>& changes, const std::string& name, Image& img) {
    std::vector<std::string> args{"--size", "640x160", "--font-size", std::to_string(points), "--wait-for", "ready.",
                                  "--timeout", "60", "--screenshot", dir_ + "/" + name};
    for (const std::string& c : changes) args.insert(args.end(), {"--font-change", c});
    args.insert(args.end(), command.begin(), command.end());
    const Outcome r = run(args);
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_TRUE(readPng(dir_ + "/" + name, img));
  };
  struct Path {
    std::vector<std::string> changes;
    double ends_at;
  };
  const Path paths[] = {
      {{"actual", "bigger", "bigger"}, 15},
      {{"bigger", "bigger", "smaller", "actual"}, 13},
      {{"bigger", "bigger", "smaller"}, 14},
  };
  Image start;
  shot(13, {}, "fresh-13.png", start);
  for (size_t i = 0; i < std::size(paths); ++i) {
    const Path& p = paths[i];
    SCOPED_TRACE("path " + std::to_string(i));
    Image changed, fresh;
    shot(13, p.changes, "changed-" + std::to_string(i) + ".png", changed);
    if (p.ends_at == 13) fresh = start;
    else shot(p.ends_at, {}, "fresh-" + std::to_string(i) + ".png", fresh);
    if (HasFatalFailure()) return;
    ASSERT_EQ(changed.width, fresh.width);
    ASSERT_EQ(changed.height, fresh.height);
    size_t differ = 0;
    for (size_t k = 0; k < fresh.rgba.size(); k += 4)
      if (std::memcmp(&fresh.rgba[k], &changed.rgba[k], 4) != 0) ++differ;
    EXPECT_EQ(differ, 0u) << "see " << dir_;
    if (p.ends_at != 13) EXPECT_NE(fresh.rgba, start.rgba) << "the size did not change what is drawn";
  }
}

// A lifted terminal (a pane over its card) drew the reverse screen's background as clear as its
// normal one: the card's colour showed through and the default text, drawn in that colour,
// vanished.
TEST_P(TermviewTest, ReverseVideoOfALiftedTerminalKeepsItsTextReadable) {
  const Case c = GetParam();
  const uint32_t bg = backgroundOf(c.dark), fg = c.dark ? 0xe5e5e5 : 0x1d1d1f;
  struct Way {
    const char* name;
    std::vector<std::string> args;
  };
  char backdrop[8];
  std::snprintf(backdrop, sizeof backdrop, "%06x", bg);
  const Way ways[] = {{"over the window", {"--lifted"}}, {"over a backdrop", {"--lifted", "--backdrop", backdrop}}};
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    const std::string shot = dir_ + "/reverse-" + std::to_string(&way - ways) + ".png";
    std::vector<std::string> args{"--size", "400x200", "--wait-for", "ready", "--timeout", "60", "--screenshot", shot};
    if (c.dark) args.push_back("--dark");
    args.insert(args.end(), way.args.begin(), way.args.end());
    args.insert(args.end(), {"--", "/bin/sh", "-c", "printf '\\033[?25l\\033[?5hhello\\r\\nready'; exec sleep 30"});
    const Outcome r = run(args);
    ASSERT_EQ(r.status, 0) << r.out;
    Image img;
    ASSERT_TRUE(readPng(shot, img));
    // The empty middle of the pane is the text's colour, opaque.
    const uint32_t empty = rgb(img.at(300, 100));
    EXPECT_EQ(empty, fg) << std::hex << empty << " see " << shot;
    EXPECT_EQ(img.at(300, 100)[3], 0xff) << "see " << shot;
    // "hello" stands out from what is drawn around it.
    size_t text = 0;
    for (uint32_t y = 4; y < 22; ++y)
      for (uint32_t x = 8; x < 60; ++x)
        if (std::abs(int(img.at(x, y)[0]) - int(empty >> 16)) > 100) ++text;
    EXPECT_GT(text, 20u) << "see " << shot;
  }
}

#ifdef VESK_BINARY
// A program's reverse screen (the visual bell of many programs) reaches the window through the
// session helper, and ends with the program's reset: the rows written while it was on are then
// drawn in the normal colours again.
TEST_P(TermviewTest, ReverseScreenThroughTheHelperAndBack) {
  if (GetParam().dark) GTEST_SKIP() << "the light cases cover both renderers";
  struct Row {
    const char* name;
    const char* script;
    bool reversed;
  };
  const Row rows[] = {
      {"on", "printf '\\033[?5hhello\\r\\nready'", true},
      {"off", "printf '\\033[?5hhello\\r\\n'; sleep 0.5; printf '\\033[?5lready'", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string shot = dir_ + "/reverse-" + row.name + ".png";
    const Outcome r = run({"--size", "400x200", "--wait-for", "ready", "--timeout", "60", "--screenshot", shot, "--",
                           VESK_BINARY, "-S", dir_ + "/vesk-" + row.name, "-f", "/dev/null", "new-session", "/bin/sh",
                           "-c", std::string(row.script) + "; exec sleep 30"});
    (void)!system((std::string(VESK_BINARY) + " -S " + dir_ + "/vesk-" + row.name + " kill-server 2>/dev/null").c_str());
    ASSERT_EQ(r.status, 0) << r.out;
    Image img;
    ASSERT_TRUE(readPng(shot, img));
    // The empty middle of the pane: the white background, or reversed the text's dark colour.
    const uint32_t empty = rgb(img.at(300, 100));
    if (row.reversed) EXPECT_LT(empty >> 16, 0x40u) << std::hex << empty << " see " << shot;
    else EXPECT_EQ(empty, 0xffffffu) << std::hex << empty << " see " << shot;
    // "hello", written while reversed, stands out from that background in either case.
    size_t text = 0;
    for (uint32_t y = 4; y < 22; ++y)
      for (uint32_t x = 8; x < 60; ++x)
        if (std::abs(int(img.at(x, y)[0]) - int(empty >> 16)) > 100) ++text;
    EXPECT_GT(text, 20u) << "see " << shot;
  }
}
#endif

INSTANTIATE_TEST_SUITE_P(Renderers, TermviewTest,
                         ::testing::Values(Case{true, false}, Case{true, true}, Case{false, false}, Case{false, true}),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           return std::string(i.param.gl ? "Gl" : "Cairo") + (i.param.dark ? "Dark" : "Light");
                         });

}  // namespace
