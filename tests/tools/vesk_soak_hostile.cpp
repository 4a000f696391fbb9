#include "tests/tools/vesk_soak_hostile.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

namespace vesk_soak {

namespace {

size_t pick(std::mt19937_64 &rng, size_t n) {
  return std::uniform_int_distribution<size_t>(0, n - 1)(rng);
}

template <typename T>
const T &oneOf(std::mt19937_64 &rng, const std::vector<T> &v) {
  return v[pick(rng, v.size())];
}

// A parameter: small, at an edge of a common screen, or far past any screen or integer.
std::string number(std::mt19937_64 &rng) {
  static const std::vector<std::string> values = {
      "0",     "1",     "2",     "3",          "5",          "10",        "24",
      "25",    "79",    "80",    "81",         "200",        "255",       "256",
      "9999",  "10000", "32767", "65535",      "65536",      "99999999",  "2147483647",
      "2147483648", "4294967295", "18446744073709551616", ""};
  return oneOf(rng, values);
}

std::string params(std::mt19937_64 &rng) {
  std::string out;
  for (size_t n = pick(rng, 4); n > 0; n--) {
    out += number(rng);
    if (n > 1)
      out += pick(rng, 8) == 0 ? ":" : ";";
  }
  return out;
}

// Characters that are hard at the edges: wide, combining, joined, flags, variation selectors.
const std::vector<std::string> kEdgeText = {
    "\xe4\xb8\xad",                          // a wide character
    "\xf0\x9f\x91\x8d",                      // a wide emoji
    "e\xcc\x81",                             // e and a combining acute
    "\xcc\x81\xcc\x82\xcc\x83",              // combining marks alone
    "\xe2\x80\x8d",                          // a zero-width joiner
    "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7",  // a family
    "\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5",      // a flag
    "\xe2\x9d\xa4\xef\xb8\x8f",              // a heart with emoji presentation
    "\xef\xb8\x8f",                          // a variation selector alone
    "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad",  // wide characters in a row
    "x",
};

// Private modes whose changes move between screens or change where text goes.
const std::vector<std::string> kModes = {"1049", "47", "1047", "1048", "6", "7", "69", "2026",
                                         "1", "25", "1000", "1006", "2004", "3", "5", "45"};

std::string validSequence(std::mt19937_64 &rng) {
  switch (pick(rng, 16)) {
  case 0:  // the alternate screen, in any mix
  case 1: {
    std::string out;
    for (size_t n = 1 + pick(rng, 4); n > 0; n--)
      out += "\033[?" + oneOf(rng, std::vector<std::string>{"1049", "47", "1047", "1048"}) +
             (pick(rng, 2) == 0 ? "h" : "l");
    return out;
  }
  case 2:
    return "\033[?" + oneOf(rng, kModes) + (pick(rng, 2) == 0 ? "h" : "l");
  case 3: {  // a cursor motion or an edit with a count
    static const std::string finals = "@ABCDEFGHIJKLMPSTXZ`abdefgr";
    return "\033[" + params(rng) + finals[pick(rng, finals.size())];
  }
  case 4:  // margins, then text at them
    return "\033[" + number(rng) + ";" + number(rng) + "r\033[" + number(rng) + ";" +
           number(rng) + "s\033[" + number(rng) + ";" + number(rng) + "H" + oneOf(rng, kEdgeText);
  case 5:  // to the last column or row and beyond, then hard text
  case 6: {
    std::string to = oneOf(rng, std::vector<std::string>{"\033[999;999H", "\033[1;999H",
                                                         "\033[999;1H", "\033[99999999C",
                                                         "\033[99999999B"});
    std::string out = to;
    for (size_t n = 1 + pick(rng, 6); n > 0; n--)
      out += oneOf(rng, kEdgeText);
    if (pick(rng, 3) == 0)
      out += "\033[" + number(rng) + "b";  // repeat the last character
    return out;
  }
  case 7:  // save and restore around screens
    return oneOf(rng, std::vector<std::string>{"\0337", "\0338", "\033[s", "\033[u",
                                               "\033[?1048h", "\033[?1048l"});
  case 8:  // scrolling at the margins
    return oneOf(rng, std::vector<std::string>{"\033D", "\033M", "\033E", "\n\n\n", "\033[S",
                                               "\033[T"}) +
           oneOf(rng, kEdgeText);
  case 9:  // resets and fills
    return oneOf(rng, std::vector<std::string>{"\033c", "\033[!p", "\033#8", "\033[2J",
                                               "\033[3J", "\033[J", "\033[1J", "\033[K"});
  case 10:  // tabs
    return oneOf(rng, std::vector<std::string>{"\033H", "\033[3g", "\033[0g", "\t\t\t"}) +
           "\033[" + number(rng) + oneOf(rng, std::vector<std::string>{"I", "Z"});
  case 11: {  // strings: titles, hyperlinks, colours, clipboard, device control
    std::string body(pick(rng, 3) == 0 ? pick(rng, 70000) : pick(rng, 40), 'a');
    return oneOf(rng, std::vector<std::string>{"\033]0;", "\033]2;", "\033]8;;", "\033]4;1;",
                                               "\033]52;c;", "\033P", "\033]7;", "\033_"}) +
           body + (pick(rng, 2) == 0 ? "\033\\" : "\007");
  }
  case 12:  // window operations and reports
    return "\033[" + oneOf(rng, std::vector<std::string>{"8", "14", "18", "22", "23", "4"}) +
           ";" + number(rng) + ";" + number(rng) + "t" +
           oneOf(rng, std::vector<std::string>{"", "\033[6n", "\033[c", "\033[>c", "\033[?996n"});
  case 13:  // renditions
    return "\033[" + params(rng) + "m";
  case 14:  // the same mode a great many times
    return std::string(pick(rng, 2) == 0 ? "" : "\033[?1049l") +
           [&] {
             std::string out;
             for (size_t n = 200 + pick(rng, 3000); n > 0; n--)
               out += "\033[?1049h";
             return out;
           }();
  default: {  // plain text lines
    std::string out;
    for (size_t n = pick(rng, 120); n > 0; n--)
      out += (char)(' ' + pick(rng, 95));
    return out + "\r\n";
  }
  }
}

std::string randomBytes(std::mt19937_64 &rng) {
  std::string out;
  for (size_t n = 1 + pick(rng, 64); n > 0; n--) {
    // Mostly escapes and the bytes sequences are made of, so that random bytes start sequences.
    switch (pick(rng, 4)) {
    case 0:
      out += '\033';
      break;
    case 1:
      out += "[?;0123456789"[pick(rng, 13)];
      break;
    default:
      out += (char)pick(rng, 256);
      break;
    }
  }
  return out;
}

}  // namespace

std::string hostileChunk(std::mt19937_64 &rng) {
  // Now and then one mode a million times over: megabytes the server must take without making
  // anyone else wait.
  if (pick(rng, 3000) == 0) {
    std::string out;
    out.reserve(8 * 1000000);
    for (int n = 0; n < 1000000; n++)
      out += "\033[?1049h";
    return out;
  }
  std::string out;
  for (size_t n = 1 + pick(rng, 30); n > 0; n--)
    out += pick(rng, 4) == 0 ? randomBytes(rng) : validSequence(rng);
  return out;
}

int hostileMain(unsigned long seed, int seconds) {
  signal(SIGPIPE, SIG_IGN);
  std::mt19937_64 rng(seed);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    std::string chunk = hostileChunk(rng);
    size_t off = 0;
    while (off < chunk.size()) {
      ssize_t n = write(STDOUT_FILENO, chunk.data() + off, chunk.size() - off);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return 0;  // the pane is gone
      off += (size_t)n;
    }
    // Bursts with pauses between: hard on the parser without holding the server busy for good.
    usleep((useconds_t)(pick(rng, 30) * 1000));
  }
  return 0;
}

}  // namespace vesk_soak
