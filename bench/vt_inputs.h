#pragma once
// The generated inputs of the VT throughput benchmarks: kinds of output people produce, each
// written by a seeded generator so that every run and every tool sees the same bytes.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>

namespace kavro::bench {

using Gen = void (*)(std::mt19937&, std::string&);

inline std::string num(uint32_t v) { return std::to_string(v); }

// Printable ASCII lines of 20 to 79 characters that scroll the screen.
inline void asciiScroll(std::mt19937& rng, std::string& out) {
  const size_t len = 20 + rng() % 60;
  for (size_t i = 0; i < len; ++i) out.push_back(static_cast<char>(0x20 + rng() % 95));
  out += "\r\n";
}

// What `yes` writes: two-byte lines.
inline void yesLines(std::mt19937&, std::string& out) { out += "y\n"; }

// The alternate screen with random cursor positioning and short writes.
inline void altCursor(std::mt19937& rng, std::string& out) {
  if (out.empty()) out += "\x1b[?1049h";
  out += "\x1b[" + num(1 + rng() % 24) + ";" + num(1 + rng() % 80) + "H";
  const size_t len = 1 + rng() % 12;
  for (size_t i = 0; i < len; ++i) out.push_back(static_cast<char>('a' + rng() % 26));
}

// A full-screen program on the alternate screen scrolling text above its status line: a scroll
// region of all rows but the last, lines fed at its bottom.
inline void altScroll(std::mt19937& rng, std::string& out) {
  if (out.empty()) out += "\x1b[?1049h\x1b[1;23r\x1b[23;1H";
  const size_t len = 20 + rng() % 60;
  for (size_t i = 0; i < len; ++i) out.push_back(static_cast<char>(0x20 + rng() % 95));
  out += "\r\n";
}

// The same program scrolling back: reverse index at the top of the region, then the line that
// appears there.
inline void altReverseScroll(std::mt19937& rng, std::string& out) {
  if (out.empty()) out += "\x1b[?1049h\x1b[1;23r";
  out += "\x1b[1;1H\x1bM";
  const size_t len = 20 + rng() % 60;
  for (size_t i = 0; i < len; ++i) out.push_back(static_cast<char>(0x20 + rng() % 95));
}

// Dense 256-colour and truecolour SGR runs.
inline void sgrColor(std::mt19937& rng, std::string& out) {
  if (rng() % 2 == 0) {
    out += "\x1b[38;5;" + num(rng() % 256) + ";48;5;" + num(rng() % 256) + "m";
  } else {
    out += "\x1b[38;2;" + num(rng() % 256) + ";" + num(rng() % 256) + ";" + num(rng() % 256) + "m";
  }
  const size_t len = 1 + rng() % 6;
  for (size_t i = 0; i < len; ++i) out.push_back(static_cast<char>('A' + rng() % 26));
  if (rng() % 16 == 0) out += "\x1b[0m\r\n";
}

// A new 24-bit foreground and 256-colour background every 2 to 6 characters, as colourisers and
// image-to-text tools write; a line ends every 80 columns or so.
inline void truecolorDense(std::mt19937& rng, std::string& out) {
  out += "\x1b[38;2;" + num(rng() % 256) + ";" + num(rng() % 256) + ";" + num(rng() % 256) +
         ";48;5;" + num(rng() % 256) + "m";
  const size_t len = 2 + rng() % 5;
  for (size_t i = 0; i < len; ++i) out.push_back(static_cast<char>(0x21 + rng() % 94));
  if (rng() % 20 == 0) out += "\x1b[0m\r\n";
}

// 256-colour foreground runs of 4 to 40 characters, sometimes bold, as a syntax highlighter of
// 256 colours writes.
inline void sgr256Runs(std::mt19937& rng, std::string& out) {
  out += rng() % 4 == 0 ? "\x1b[1;38;5;" : "\x1b[38;5;";
  out += num(rng() % 256) + "m";
  const size_t len = 4 + rng() % 37;
  for (size_t i = 0; i < len; ++i) out.push_back(static_cast<char>(0x20 + rng() % 95));
  out += "\x1b[0m";
  if (rng() % 3 == 0) out += "\r\n";
}

// CJK, combining marks, emoji and ZWJ sequences between ASCII words.
inline void unicodeMixed(std::mt19937& rng, std::string& out) {
  static const char* kPieces[] = {
      "\xE4\xB8\xAD\xE6\x96\x87",              // CJK
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",  // CJK
      "e\xCC\x81",                             // e + combining acute
      "a\xCC\x8A\xCC\xB1",                     // a + two combining marks
      "\xF0\x9F\x98\x80",                      // emoji
      "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",      // emoji with skin tone
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",  // ZWJ family
      "\xE2\x9D\xA4\xEF\xB8\x8F",  // emoji presentation selector
      "caf\xC3\xA9 ",
      "hello ",
      "\xCE\xB1\xCE\xB2\xCE\xB3 ",  // Greek
  };
  out += kPieces[rng() % std::size(kPieces)];
  if (rng() % 12 == 0) out += "\r\n";
}

// Letters each carrying 1 to 16 combining marks (U+0300..U+036F), one in 64 a pile of 256, in
// lines of about 60 letters: a cell's marks grow past any small fixed store.
inline void combiningFlood(std::mt19937& rng, std::string& out) {
  out.push_back(static_cast<char>('a' + rng() % 26));
  const size_t marks = rng() % 64 == 0 ? 256 : 1 + rng() % 16;
  for (size_t i = 0; i < marks; ++i) {
    const uint32_t c = 0x300 + rng() % 0x70;
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  if (rng() % 60 == 0) out += "\r\n";
}

// Lines of one ASCII letter and then 100 to 299 CJK characters (two cells each): on a screen an
// even number of cells wide every row ends one cell short of a wide character, which wraps.
inline void wideMargin(std::mt19937& rng, std::string& out) {
  out.push_back('x');
  const size_t count = 100 + rng() % 200;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t c = 0x4E00 + rng() % 0x5200;
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  out += "\r\n";
}

// Words and spaces and never a newline: the whole input is one line.
inline void longLine(std::mt19937& rng, std::string& out) {
  const size_t len = 2 + rng() % 8;
  for (size_t i = 0; i < len; ++i) out.push_back(static_cast<char>('a' + rng() % 26));
  out.push_back(' ');
}

inline std::string word(std::mt19937& rng, size_t min, size_t max) {
  std::string w;
  const size_t len = min + rng() % (max - min + 1);
  for (size_t i = 0; i < len; ++i) w.push_back(static_cast<char>('a' + rng() % 26));
  return w;
}

// A compiler's log: progress lines, diagnostics with a coloured location and kind, the source
// line and a caret line.
inline void compilerLog(std::mt19937& rng, std::string& out) {
  const std::string file = "src/" + word(rng, 3, 8) + "/" + word(rng, 4, 12) + ".cpp";
  switch (rng() % 4) {
    case 0:
    case 1:
      out += "[" + num(1 + rng() % 400) + "/400] Building CXX object " + file + ".o\r\n";
      return;
    default: break;
  }
  const bool error = rng() % 3 == 0;
  out += "\x1b[1m" + file + ":" + num(1 + rng() % 900) + ":" + num(1 + rng() % 80) + ": \x1b[0m";
  out += error ? "\x1b[1;31merror: \x1b[0m" : "\x1b[1;35mwarning: \x1b[0m";
  out += "\x1b[1munused variable '" + word(rng, 2, 10) + "' [-Wunused-variable]\x1b[0m\r\n";
  out += "   " + num(1 + rng() % 900) + " |   int " + word(rng, 2, 10) + " = " + word(rng, 3, 12) +
         "(" + word(rng, 1, 6) + ");\r\n";
  out += "      |       \x1b[1;32m^~~~~\x1b[0m\r\n";
}

// `ls --color` listings and `git diff` hunks, one or the other.
inline void lsDiff(std::mt19937& rng, std::string& out) {
  if (rng() % 2 == 0) {
    static const char* kColours[] = {"01;34", "01;32", "01;36", "00", "01;35", "40;33;01"};
    for (int i = 0; i < 4; ++i) {
      out += "\x1b[0m\x1b[";
      out += kColours[rng() % std::size(kColours)];
      out += "m" + word(rng, 3, 14) + "\x1b[0m  ";
    }
    out += "\r\n";
    return;
  }
  out += "\x1b[1mdiff --git a/" + word(rng, 4, 10) + ".c b/" + word(rng, 4, 10) + ".c\x1b[m\r\n";
  out += "\x1b[36m@@ -" + num(rng() % 500) + ",7 +" + num(rng() % 500) + ",8 @@\x1b[m " +
         word(rng, 4, 12) + "()\r\n";
  for (int i = 0, n = 3 + static_cast<int>(rng() % 6); i < n; ++i) {
    const uint32_t k = rng() % 4;
    const std::string text =
        "    " + word(rng, 2, 8) + "(" + word(rng, 1, 9) + ", " + word(rng, 1, 6) + ");";
    if (k == 0)
      out += "\x1b[31m-" + text + "\x1b[m\r\n";
    else if (k == 1)
      out += "\x1b[32m+" + text + "\x1b[m\r\n";
    else
      out += " " + text + "\r\n";
  }
}

struct Input {
  const char* name;
  Gen gen;
};

inline constexpr Input kInputs[] = {
    {"ascii_scroll", asciiScroll},
    {"yes_lines", yesLines},
    {"alt_cursor", altCursor},
    {"alt_scroll", altScroll},
    {"alt_rscroll", altReverseScroll},
    {"sgr_color", sgrColor},
    {"truecolor_dense", truecolorDense},
    {"sgr256_runs", sgr256Runs},
    {"unicode_mixed", unicodeMixed},
    {"compiler_log", compilerLog},
    {"ls_diff", lsDiff},
    {"combining_flood", combiningFlood},
    {"wide_margin", wideMargin},
    {"long_line", longLine},
};

// `bytes` or a few more of one input, always the same for the same size.
inline std::string generate(Gen gen, size_t bytes) {
  std::mt19937 rng(42);
  std::string out;
  out.reserve(bytes + 512);
  while (out.size() < bytes) gen(rng, out);
  return out;
}

}  // namespace kavro::bench
