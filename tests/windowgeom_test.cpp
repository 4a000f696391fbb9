// windowgeom run as a program on saved split trees.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "tests/windowgeom_util.h"

namespace {

using windowgeom_test::Result;
using windowgeom_test::windowgeom;

// Checks what windowgeom prints and the status it exits with when it lays out a split tree read
// from a JSON file. The fixture gives each test its own temporary folder holding a three-pane
// tree, and the tests pass that path, or files they write beside it, on the command line. Expected
// output is compared as whole text, so line order and number formatting count as much as the
// values. Refused files exit with 1, malformed command lines with 2.
const char* kA = "00000000-0000-0000-0000-00000000000A";
const char* kB = "00000000-0000-0000-0000-00000000000B";
const char* kC = "00000000-0000-0000-0000-00000000000C";

// SetUp and TearDown run around every test, so a file written by one test is not seen by another.
class WindowgeomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/windowgeom-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    // A on the left, B above C on the right.
    write("three.json",
          std::string(R"({"kind":"split","direction":"right","ratio":0.5,"first":{"kind":"pane","pane":{"id":")") +
              kA + R"(","slot":1}},"second":{"kind":"split","direction":"down","ratio":0.5,)" +
              R"("first":{"kind":"pane","pane":{"id":")" + kB + R"(","slot":2}},)" +
              R"("second":{"kind":"pane","pane":{"id":")" + kC + R"(","slot":3}}}})");
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  std::string write(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // program is started.
    std::ofstream(path) << text;
    return path;
  }
  // Builds a path without creating anything, which is how missing.json can name a file that does
  // not exist.
  std::string file(const std::string& name) { return dir_ + "/" + name; }

  std::string dir_;
};

TEST_F(WindowgeomTest, TabPrintsContentPanesDividersAndRadius) {
  Result run = windowgeom("tab --size 900x600 " + file("three.json"));
  EXPECT_EQ(run.status, 0);
  // The content loses 8 points at the left, right and bottom. The 8-point divider leaves 884 - 8 =
  // 876 to share, 438 a side. The last two divider numbers are its ratio limits: 160 / 876 =
  // 0.1826 across, 80 / 584 = 0.1370 down.
  EXPECT_EQ(run.out, std::string("content 8 0 884 592\n") + "pane " + kA + " 8 0 438 592\n" + "pane " + kB +
                         " 454 0 438 292\n" + "pane " + kC + " 454 300 438 292\n" +
                         "divider [] right 446 0 8 592 0.182648401826484 0.817351598173516\n" +
                         "divider [1] down 454 292 438 8 0.136986301369863 0.863013698630137\n" + "radius 18\n");

  run = windowgeom("tab --size 900x600 --top-inset 8 --left-inset 0 --zoomed " + std::string(kB) + " " +
                   file("three.json"));
  EXPECT_EQ(run.status, 0);
  // A zoomed pane takes the whole content and no divider is printed. The width is 900 - 0 - 8 and
  // the height 600 - 8 - 8.
  EXPECT_EQ(run.out, std::string("content 0 8 892 584\npane ") + kB + " 0 8 892 584\nradius 18\n");
}

TEST_F(WindowgeomTest, RatioDropAndHandles) {
  // The drag starts on the divider, which covers x 446 to 454, and moves 152 points: (438 + 152) /
  // 876 = 0.6735.
  EXPECT_EQ(windowgeom("ratio --size 900x600 " + file("three.json") + " 448 100 600 100").out,
            "divider [] ratio 0.6735159817351598\n");
  // x 200 lies inside the left pane, so there is no divider to drag.
  EXPECT_EQ(windowgeom("ratio --size 900x600 " + file("three.json") + " 200 100 600 100").out, "none\n");
  // With A lifted out, B and C fill the width and C spans y 300 to 592. Its lower half, after an
  // 8-point gap, is (292 - 8) / 2 = 142 high and starts at 450.
  EXPECT_EQ(windowgeom("drop --size 900x600 " + file("three.json") + " " + kA + " 600 580").out,
            std::string("target ") + kC + " down 8 450 884 142\n");
  // Here C is only 92 high, so each half would get 42 points and the drop is refused.
  EXPECT_EQ(windowgeom("drop --size 900x200 " + file("three.json") + " " + kA + " 600 190").out, "none\n");
  EXPECT_EQ(windowgeom("handles 30 20").out,
            "handle 0 0 15 6\nhandle 0 0 6 10\nhandle 15 0 15 6\nhandle 24 0 6 10\n"
            "handle 0 14 15 6\nhandle 0 10 6 10\nhandle 15 14 15 6\nhandle 24 10 6 10\n");
}

TEST_F(WindowgeomTest, ContentPlacesTheStripOrTheSidebar) {
  EXPECT_EQ(windowgeom("content --size 900x600 --placement left").out,
            "strip hidden\nsidebar 0 0 220 600\ncontainer 221 0 679 600\n");
  // The container keeps 240 points, so the requested 300 shrinks to 500 - 2 - 240 = 258.
  EXPECT_EQ(windowgeom("content --size 500x300 --placement left --sidebar-width 300 --divider 2").out,
            "strip hidden\nsidebar 0 0 258 300\ncontainer 260 0 240 300\n");
  // The 52-point strip is taller than the window; the container height stops at 0 instead of going
  // to -12.
  EXPECT_EQ(windowgeom("content --size 900x40 --placement top --sidebar-width 300").out,
            "strip 0 0 900 52\nsidebar hidden\ncontainer 0 52 900 0\n");
  for (const char* args : {"content --size 900x600", "content --size 900x600 --placement Top",
                           "content --placement left", "content --size 900x600 --placement left --divider -1"})
    EXPECT_EQ(windowgeom(args).status, 2) << args;
}

TEST_F(WindowgeomTest, RefusesBadInput) {
  // Both panes carry the same id, which makes the tree invalid although its JSON is well formed.
  std::string dup = write("dup.json", std::string(R"({"kind":"split","direction":"right","ratio":0.5,)") +
                                          R"("first":{"kind":"pane","pane":{"id":")" + kA + R"(","slot":1}},)" +
                                          R"("second":{"kind":"pane","pane":{"id":")" + kA + R"(","slot":2}}})");
  std::string badRatio = write("ratio.json", std::string(R"({"kind":"split","direction":"right","ratio":1.5,)") +
                                                 R"("first":{"kind":"pane","pane":{"id":")" + kA + R"(","slot":1}},)" +
                                                 R"("second":{"kind":"pane","pane":{"id":")" + kB + R"(","slot":2}}})");
  std::string notJson = write("bad.json", "{");
  for (const std::string& args : {"tab --size 900x600 " + dup, "tab --size 900x600 " + badRatio,
                                  "tab --size 900x600 " + notJson, "tab --size 900x600 " + file("missing.json"),
                                  "tab --size 900x600 --zoomed " + std::string(kC) + " " + dup}) {
    Result run = windowgeom(args);
    EXPECT_EQ(run.status, 1) << args;
    // Nothing may reach standard output before the input is accepted.
    EXPECT_EQ(run.out, "") << args;
  }
  for (const std::string& args : {std::string("tab ") + file("three.json"), std::string("tab --size 9x ") + file("three.json"),
                                  std::string("ratio --size 900x600 ") + file("three.json") + " 1 2 3",
                                  std::string("handles 30"), std::string("nothing")}) {
    EXPECT_EQ(windowgeom(args).status, 2) << args;
  }
}

}  // namespace
