// However a program's output is cut into reads, the pane must end up the same.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "helper/screen/input_test_util.h"

namespace {

// Everything a pane shows and answers: rows with their renditions, cursor, modes, title and the
// replies.
std::string fingerprint(InputPane &pane) {
  std::string out;
  struct screen *s = pane.screen();
  struct grid *gd = s->grid;
  for (unsigned int y = 0; y < gd->hsize + gd->sy; y++) {
    struct grid_cell *last = nullptr;
    char *line = grid_string_cells(gd, 0, y, gd->sx, &last, GRID_STRING_CODES | GRID_STRING_ESCAPE, s);
    out += line;
    out += "|\n";
    free(line);
  }
  out += "cursor " + std::to_string(s->cx) + "," + std::to_string(s->cy);
  out += " mode " + std::to_string(s->mode);
  out += " title " + std::string(s->title != nullptr ? s->title : "");
  out += " replies " + pane.replies();
  return out;
}

// Sequences of every family, each complete.
const std::vector<std::string> sequences = {
    "plain text",
    "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
    "\r\n\t\b\007",
    "\0337\033[2;3H\0338",
    "\033(0lqk\033(B",
    "\033[1;4;38;5;100;48;2;1;2;3mX\033[m",
    "\033[4:3;58:2::1:2:3mY\033[0m",
    "\033[?1049h\033[?25l\033[?1049l\033[?25h",
    "\033[6n\033[c\033[>c\033[>q\033[?2026$p",
    "\033]2;a title\007",
    "\033]0;another\033\\",
    "\033]8;id=x;http://example\033\\link\033]8;;\033\\",
    "\033]4;1;?\007\033]10;#102030\007",
    "\033]133;A\007$ \033]133;C\007",
    "\033P$q q\033\\",
    "\033Pvesk;\033\033[1m\033\\",
    "\033_apc\033\\",
    "\033kname\033\\",
    "\033[3;1r\033[S\033[r",
    "\033[2J\033[H",
    "\033[5@\033[2P\033[3X\033[K",
    "ab\033[4b",
};

TEST(InputSplit, EveryTruncatedPrefixGivesTheSameResult) {
  for (const std::string &seq : sequences) {
    InputPane whole(20, 5);
    options_set_number(whole.pane()->options, "allow-rename", 1);
    whole.feed(seq);
    std::string expected = fingerprint(whole);
    for (size_t k = 1; k < seq.size(); k++) {
      InputPane split(20, 5);
      options_set_number(split.pane()->options, "allow-rename", 1);
      split.feed(seq.substr(0, k));
      split.feed(seq.substr(k));
      EXPECT_EQ(fingerprint(split), expected) << "split at " << k << " of " << seq.size();
    }
  }
}

TEST(InputSplit, RandomSlicesGiveTheSameScreenAndReplies) {
  std::string all;
  for (int i = 0; i < 6; i++) {
    for (const std::string &seq : sequences)
      all += seq + "\r\n";
  }
  InputPane whole(30, 6);
  whole.feed(all);
  std::string expected = fingerprint(whole);

  std::mt19937 rng(12345);
  for (int round = 0; round < 20; round++) {
    InputPane sliced(30, 6);
    size_t at = 0;
    while (at < all.size()) {
      size_t n = 1 + rng() % 17;
      sliced.feed(all.substr(at, n));
      at += n;
    }
    ASSERT_EQ(fingerprint(sliced), expected) << "round " << round;
  }
}

// Printable ASCII goes to the writer a run at a time; one byte per read gives runs of one.
TEST(InputSplit, AsciiRunsMatchOneCharacterAtATime) {
  std::string text;
  for (int i = 0; i < 300; i++)
    text += (char)(' ' + (i * 7) % 95);
  const std::string inputs[] = {
      text + "\r\n" + text,
      "\033[?7l" + text + "\r\n" + text,
      "\033[4h" + text + "\033[4l" + text,
      "\033(0" + text + "\033(B\t" + text,
      "\033[31;1m" + text + "\xc3" + text + "\033[m\033[5b",
      "\033[3;5r\033[4H" + text + text + text,
  };
  for (const std::string &input : inputs) {
    InputPane whole(23, 6);
    whole.feed(input);
    InputPane bytes(23, 6);
    for (char c : input)
      bytes.feed(std::string(1, c));
    EXPECT_EQ(fingerprint(bytes), fingerprint(whole)) << input.substr(0, 12);
  }
}

}  // namespace
