// The spritesheet developer tool as a program: one glyph's canvas dumped as hex, and the contact
// sheet of every sprite.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

std::string run(const std::string& args, int* status = nullptr) {
  const std::string cmd = std::string(SPRITESHEET_BINARY) + " " + args + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int st = pclose(p);
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

TEST(Spritesheet, DumpsTheUntrimmedCanvas) {
  // 4 × 8 cell: canvas 6 × 12, padding (1, 2); the light line on row 3 of the cell.
  int status = -1;
  EXPECT_EQ(run("--cell 4x8 --dump U+2500", &status),
            "canvas 6x12 padding 1,2 clip 0,0,0,0\n"
            "000000000000\n000000000000\n000000000000\n000000000000\n000000000000\n"
            "00ffffffff00\n"
            "000000000000\n000000000000\n000000000000\n000000000000\n000000000000\n"
            "000000000000\n");
  EXPECT_EQ(status, 0);
  // Metrics by name: a 2-pixel bar cursor, half of it left of the cell.
  const std::string bar = run("--cell 4x4 --metrics cursor_thickness=2 --dump 0x200009");
  EXPECT_EQ(bar,
            "canvas 6x6 padding 1,1 clip 0,0,0,0\n"
            "000000000000\nffff00000000\nffff00000000\nffff00000000\nffff00000000\n"
            "000000000000\n");
  // Clip margins raised by the glyph itself show up before trimming.
  EXPECT_EQ(run("--cell 4x4 --dump U+1FB68").substr(0, 36), "canvas 6x6 padding 1,1 clip 1,1,1,1\n");
}

TEST(Spritesheet, NoneAndErrors) {
  int status = -1;
  EXPECT_EQ(run("--cell 10x20 --dump U+0041", &status), "none\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(run("--cell 10x20 --dump 0x20000B", &status), "none\n");
  EXPECT_EQ(run("--cell 0x20 --dump U+2500", &status), "error.InvalidWidth\n");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(run("--cell 20000x20 --dump U+2500", &status), "error.OutOfMemory\n");
  EXPECT_EQ(status, 1);
  run("--cell 10x20 --metrics no_such_metric=1 --dump U+2500", &status);
  EXPECT_EQ(status, 2);
  run("--cell 10x20 --dump 2500", &status);
  EXPECT_EQ(status, 2);
}

TEST(Spritesheet, ContactSheetListsEveryTile) {
  char dir[] = "/tmp/spritesheet_test_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string png = std::string(dir) + "/sheet.png";
  int status = -1;
  const std::string out = run("--cell 8x16 " + png, &status);
  EXPECT_EQ(status, 0);
  size_t lines = 0;
  for (char c : out) lines += c == '\n';
  EXPECT_EQ(lines, 1096u);
  EXPECT_EQ(out.substr(0, 11), "U+2500 0 0\n");
  EXPECT_NE(out.find("\nU+2580 0 4\n"), std::string::npos);  // 128 box glyphs: four rows
  EXPECT_NE(out.find("\n0x20000A 7 34\n"), std::string::npos);
  std::ifstream f(png, std::ios::binary);
  char sig[8] = {};
  f.read(sig, 8);
  EXPECT_EQ(std::string(sig + 1, 3), "PNG");
  f.close();
  unlink(png.c_str());
  rmdir(dir);
}

}  // namespace
