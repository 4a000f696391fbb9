// However a program's output is cut into reads, the pane must end up the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "helper/screen/input_internal.h"
#include "helper/testing/input_test_util.h"
#include "helper/tty/tty.h"

namespace {

// Feeds the bytes from a block of their exact size, as a read into a buffer leaves them: a
// std::string has a terminator and often spare room after its bytes, where a read past the end
// goes unseen.
void feed_exact(InputPane &pane, const std::string &bytes) {
  std::vector<unsigned char> block(bytes.begin(), bytes.end());
  input_parse_buffer(pane.pane(), block.data(), block.size());
}

// Everything a pane shows and answers: rows with their renditions, cursor, modes, title and the
// replies.
std::string fingerprint(InputPane &pane) {
  std::string out;
  struct screen *s = pane.base_screen();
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
    "\033[3\r;4Hx\033[;H\033[2;;5H",
    "\033[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23;24;25;26;27;28mZ",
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
    // Odd rounds write every slice between one start and one stop, as one turn of a pane's read
    // loop does with the blocks it reads.
    bool one_writer = round % 2 == 1;
    InputPane sliced(30, 6);
    if (one_writer)
      input_parse_start(sliced.pane());
    size_t at = 0;
    while (at < all.size()) {
      size_t n = 1 + rng() % 17;
      std::string slice = all.substr(at, n);
      if (one_writer)
        input_parse_more(sliced.pane(), reinterpret_cast<const unsigned char *>(slice.data()),
                         slice.size());
      else
        sliced.feed(slice);
      at += n;
    }
    if (one_writer)
      input_parse_stop(sliced.pane());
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
      // Renditions that need extended cells, and plain text written back over them.
      "\033[38;2;1;2;3;48;5;4m" + text + "\033[4:3;58:5:9m\033[3;7H" + text +
          "\033]8;id=a;http://x\033\\" + text + "\033]8;;\033\\\033[m\033[2;5H" + text,
  };
  for (const std::string &input : inputs) {
    InputPane whole(23, 6);
    whole.feed(input);
    InputPane bytes(23, 6);
    bytes.feed_each_byte(input);
    EXPECT_EQ(fingerprint(bytes), fingerprint(whole)) << input.substr(0, 12);
  }
}

// Every cell of a line as a read gives it, flags included, and the line's sizes and text with
// codes: what capture, copy mode and a redraw can see of it.
std::string split_line_state(struct grid *gd, unsigned int y, struct screen *s) {
  const struct grid_line *gl = grid_peek_line(gd, y);
  std::string out = std::to_string(gl->flags & ~GRID_LINE_STORAGE) + " " +
                    std::to_string(gl->cellused) + " " + std::to_string(gl->cellsize) + " ";
  for (unsigned int x = 0; x < gl->cellsize; x++) {
    struct grid_cell gc;
    grid_get_cell(gd, x, y, &gc);
    out += std::to_string(gc.flags) + ",";
  }
  struct grid_cell *last = nullptr;
  char *text = grid_string_cells(gd, 0, y, gd->sx, &last,
                                 GRID_STRING_CODES | GRID_STRING_ESCAPE | GRID_STRING_ALL_CELLS, s);
  out += text;
  free(text);
  return out;
}

// Random output of a program, fed in random slices to a pane that keeps it in history, must
// leave every line exactly as a pane tall enough never to scroll keeps it on screen: the history
// is stored in a more compact form, and how reads are cut must not matter. Lines are built only
// with what acts on the cursor's line, so that both panes see the same lines, and each ends with
// the rendition reset, so that no new line takes a background colour.
TEST(InputSplit, HistoryInRandomSlicesMatchesAPaneThatNeverScrolled) {
  const std::vector<std::string> pieces = {
      "lorem ", "ipsum dolor ", "sit amet, ", "x", "\t", "\b", "\033[3D", "\033[2C",
      "\033[K", "\033[1K", "\033[2@", "\033[2P", "\033[3X", "\033[31m", "\033[1;44m",
      "\033[38;2;10;20;30m", "\033[4:3m", "\033[m", "\xe4\xb8\xad\xe6\x96\x87",
      "e\xcc\x81", "\xf0\x9f\x98\x80", "\033]8;;http://a\033\\link\033]8;;\033\\",
  };
  std::mt19937 rng(2024);
  std::string all;
  unsigned int lines = 0;
  for (; lines < 400; lines++) {
    // Mostly plain text, as most output is; now and then a long line that wraps.
    unsigned int n = rng() % 3 == 0 ? 1 + rng() % 12 : 0;
    if (rng() % 10 == 0)
      all += std::string(70 + rng() % 60, (char)('a' + rng() % 26));
    all += "plain line " + std::to_string(lines) + " ";
    for (unsigned int i = 0; i < n; i++)
      all += pieces[rng() % pieces.size()];
    all += "\033[m\r\n";
  }

  const unsigned int sx = 40;
  InputPane tall(sx, 4 * lines, 0);
  tall.feed(all);
  InputPane sliced(sx, 6, 10000);
  for (size_t at = 0; at < all.size();) {
    size_t n = 1 + rng() % 300;
    sliced.feed(all.substr(at, n));
    at += n;
  }

  struct grid *gs = sliced.base_screen()->grid, *gt = tall.base_screen()->grid;
  unsigned int total = gs->hsize + gs->sy, ascii = 0;
  ASSERT_GT(gs->hsize + 1, lines);
  for (unsigned int y = 0; y < total; y++) {
    ASSERT_EQ(split_line_state(gs, y, sliced.base_screen()),
              split_line_state(gt, y, tall.base_screen()))
        << "line " << y;
    if (grid_line_is_ascii(grid_get_line(gs, y)))
      ascii++;
  }
  // Both forms were compared: most history is plain, some is not.
  EXPECT_GT(ascii, gs->hsize / 2);
  EXPECT_LT(ascii, gs->hsize);
  EXPECT_EQ(sliced.base_screen()->cx, tall.base_screen()->cx);
}

// Characters of two or more bytes are decoded and written a run at a time when the whole of each
// is in the block; a block of one byte always takes the byte-at-a-time path. Mixed text, split at
// every position, must leave every cell, the cursor and what a repeat repeats as one byte at a
// time does: joining marks, ZWJ sequences, modifiers, flags, selectors and jamo to the cell
// before, wide characters at the right edge, broken and overlong bytes, and text written back
// over wide characters.
// Every cell of the screen and the history, the cursor, and what a repeat repeats.
std::string pane_state(InputPane &pane) {
  struct grid *gd = pane.base_screen()->grid;
  std::string out = fingerprint(pane);
  for (unsigned int y = 0; y < gd->hsize + gd->sy; y++)
    out += split_line_state(gd, y, pane.base_screen()) + "\n";
  return out;
}

// While it lives, the pane's changes are drawn (to nowhere) instead of only stored: the writer
// then takes its drawing paths, which queue, cut and flush around the cells it stores.
class DrawnToNowhere {
 public:
  explicit DrawnToNowhere(bool on) : on_(on) {
    if (on_)
      tty_write_set_sink([](tty_cmd_fn, struct tty_ctx *, void *) {}, nullptr);
  }
  ~DrawnToNowhere() {
    if (on_)
      tty_write_set_sink(nullptr, nullptr);
  }
  DrawnToNowhere(const DrawnToNowhere &) = delete;
  DrawnToNowhere &operator=(const DrawnToNowhere &) = delete;

 private:
  bool on_;
};

// How a text is fed to panes `sx` wide keeping `history` lines: whole, in slices of 1 to
// `slice` bytes drawn from `seed`, and, when it is at most `split_all` bytes, in two at every byte.
struct FeedWays {
  unsigned int sx, history;
  unsigned int seed;
  size_t slice, split_all;
};

// Every way of feeding `text`, drawn to a client and not, leaves the pane as one byte at a time does.
void expect_fed_any_way_as_one_byte_at_a_time(const std::string &text, const FeedWays &ways,
                                              const char *what) {
  for (bool drawn : {false, true}) {
    SCOPED_TRACE(std::string(what) + " " + std::to_string(ways.sx) + (drawn ? " drawn" : ""));
    DrawnToNowhere sink(drawn);
    InputPane bytes(ways.sx, 4, ways.history);
    bytes.feed_each_byte(text);
    const std::string expected = pane_state(bytes);
    InputPane whole(ways.sx, 4, ways.history);
    feed_exact(whole, text);
    ASSERT_EQ(pane_state(whole), expected);
    std::mt19937 rng(ways.seed);
    InputPane sliced(ways.sx, 4, ways.history);
    for (size_t at = 0; at < text.size();) {
      size_t n = 1 + rng() % ways.slice;
      feed_exact(sliced, text.substr(at, n));
      at += n;
    }
    ASSERT_EQ(pane_state(sliced), expected) << "in slices";
    if (text.size() > ways.split_all)
      continue;
    for (size_t k = 1; k < text.size(); k++) {
      InputPane split(ways.sx, 4, ways.history);
      feed_exact(split, text.substr(0, k));
      feed_exact(split, text.substr(k));
      ASSERT_EQ(pane_state(split), expected) << "split at " << k;
    }
  }
}

// A control sequence of numbers that lies whole in a read is cut into its parameters in one pass
// over its bytes, several digits at a time where eight bytes can be read: every length of number
// around those limits and the dispatch's own (the largest value, the most parameters, the
// longest text), missing parameters and what makes a sequence go the longer way must act as one
// byte at a time does, whether the sequence is at the end of the read or text follows it.
TEST(InputSplit, NumberSequencesInOneReadMatchOneByteAtATime) {
  auto many = [](unsigned int n, const char *each) {
    std::string out = "\033[";
    for (unsigned int i = 0; i < n; i++)
      out += std::string(i == 0 ? "" : ";") + each;
    return out + "m";
  };
  const std::string cases[] = {
      "\033[4;7H",
      "\033[0000004;0000007H",     // seven digits
      "\033[00000004;000000007H",  // eight and nine
      "\033[0000000004;3H",        // ten
      "\033[2147483647;2147483647H",
      "\033[2147483648;3H",        // past the largest value: dropped
      "\033[99999999999999999999;3H",
      "\033[;5H", "\033[5;H", "\033[;H", "\033[H", "\033[2;;5H",
      "\033[0;0H", "\033[1;0H", "\033[4;7;9H", "\033[99;99H", "\033[3H", "\033[5;3f",
      "\033[38;5;100;48;2;1;2;3;1m", "\033[38;2;256;2;3m", "\033[48;5m", "\033[m",
      "\033[38:5:100m", "\033[38;5:100m", "\033[?25l", "\033[>c", "\033[1 q", "\033[1\rH",
      many(23, "7") + "\033[33;4m" + many(23, "32"),
      many(24, "7"),  // too many: dropped
      many(16, "007"),  // sixty-three bytes: the longest text the dispatch takes
      "\033[0" + many(16, "007").substr(2),
      "\033[;m", "\033[0m", "\033[38;5;m", "\033[48;2;;2;3m",
  };
  auto state = [](InputPane &pane) {
    std::string out = fingerprint(pane) + " links";
    struct grid *gd = pane.base_screen()->grid;
    for (unsigned int y = 0; y < gd->sy; y++) {
      for (unsigned int x = 0; x < gd->sx; x++) {
        struct grid_cell gc;
        grid_get_cell(gd, x, gd->hsize + y, &gc);
        out += " " + std::to_string(gc.link);
      }
    }
    return out;
  };
  for (const std::string &seq : cases) {
    // The rendition is seen in the cells written after it, the cursor in where they go; a
    // rendition with no parameters ends the link, one with a missing parameter keeps it.
    const std::string before = "\033[31;44m\033]8;;http://a\033\\ab\033[2;3H";
    for (const std::string &after : {std::string(), std::string("xyz0123456789")}) {
      InputPane bytes(30, 6);
      bytes.feed_each_byte(before + seq + after);
      InputPane whole(30, 6);
      whole.feed(before);
      feed_exact(whole, seq + after);
      EXPECT_EQ(state(whole), state(bytes)) << seq.substr(1) << " + " << after.size();
      if (after.empty()) {
        whole.feed("xyz");
        bytes.feed("xyz");
        EXPECT_EQ(state(whole), state(bytes)) << seq.substr(1) << " then text";
      }
    }
  }
}

// Renditions of random numbers (every code the dispatch knows, the colour forms whole, cut short
// or out of range, missing parameters, numbers of four and five digits, now and then a colon
// form that goes the longer way) are set in one pass where the sequence lies whole in a read:
// read whole, and in slices that cut sequences anywhere, they must leave every cell's rendition
// as one byte at a time does.
TEST(InputSplit, RandomRenditionsMatchOneByteAtATime) {
  static const int codes[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   9,   21,  22,  23,  24,
                              25, 27, 28, 29, 30, 37, 39, 40, 47,  49,  53,  55,  59,  90,
                              97, 100, 107, 38, 48, 58, 38, 48, 58, 2, 5, 255, 256, 9999, 10000};
  std::mt19937 rng(77);
  std::string text;
  for (int i = 0; i < 500; i++) {
    text += "\033[";
    for (unsigned int j = 0, n = rng() % 10; j < n; j++) {
      if (j != 0)
        text += ';';
      unsigned int pick = rng() % 10;
      if (pick < 2)
        text += std::to_string(rng() % 300);
      else if (pick < 9)
        text += std::to_string(codes[rng() % std::size(codes)]);
    }
    if (rng() % 25 == 0)
      text += ":5:3";
    text += "m" + std::string(1 + rng() % 3, (char)('a' + rng() % 26));
    if (rng() % 10 == 0)
      text += "\r\n";
  }
  InputPane bytes(20, 5);
  bytes.feed_each_byte(text);
  const std::string expected = pane_state(bytes);
  InputPane whole(20, 5);
  feed_exact(whole, text);
  EXPECT_EQ(pane_state(whole), expected);
  InputPane sliced(20, 5);
  for (size_t at = 0; at < text.size();) {
    size_t n = 1 + rng() % 40;
    feed_exact(sliced, text.substr(at, n));
    at += n;
  }
  EXPECT_EQ(pane_state(sliced), expected);
}

TEST(InputSplit, Utf8RunsMatchOneByteAtATime) {
  const std::string text =
      "ab\xe4\xb8\xad\xe6\x96\x87x\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"  // CJK
      "e\xcc\x81" "a\xcc\x8a\xcc\xb1 \xcc\x81"                                     // joining marks
      "\xf0\x9f\x98\x80\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"                      // emoji, skin tone
      "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"  // ZWJ family
      "\xe2\x9d\xa4\xef\xb8\x8f\xf0\x9f\x87\xab\xf0\x9f\x87\xb7"            // selector, flag
      "\xe1\x84\x80\xe1\x85\xa1\xe1\x86\xa8\xe1\x85\xa1\xe3\x85\xa4"       // jamo, filler
      "\xf0\x9f\x91\xa8\xe2\x80\x8d\xe1\x84\x80"  // an initial after a joiner starts a cell
      "\xce\xb1\xce\xb2\xce\xb3\xc3\xa9\033[3b"                                 // repeat
      "\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87"  // wraps
      "\x80\xc0\xaf\xe0\x80\x80\xed\xa0\x80\xf4\x90\x80\x80\xff\xe4\xb8"  // broken
      "A\xe4\xc3\xa9\xe4\xb8\xad\033[5b\xe4\xb8\xad\x80\033[2b\r\n"
      "\033[1;38;2;1;2;3m\xe4\xb8\xad\xcc\x81\033[m\xe2\x80\x8d\xe2\x80\x8d"
      "\033[3D\xc3\xa9\xc3\xa9\033[1G\xe4\xb8\xad\033[2C\xe6\x96\x87\xe6\x96\x87\r\n"
      "\033[4h\xe4\xb8\xad\xc3\xa9\033[4l\033[?7l\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad"
      "\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6"
      "\x96\x87\033[?7h\r\n\033[?2026h\xe4\xb8\xad\xcc\x81\xe2\x80\x8d\033[?2026l";

  auto state = pane_state;
  // Unseen and drawn: a joined cell is stored once nothing more joins it, and drawn then too.
  for (bool drawn : {false, true}) {
    DrawnToNowhere sink(drawn);
    InputPane bytes(11, 4);
    bytes.feed_each_byte(text);
    const std::string expected = state(bytes);
    // Written somewhere: the cells must hold the text, not only agree.
    ASSERT_NE(expected.find("\xe4\xb8\xad"), std::string::npos);

    for (size_t k = 0; k < text.size(); k++) {
      InputPane split(11, 4);
      split.feed(text.substr(0, k));
      split.feed(text.substr(k));
      ASSERT_EQ(state(split), expected) << "split at " << k << (drawn ? ", drawn" : "");
    }
  }
}

// The decoder hands a run to the writer INPUT_UTF8_BATCH characters at a time, each stretch of
// ASCII in it marked with its length: a stretch that the end of a batch cuts in two, at every
// place, must leave the pane as one byte at a time does.
TEST(InputSplit, AsciiStretchesCutByTheEndOfABatchMatchOneByteAtATime) {
  for (unsigned int lead = 0; lead < 12; lead++) {
    std::string text;
    for (unsigned int i = 0; i < lead; i++)
      text += "\xc3\xa9";
    // Stretches of eleven characters, past the end of the first batch.
    for (unsigned int i = 0; i < INPUT_UTF8_BATCH / 11 + 2; i++)
      text += "abcdefghij\xe4\xb8\xad";
    InputPane bytes(50, 6);
    bytes.feed_each_byte(text);
    InputPane whole(50, 6);
    whole.feed(text);
    ASSERT_EQ(pane_state(whole), pane_state(bytes)) << "after " << lead;
  }
}

// The decoder hands the writer INPUT_UTF8_BATCH characters at a time, and where nothing is drawn
// the writer gathers them and puts each stretch of ASCII among them in at once: on a line longer
// than two batches, the end of a batch falls at every place of a stretch, and the next batch goes
// on from what the line holds. After the stretches: a mark that joins the last letter, a wide
// character, an emoji and a skin tone that pair and a tone after an emoji it does not pair with
// (the writer keeps the last answer), a flag and one indicator more, each in the default
// rendition and in one of extended cells. Unseen and drawn, whole and in slices, the pane must
// end up as one byte at a time leaves it.
TEST(InputSplit, AsciiStretchesOnLinesLongerThanABatchMatchOneByteAtATime) {
  const std::string after[] = {
      "",
      "\xcc\x81",                          // a mark joining the last letter
      "\xe4\xb8\xad",                      // wide
      "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd",  // an emoji and its skin tone, which pair
      "\xf0\x9f\x98\x80\xf0\x9f\x8f\xbd",  // a tone after an emoji it does not pair with
      "\xf0\x9f\x87\xab\xf0\x9f\x87\xb7\xf0\x9f\x87\xab",  // a flag and one indicator more
  };
  const std::string renditions[] = {"", "\033[38;2;1;2;3m"};
  // Enough stretches of 31 characters for more than two batches, on a line that holds them.
  constexpr unsigned int kStretches = 2 * INPUT_UTF8_BATCH / 31 + 2;
  constexpr unsigned int kWidth = 31 * kStretches + 40;
  std::string text;
  for (const std::string &rendition : renditions) {
    for (unsigned int lead = 0; lead < 31; lead++) {
      for (const std::string &tail : after) {
        text += rendition;
        // lead narrow characters, then stretches of 30 letters each followed by one character
        // of two bytes: the last character of the first and second batches falls at every
        // place of a stretch.
        for (unsigned int i = 0; i < lead; i++)
          text += "\xce\xb1";
        for (unsigned int i = 0; i < kStretches; i++)
          text += "abcdefghijklmnopqrstuvwxyz0123" +
                  std::string(i == kStretches - 1 ? tail : "\xc3\xa9");
        text += "\033[m\r\n";
      }
    }
  }
  for (bool drawn : {false, true}) {
    DrawnToNowhere sink(drawn);
    InputPane bytes(kWidth, 4, 1000);
    bytes.feed_each_byte(text);
    const std::string expected = pane_state(bytes);
    ASSERT_NE(expected.find("0123\xc3\xa9"), std::string::npos);
    InputPane whole(kWidth, 4, 1000);
    feed_exact(whole, text);
    ASSERT_EQ(pane_state(whole), expected) << (drawn ? "drawn" : "unseen");
    std::mt19937 rng(7);
    InputPane sliced(kWidth, 4, 1000);
    for (size_t at = 0; at < text.size();) {
      size_t n = 1 + rng() % 700;
      feed_exact(sliced, text.substr(at, n));
      at += n;
    }
    ASSERT_EQ(pane_state(sliced), expected) << (drawn ? "drawn" : "unseen");
  }
}

// Random characters from every range the decoder tells apart (two, three and four bytes, each
// at its edges, the ideographic and emoji planes, planes past the table of widths, surrogates,
// overlong and cut forms, stray continuation bytes, a continuation byte swapped for a lead byte
// or for ASCII), among ASCII letters and words of every length, line controls, cursor moves back
// over what was written, the line-drawing character set, autowrap turned off and on, renditions
// and links, and the characters that join the cell before them (marks, ZWJ, selectors, skin
// tones, flags): written a run at a time they must leave the pane as one byte at a time does,
// unseen and drawn.
TEST(InputSplit, RandomUtf8RunsMatchOneByteAtATime) {
  static const uint32_t ranges[][2] = {
      {0x80, 0x7ff},       {0x800, 0xfff},     {0x300, 0x36f},     {0x1100, 0x11ff},
      {0x3000, 0x9fff},    {0xac00, 0xd7a3},   {0xd7ff, 0xe000},   {0xfe00, 0xfe0f},
      {0xff00, 0xffff},    {0x10000, 0x1ffff}, {0x1f1e6, 0x1f1ff}, {0x1f300, 0x1faff},
      {0x20000, 0x2ffff},  {0x2fff0, 0x30010}, {0x30000, 0x3ffff}, {0xe0000, 0x10ffff},
  };
  std::mt19937 rng(31);
  auto put = [](std::string &out, uint32_t c, unsigned int size) {
    static const unsigned char lead[] = {0, 0, 0xc0, 0xe0, 0xf0};
    out += (char)(lead[size] | (c >> (6 * (size - 1))));
    for (unsigned int i = size - 1; i > 0; i--)
      out += (char)(0x80 | ((c >> (6 * (i - 1))) & 0x3f));
  };
  for (unsigned int round = 0; round < 6; round++) {
    std::string text;
    for (int i = 0; i < 600; i++) {
      unsigned int pick = rng() % 24;
      if (pick < 12) {
        const uint32_t *r = ranges[rng() % std::size(ranges)];
        uint32_t c = r[0] + rng() % (r[1] - r[0] + 1);
        put(text, c, c < 0x800 ? 2 : c < 0x10000 ? 3 : 4);
      } else if (pick == 12) {
        put(text, rng() % 0x800, 3);  // overlong
      } else if (pick == 13) {
        put(text, 0x110000 + rng() % 0x1000, 4);  // past the last code point
      } else if (pick == 14) {
        std::string c;
        put(c, 0x4e00 + rng() % 0x100, 3);
        text += c.substr(0, 1 + rng() % 2);  // cut short
      } else if (pick == 15) {
        text += (char)(0x80 + rng() % 0x80);  // a byte with the top bit set, alone
      } else if (pick == 16) {
        text += "\r\n";
      } else if (pick == 17) {
        // A character whole, so that its width is known, then again with a continuation byte
        // turned into a lead byte with the same low bits (which decodes to the same code point
        // if taken as a continuation byte), or into ASCII.
        std::string c;
        if (rng() % 2 == 0)
          put(c, 0x4e00 + rng() % 0x10, 3);
        else
          put(c, 0x1f600 + rng() % 0x10, 4);
        text += c;
        size_t at = 1 + rng() % (c.size() - 1);
        c[at] = rng() % 3 != 0 ? (char)(c[at] | 0x40) : (char)('a' + rng() % 26);
        text += c;
      } else if (pick == 18) {
        static const char *const joining[] = {
            "\xcc\x81", "\xe2\x80\x8d", "\xef\xb8\x8f", "\xf0\x9f\x8f\xbd",
            "\xf0\x9f\x87\xab", "\xf0\x9f\x91\x8d", "\xf0\x9f\x91\xa8",
        };
        text += joining[rng() % std::size(joining)];
      } else if (pick == 19) {
        // Renditions the cells and the padding of wide characters take: a background that a
        // compact entry holds, one that only an extended entry holds, a link.
        static const char *const renditions[] = {
            "\033[m", "\033[44m", "\033[48;5;200m", "\033[48;2;1;2;3m", "\033[38;2;9;8;7m",
            "\033]8;;http://a\033\\", "\033]8;;\033\\",
        };
        text += renditions[rng() % std::size(renditions)];
      } else if (pick == 20) {
        text += "\033[" + std::to_string(1 + rng() % 14) + "G";
      } else if (pick == 21) {
        static const char *const sets[] = {"\033(0", "\033(B", "\033)0", "\016", "\017"};
        text += sets[rng() % std::size(sets)];
      } else if (pick == 22) {
        for (unsigned int n = 1 + rng() % 40; n > 0; n--)
          text += (char)(0x20 + rng() % 95);
      } else if (pick == 23) {
        text += rng() % 2 == 0 ? "\033[?7l" : "\033[?7h";
      } else {
        text += (char)('a' + rng() % 26);
      }
    }
    for (bool drawn : {false, true}) {
      DrawnToNowhere sink(drawn);
      InputPane bytes(13, 5);
      bytes.feed_each_byte(text);
      InputPane whole(13, 5);
      whole.feed(text);
      ASSERT_EQ(pane_state(whole), pane_state(bytes))
          << "round " << round << (drawn ? ", drawn" : "");
    }
  }
}

// While it lives, characters take the widths given, in the form of the option's items, then
// those of the built-in table again. The server's options are those the panes share, so a pane
// is kept for as long.
class WidthsFromOption {
 public:
  explicit WidthsFromOption(std::initializer_list<const char *> items) {
    struct options_entry *o = options_get(global_options, "codepoint-widths");
    unsigned int key = 0;
    for (const char *item : items) {
      char *cause = nullptr;
      if (options_array_set(o, std::to_string(key++).c_str(), item, 0, &cause) != 0)
        ADD_FAILURE() << item << ": " << cause;
    }
    utf8_update_width_cache();
  }
  ~WidthsFromOption() {
    options_array_clear(options_get(global_options, "codepoint-widths"));
    utf8_update_width_cache();
  }
  WidthsFromOption(const WidthsFromOption &) = delete;
  WidthsFromOption &operator=(const WidthsFromOption &) = delete;

 private:
  InputPane keep_{1, 1};  // made before the widths are set, gone after they are undone
};

// Characters that join nothing and pair with nothing (CJK, Greek, most emoji) are stored a
// stretch at a time once the cell before them is known to be one they cannot join. Stretches of
// narrow and wide ones of two, three and four bytes, started at every column so that they wrap
// there (a wide character at the last column goes whole to the next line; a pane of one column
// takes none), ended by each thing that joins or may join (a ZWJ, a selector, a mark, a skin
// tone, a flag, jamo, the filler) and started again after the cell those joined, over lines that
// hold wide characters past the cursor (reached after ASCII written over them and by a wrap), in
// renditions of RGB colour and links, and cut by the reads at every byte, must leave the pane as
// one byte at a time does; so must marks that have no cell to join. The joining characters
// are tried again with widths of one column from the option, as they are told apart by their
// bytes, not by their width.
TEST(InputSplit, PlainStretchesMatchOneByteAtATime) {
  const std::string stretches[] = {
      "\xe4\xb8\xad\xe6\x96\x87\xe6\x97\xa5\xe6\x9c\xac",      // wide, three bytes
      "\xce\xb1\xce\xb2\xc3\xa9\xe2\x9d\xa4\xce\xb3",          // narrow, two and three
      "\xf0\x9f\x98\x80\xf0\x9f\x91\x8d\xf0\x9f\x91\xa8",      // wide, four bytes
      "\xce\xb1\xe4\xb8\xad\xf0\x9f\x98\x80\xce\xb2\xe6\x96\x87",  // mixed
  };
  const std::string enders[] = {
      "",
      "\xe2\x80\x8d\xf0\x9f\x91\xa9",      // ZWJ, then what joins through it
      "\xef\xb8\x8f",                      // selector
      "\xcc\x81\xe4\xb8\xad",              // mark, then a plain character after the joined cell
      "\xf0\x9f\x8f\xbd",                  // skin tone
      "\xf0\x9f\x87\xab\xf0\x9f\x87\xb7",  // flag
      "\xe1\x84\x80\xe1\x85\xa1\xe1\x86\xa8\xed\x9e\xb0",  // jamo: initial, medials, final
      "\xe1\x85\xa1\xce\xb1\xed\x9e\xb0\xea\xa5\xa0",  // medials alone, an initial led by EA
      "\xe3\x85\xa4",                      // filler
      "ab\xce\xb1",                        // ASCII, then plain again
  };
  const std::string renditions[] = {"", "\033[38;2;1;2;3;48;2;4;5;6m",
                                    "\033[44m\033]8;;http://a\033\\"};
  const std::string reset = "\033[m\033]8;;\033\\";
  auto check = [](unsigned int sx, const std::string &text, const char *what) {
    expect_fed_any_way_as_one_byte_at_a_time(text, {sx, 1000, 5, 23, 0}, what);
  };
  const std::string wide = "\xe4\xb8\xad\xe6\x96\x87\xe6\x97\xa5";
  std::string text, joins;
  for (const std::string &rendition : renditions) {
    for (const std::string &stretch : stretches) {
      for (const std::string &ender : enders) {
        for (unsigned int column = 1; column <= 7; column++) {
          text += rendition + "\033[" + std::to_string(column) + "G" + stretch + ender + stretch +
                  reset + "\r\n";
        }
        // Marks and a ZWJ with the cursor on the right half of a wide character join nothing.
        text += wide + "\033[2G\xcc\x81\xcc\x81\xe2\x80\x8d\r\n";
        text += wide + "\033[2Gab" + rendition + stretch + ender + reset + "\r\n\r\n" + wide +
                "\033[A\033[6Gx" + rendition + stretch + ender + reset + "\r\n\r\nabcdefg\033[1G" +
                stretch + "\r\n";
        if (rendition.empty())
          joins += "\033[2G" + stretch + ender + stretch + "\r\n";
      }
    }
  }
  for (unsigned int sx : {7u, 1u})
    check(sx, text, "");

  WidthsFromOption widths({"U+200D=1", "U+FE0F=1", "U+3164=1", "U+1160-U+11FF=1", "U+D7B0=1"});
  check(7, joins, "joining characters one column wide");
}

// A character of four bytes takes a place in the table of long characters when it is stored, so
// the last of a stretch waits for what may join it: a ZWJ sequence after a stretch adds only the
// sequence, not its first character alone.
TEST(InputSplit, PlainStretchLeavesItsLastCharacterOutOfTheTableUntilStored) {
  // CJK of the second plane, four bytes and wide, seldom written anywhere else.
  const std::string first = "\xf0\xaa\x9b\x81", second = "\xf0\xaa\x9b\x82";
  InputPane pane(40, 3);
  const unsigned int before = utf8_table_size();
  pane.feed("\xce\xb1\xce\xb2" + first + "\xe2\x80\x8d" + second);
  const unsigned int after = utf8_table_size();
  for (unsigned int index = before; index < after; index++) {
    struct utf8_data added;
    utf8_to_data(4u << 24 | 3u << 29 | index, &added);
    EXPECT_NE(std::string(reinterpret_cast<char *>(added.data), added.size), first);
  }
  EXPECT_EQ(pane.cell(2, 0).data.size, 11);
}

// What a reader sees of a pane: its rows, cursor and replies, and each line's flags and the
// flags of its used cells, padding included. How far a line's storage was grown is left out: a
// run grows it in one step and single characters in several.
std::string cells_state(InputPane &pane) {
  struct grid *gd = pane.base_screen()->grid;
  std::string out = fingerprint(pane);
  for (unsigned int y = 0; y < gd->hsize + gd->sy; y++) {
    const struct grid_line *gl = grid_peek_line(gd, y);
    out += "\n" + std::to_string(gl->flags & ~GRID_LINE_STORAGE) + " " +
           std::to_string(gl->cellused) + ":";
    for (unsigned int x = 0; x < gl->cellused; x++) {
      struct grid_cell gc;
      grid_get_cell(gd, x, y, &gc);
      out += " " + std::to_string(gc.flags);
    }
  }
  return out;
}

// Printable ASCII is found eight bytes at a time: a byte just outside the printable range (a
// control, DEL, a byte with the top bit set) at every place in and past the first eight, and a
// run ending the read with fewer than eight bytes left, must end the run where one byte at a time
// ends it.
TEST(InputSplit, AsciiRunsEndWhereOneByteAtATimeEndsThem) {
  const char edges[] = {'\x00', '\x08', '\x1b', '\x1f', '\x7f', '\x80', '\xa0', '\xc3', '\xff'};
  for (char edge : edges) {
    for (size_t before = 0; before <= 17; before++) {
      std::string text;
      for (size_t i = 0; i < before; i++)
        text += (char)(i % 2 == 0 ? ' ' + i : '~' - i);  // the range's ends among the rest
      text += edge;
      text += "[2;3Hab";
      InputPane bytes(30, 4);
      bytes.feed_each_byte(text);
      InputPane whole(30, 4);
      whole.feed(text);
      ASSERT_EQ(cells_state(whole), cells_state(bytes))
          << "byte " << (int)(unsigned char)edge << " after " << before;
    }
  }
}

// The body of an OSC, APC or name string is collected up to the next control, found eight bytes
// at a time, and an OSC that lies whole in a read is handled at once: a control (the
// terminators, a control the string ignores, one that abandons it) at every place in and past
// the first eight bytes, among the bytes either side of the printable range, must end the run
// where one byte at a time ends it, and leave the parser as it does (a repeat after a string
// repeats nothing).
TEST(InputSplit, StringRunsEndWhereOneByteAtATimeEndsThem) {
  const std::string introducers[] = {"\033]2;", "\033]8;;", "\033_", "\033k"};
  const std::string controls[] = {"\007", "\033\\", "\n", "\x18", "\x1f", "\x1a"};
  const char body[] = {' ', '~', '\x7f', '\x80', '\x9f', '\xa0', '\xff', 'a', ';', ':'};
  for (const std::string &intro : introducers) {
    for (const std::string &control : controls) {
      for (size_t before = 0; before <= 17; before++) {
        std::string text = intro;
        for (size_t i = 0; i < before; i++)
          text += body[(i * 3 + before) % sizeof body];
        text += control + "tail\033\\after\033]0;t\007\033[2b";
        InputPane bytes(30, 4);
        options_set_number(bytes.pane()->options, "allow-rename", 1);
        bytes.feed_each_byte(text);
        InputPane whole(30, 4);
        options_set_number(whole.pane()->options, "allow-rename", 1);
        feed_exact(whole, text);
        auto state = [](InputPane &pane) {
          struct window *w = pane.pane()->window;
          return cells_state(pane) + " name " + (w->name != nullptr ? w->name : "") + " link " +
                 std::to_string(pane.cell(0, 0).link);
        };
        ASSERT_EQ(state(whole), state(bytes))
            << intro.substr(1) << " control " << (int)(unsigned char)control[0] << " after "
            << before;
      }
    }
  }
}

// In a pane no client sees, a run of ASCII is stored as it arrives instead of being collected
// until the next sequence. Runs starting and ending on wide characters, on their padding, just
// past them, and wrapping at the right edge, must leave the cells and the cursor as one byte at a
// time does, unseen and drawn, and inside a synchronized update.
TEST(InputSplit, AsciiRunsOverWideCharactersMatchOneByteAtATime) {
  const std::string wide = "\xe4\xb8\xad\xe6\x96\x87\xf0\x9f\x98\x80\xe4\xb8\xad\xe6\x96\x87";
  const std::string runs[] = {"a", "bc", "def", "ghijklm", "nopqrstuvwx"};
  for (bool drawn : {false, true}) {
    DrawnToNowhere sink(drawn);
    for (const char *sync : {"", "\033[?2026h"}) {
      for (unsigned int column = 1; column <= 13; column++) {
        for (const std::string &run : runs) {
          const std::string text = std::string(sync) + "\033[1;3H" + wide + "\033[1;" +
                                   std::to_string(column) + "H" + run + run + "\033[2;1H" + run;
          InputPane bytes(13, 4);
          bytes.feed_each_byte(text);
          InputPane whole(13, 4);
          whole.feed(text);
          ASSERT_EQ(cells_state(whole), cells_state(bytes))
              << "column " << column << " run " << run << (drawn ? ", drawn" : "")
              << (*sync != '\0' ? ", synchronized" : "");
        }
      }
    }
  }
}

// The fault: a space written over an erased cell of a history line brought back on screen was
// taken as unchanged, so the cell stayed erased where a line that never left the screen holds
// a written space. A taller pane brings the newest history back; the same writes follow, with
// autowrap off so that each character takes the one-cell path that checks for no change.
TEST(InputSplit, WritesOnAHistoryLineBroughtBackMatchALineThatStayed) {
  const std::string line = "abcdefg\r\033[2C\033[2X";
  const std::vector<std::string> writes = {" ", "   ", "c", "\033[1m \033[m", "e"};
  for (const std::string &write : writes) {
    InputPane back(12, 2, 100);
    back.feed(line + "\r\n\n");
    ASSERT_EQ(back.base_screen()->grid->hsize, 1u);
    ASSERT_TRUE(grid_line_is_ascii(grid_get_line(back.base_screen()->grid, 0)));
    screen_resize(back.base_screen(), 12, 3, 1);
    ASSERT_EQ(back.base_screen()->grid->hsize, 0u);
    InputPane stayed(12, 3, 100);
    stayed.feed(line);
    for (InputPane *pane : {&back, &stayed})
      pane->feed("\033[?7l\033[1;3H" + write);
    EXPECT_EQ(split_line_state(back.base_screen()->grid, 0, back.base_screen()),
              split_line_state(stayed.base_screen()->grid, 0, stayed.base_screen()))
        << "writing \"" << write << "\"";
  }
}

// A selector that widens the last character of a run grows the line for its padding. A line
// kept from a narrower pane has exactly that pane's width of cells, so a character written in
// its last cell grows nothing and the padding must: runs ending on a selector at the end of such
// a line, before it and past it, after a wide and a narrow character, must leave the line as one
// byte at a time does.
TEST(InputSplit, SelectorsWideningOnALineFromANarrowerPaneMatchOneByteAtATime) {
  const std::string used = "abcdefghij";
  for (const char *base : {"\xe2\x9d\xa4", "#", "\xe4\xb8\xad"}) {
    for (unsigned int column = 7; column <= used.size() + 2; column++) {
      const std::string write = "\033[1;" + std::to_string(column) + "H\xce\xb1" + base +
                                "\xef\xb8\x8f\xcc\x81z";
      std::string states[2];
      for (bool bytes : {false, true}) {
        InputPane pane(used.size(), 3);
        pane.feed(used);
        screen_resize(pane.base_screen(), 16, 3, 0);
        ASSERT_EQ(grid_peek_line(pane.base_screen()->grid, 0)->cellsize, used.size());
        if (bytes) {
          pane.feed_each_byte(write);
        } else {
          pane.feed(write);
        }
        states[bytes] = split_line_state(pane.base_screen()->grid, 0, pane.base_screen());
      }
      EXPECT_EQ(states[0], states[1]) << "column " << column << " base " << base;
    }
  }
}

// The decoder finds ASCII and the other characters of a run in one table of characters seen, and
// the writer puts a letter after any cell into the stretch it is gathering. A letter after every
// kind of cell (one a ZWJ ends, one a selector widened, a mark joined after a wrap, a wide
// character at the margin, a jamo, a replacement), stretches of letters either side of the most
// a run takes in a row, at every place of the decoder's batches (which hand a stretch on whole
// and take a long one back), bytes that are in no character of the table (NUL, DEL, controls,
// 0xff, a lone continuation byte) next to letters, a replacement ending a batch, more distinct
// characters than the table holds, and a long line without a newline must leave the pane, and
// what a repeat repeats, as one byte at a time does: whole, in random slices (invalid UTF-8 then
// cut across reads) and cut in two at every byte, unseen and drawn.
// What a repeat repeats is the last good character only while nothing broken came after it,
// wherever the broken byte falls in the decoder's batches (last of a full one, first of the
// next) and in the block. Checked against what the pane must show, as the way one byte at a time
// shares the decoder and so cannot tell.
TEST(InputSplit, RepeatAfterABrokenCharacterRepeatsNothing) {
  const std::string alpha = "\xce\xb1", replacement = "\xef\xbf\xbd";
  constexpr size_t kBatch = INPUT_UTF8_BATCH;
  for (size_t lead : {size_t{0}, size_t{1}, size_t{5}, kBatch - 2, kBatch - 1, kBatch, kBatch + 1,
                      kBatch + 72}) {
    for (const char *broken : {"\xff", "\x80"}) {
      std::string letters;
      for (size_t i = 0; i < lead; i++)
        letters += alpha;
      // The repeat after the broken byte repeats nothing; one after a good character that
      // follows it repeats that character.
      const struct {
        std::string text, shown;
      } cases[] = {
          {letters + broken + "\033[3b|", letters + replacement + "|"},
          {letters + broken + alpha + "\033[2b|",
           letters + replacement + alpha + alpha + alpha + "|"},
      };
      for (const auto &c : cases) {
        for (bool exact : {false, true}) {
          InputPane pane(kBatch + 80, 2);
          if (exact)
            feed_exact(pane, c.text);
          else
            pane.feed(c.text);
          const std::string row = pane.row(0);
          EXPECT_EQ(row.substr(0, row.find_last_not_of(' ') + 1), c.shown)
              << "lead " << lead << " broken " << (unsigned int)(unsigned char)broken[0]
              << (exact ? " exact block" : "");
        }
      }
    }
  }
}

TEST(InputSplit, LettersAmongOtherCharactersMatchOneByteAtATime) {
  const std::string letters(40, 'q');
  const struct {
    const char *what;
    std::string text;
  } cases[] = {
      {"after a ZWJ", "\xf0\x9f\x91\xa8\xe2\x80\x8d" "a\xf0\x9f\x91\xa8\xe2\x80\x8d" "bc\xce\xb1"},
      {"after a selector", "\xe2\x9d\xa4\xef\xb8\x8f" "a\xe2\x9d\xa4\xef\xb8\x8f\xcc\x81" "b"},
      {"after a skin tone", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd" "a\xf0\x9f\x8f\xbd" "b"},
      {"a mark after a wrap", "abcdefg\xcc\x81h\xcc\x81ij\xce\xb1\xcc\x81k"},
      {"wide at the margin", "abcdef\xe4\xb8\xad" "a\xe4\xb8\xad\xe4\xb8\xad" "b\xe4\xb8\xad"},
      {"after jamo", "\xe1\x84\x80" "a\xe1\x84\x80\xe1\x85\xa1" "b\xe3\x85\xa4" "c"},
      {"after a replacement", "\xe4\xb8" "a\x80" "b\xc3\xa9\xff" "c\xed\xa0\x80" "d"},
      {"bytes in no character",
       std::string("\xce\xb1\0" "a\xce\xb1" "b\0" "c\xc3\xa9\x7f" "d\x01\xce\xb1", 16) +
           "\x1b[2De\xff" "f\x80\xce\xb1\x08" "g"},
      {"stretches of 31 to 33", "\xce\xb1" + letters.substr(0, 31) + "\xce\xb1" +
                                    letters.substr(0, 32) + "\xce\xb1" + letters.substr(0, 33) +
                                    "\xcc\x81\xce\xb1" + letters + "\xe4\xb8\xad"},
  };
  auto check = [](const std::string &text, unsigned int sx, const char *what) {
    expect_fed_any_way_as_one_byte_at_a_time(text, {sx, 200, 11, 37, 400}, what);
  };
  for (const auto &c : cases) {
    for (unsigned int sx : {7u, 80u})
      check(c.text + "\r\n" + c.text + "\033[2b", sx, c.what);
  }

  // Stretches of letters either side of the length that is measured and of the most a run takes,
  // after a character, a replacement or a replacement and a letter, at every place of the
  // decoder's batches, each line ending in a repeat of what came last.
  std::string stretches;
  for (const char *before : {"\xce\xb1", "\xff", "\xe4\xb8\xad\x80" "a"}) {
    for (unsigned int lead = 0; lead < 40; lead++) {
      for (unsigned int i = 0; i < lead; i++)
        stretches += "\xce\xb1";
      for (unsigned int len : {3u, 4u, 5u, 8u, 31u, 32u, 33u, 40u})
        stretches += before + letters.substr(0, len) + "\xce\xb1" + before + letters.substr(0, len);
      stretches += "\033[2b\r\n";
    }
  }
  // A replacement last in a full batch and last in the run: a repeat then repeats nothing.
  for (unsigned int lead = INPUT_UTF8_BATCH - 8; lead < INPUT_UTF8_BATCH + 8; lead++) {
    for (unsigned int i = 0; i < lead; i++)
      stretches += i % 2 == 0 ? "\xce\xb1" : "\xe4\xb8\xad";
    stretches += "\xff\033[2b\r\n";
  }
  check(stretches, 80, "stretches at every place of a batch");

  // More distinct characters than the table of those seen holds (1024), each between letters, on
  // one line of 70 kB: characters and letters take each other's places in it over and over.
  std::string many;
  for (uint32_t cp = 0x4e00; cp < 0x4e00 + 5000; cp++) {
    many += (char)('a' + cp % 26);
    many += (char)(0xe0 | cp >> 12);
    many += (char)(0x80 | (cp >> 6 & 0x3f));
    many += (char)(0x80 | (cp & 0x3f));
    many += cp % 3 == 0 ? "bc" : cp % 3 == 1 ? "\xcc\x81" : "\xce\xb1";
  }
  for (int i = 0; i < 4; i++)
    many += many.substr(0, 10000);
  check(many, 80, "a long line of many characters");
}

// The decoder dispatches a carriage return or line feed between two lines of text itself and
// goes on with the run after it. In a scroll region and out of it, in origin mode, with the
// newline mode set, after a line filled to the margin, alone, doubled and on blank lines, with a
// repeat after it, next to a rendition or character set that changes how the run is made, and
// where the run's batch ends just before or after it: unseen and drawn, whole and cut in two at
// every byte, the pane must end up as one byte at a time leaves it.
TEST(InputSplit, LineEndsInsideAUtf8RunMatchOneByteAtATime) {
  const std::string line = "\xce\xb1\xe4\xb8\xad" "ab\xc3\xa9";  // five columns
  std::string batch;  // a line of INPUT_UTF8_BATCH characters, one less and one more
  for (unsigned int i = 0; i < INPUT_UTF8_BATCH - 1; i++)
    batch += "\xce\xb1";
  const struct {
    const char *name;
    std::string text;
  } cases[] = {
      {"CR LF", line + "\r\n" + line + "\r\n" + line + "\r\n" + line + "\r\n" + line + "\r\n" +
                    line + "\r\n" + line},
      {"lone LF and CR", line + "\n" + line + "\r" + "\xe4\xb8\xad\n\n\xce\xb1\r\r\n" + line},
      {"blank lines", line + "\r\n\r\n\r\n" + line + "\r\n\r\n"},
      {"scroll region", "\033[2;4r\033[3;1H" + line + "\r\n" + line + "\r\n" + line + "\r\n" +
                            line + "\r\n" + line + "\033[r"},
      {"origin mode", "\033[2;3r\033[?6h" + line + "\r\n" + line + "\r\n" + line + "\r\n" +
                          line + "\033[?6l\033[r"},
      {"newline mode", "\033[20h" + line + "\n" + line + "\n\n" + line + "\r\n" + line +
                           "\033[20l\n" + line},
      {"at the margin", line + line + "\xc3\xa9\xc3\xa9\xc3\xa9\r\n" + line + line +
                            "\xe4\xb8\xad\r\n\xce\xb1\033[?7l" + line + line + line + "\r\n" +
                            line + "\033[?7h"},
      {"repeat", line + "\r\n\033[2b" + line + "\n\033[3b\xe4\xb8\x80\xff\r\n\033[b"},
      {"rendition and sets", line + "\r\n\033[1;48;2;1;2;3m" + line + "\r\n\033(0" + line +
                                 "lqk\r\n\033(B" + line + "\016\r\n" + line + "\017\r\n" + line},
      {"broken before", line + "\xe4\xb8\r\n" + line + "\xff\n\x80\r\n" + line},
      {"ASCII after", line + "\r\nab\xce\xb1\r\n" + std::string(40, 'x') + "\r\n" + line + "\r\n" +
                          "abcd" + line},
      {"batch edge", batch + "\r\n" + line + "\r\n" + batch + "\xce\xb1\r\n" + line + batch +
                         "\xce\xb1\xce\xb1\n" + line + batch + "ab\r\n" + line},
  };
  for (const auto &c : cases) {
    for (bool drawn : {false, true}) {
      DrawnToNowhere sink(drawn);
      InputPane bytes(13, 5);
      bytes.feed_each_byte(c.text);
      const std::string expected = pane_state(bytes);
      ASSERT_NE(expected.find("\xce\xb1"), std::string::npos) << c.name;
      InputPane whole(13, 5);
      feed_exact(whole, c.text);
      ASSERT_EQ(pane_state(whole), expected) << c.name << (drawn ? ", drawn" : "");
      if (c.text.size() > 400)
        continue;
      for (size_t k = 1; k < c.text.size(); k++) {
        InputPane split(13, 5);
        feed_exact(split, c.text.substr(0, k));
        feed_exact(split, c.text.substr(k));
        ASSERT_EQ(pane_state(split), expected)
            << c.name << ", split at " << k << (drawn ? ", drawn" : "");
      }
    }
  }
}

// A pile of marks of two bytes joins the cell before it in one loop that stops where the cell has
// no room for another mark, and the marks past that are dropped in another. Cells led by one to
// four bytes (narrow and wide), filled to one mark short of the longest cell, to it and past it;
// piles broken by a mark of three bytes, a narrow character of two bytes, a rendition or a
// selection; marks first on a line, after a wide character, at the last column and after a wrap,
// with wrapping off, in insert mode and after a tab; piles that a batch of the decoder ends
// inside, at every place; and a repeat after each: fed whole, in slices and cut in two, drawn and
// not, the pane must end up as one byte at a time leaves it.
TEST(InputSplit, PilesOfMarksMatchOneByteAtATime) {
  const std::string acute = "\xcc\x81", arrow = "\xe2\x83\x97", wide = "\xe4\xb8\xad";
  auto marks = [&](unsigned int n) {
    std::string out;
    for (unsigned int i = 0; i < n; i++)
      out += i % 3 == 0 ? acute : i % 3 == 1 ? "\xcd\x85" : "\xcc\xb1";
    return out;
  };
  const std::string leads[] = {"a", "\xc3\xa9", wide, "\xf0\x9f\x98\x80"};
  std::string filled;  // each lead with one mark short of filling its cell, exactly and past it
  for (const std::string &lead : leads) {
    for (unsigned int n = 12; n <= 17; n++)
      filled += lead + marks(n) + "b";
    filled += "\r\n";
  }
  const struct {
    const char *what;
    std::string text;
  } cases[] = {
      {"cells filled around the longest", filled},
      {"broken by a mark of three bytes",
       "a" + marks(3) + arrow + marks(14) + "b" + arrow + marks(15) + "c" + marks(14) + arrow +
           acute},
      {"broken by a narrow character", "a" + marks(4) + "\xc3\xa9" + marks(16) + "\xce\xb1"},
      {"broken by a rendition", "a" + marks(5) + "\033[1;48;2;1;2;3m" + marks(5) + "b" +
                                    marks(3) + "\033[44m" + marks(16) + "\033[m" + marks(2)},
      {"first on a line", marks(6) + "a" + marks(2) + "\r\n" + marks(17) + "\r\n\033[2K" +
                              marks(3)},
      {"after a wide character", wide + marks(16) + wide + wide + marks(2) + "a"},
      {"at the last column and after a wrap",
       "abcdef" + marks(16) + "g" + marks(3) + "abcde" + wide + marks(15) + "x"},
      {"wrapping off", "\033[?7labcdefghij" + marks(16) + "k" + marks(2) + wide + marks(3) +
                           "\033[?7h"},
      {"insert mode", "abcdef\033[1G\033[4hx" + marks(16) + "y" + marks(2) + wide + marks(3) +
                          "\033[4l" + marks(2)},
      {"after a tab", "a\t" + marks(4) + "b" + marks(16)},
      {"then a repeat", "a" + marks(16) + "\033[3b" + wide + marks(2) + "\033[2b"},
  };
  for (const auto &c : cases) {
    for (unsigned int sx : {7u, 80u})
      expect_fed_any_way_as_one_byte_at_a_time(c.text + "\r\n" + c.text, {sx, 100, 13, 9, 500},
                                               c.what);
  }

  // A selection sends every character the one-at-a-time way; it must join marks as that does.
  for (bool drawn : {false, true}) {
    DrawnToNowhere sink(drawn);
    const std::string text = "ab" + marks(16) + "c" + marks(3) + wide + marks(2);
    struct grid_cell gc;
    memcpy(&gc, &grid_default_cell, sizeof gc);
    InputPane bytes(7, 4);
    screen_set_selection(bytes.base_screen(), 0, 0, 3, 0, 0, 0, 0, &gc);
    bytes.feed_each_byte(text);
    InputPane whole(7, 4);
    screen_set_selection(whole.base_screen(), 0, 0, 3, 0, 0, 0, 0, &gc);
    feed_exact(whole, text);
    ASSERT_EQ(pane_state(whole), pane_state(bytes)) << "selected" << (drawn ? ", drawn" : "");
  }

  // Piles that the end of a batch cuts, at every place of the last few records.
  std::string batches;
  for (unsigned int lead = INPUT_UTF8_BATCH - 20; lead < INPUT_UTF8_BATCH + 2; lead++) {
    for (unsigned int i = 0; i < lead; i++)
      batches += "\xce\xb1";
    batches += "a" + marks(18) + "b\r\n";
  }
  expect_fed_any_way_as_one_byte_at_a_time(batches, {80, 100, 17, 700, 0}, "batch edge");
}

}  // namespace
