// Writes the inputs of the VT throughput benchmarks into a directory, always the same bytes:
//   NAME.vt           each input of vt_inputs.h (scrolling text, the alternate screen, colour
//                     runs, Unicode, compiler and diff output, and the bad inputs: piles of
//                     combining marks, wide characters at the margin, one line without a
//                     newline), 32 MB each unless told otherwise
//   osc_mixed.vt      a shell session: OSC 133 marks around every command, OSC 7 every 10 lines,
//                     OSC 2 every 50 lines, every output word in an OSC 8 link with an id
//   osc_titles.vt     OSC 2 titles of 2000 bytes of UTF-8
// and the reset inputs, 1 MB each, one sequence repeated, to compare what a full reset costs with
// what clearing the screen costs:
//   reset_ris.vt      RIS (ESC c)
//   reset_alt_ris.vt  the alternate screen entered (CSI ? 1049 h), then RIS
//   reset_decaln.vt   DECALN (ESC # 8), the screen filled with E
//   reset_erase.vt    the cursor home and the whole screen erased (CSI H, CSI 2 J)
// Usage: vt_gen DIR [MEGABYTES]

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

#include "bench/vt_inputs.h"

namespace {

void word(std::mt19937& rng, std::string& out) {
  const size_t len = 2 + rng() % 8;
  for (size_t i = 0; i < len; ++i) out.push_back(static_cast<char>('a' + rng() % 26));
}

void oscMixed(std::mt19937& rng, std::string& out) {
  static size_t lines = 0;
  // One command: prompt, input, its output lines, its end.
  out += "\x1b]133;A\x07$ \x1b]133;B\x07";
  word(rng, out);
  out += " -";
  word(rng, out);
  out += "\x1b]133;C\x07\r\n";
  const size_t output_lines = 1 + rng() % 6;
  for (size_t l = 0; l < output_lines; ++l) {
    const size_t words = 1 + rng() % 8;
    for (size_t w = 0; w < words; ++w) {
      out += "\x1b]8;id=w" + std::to_string(rng() % 100000) + ";https://example.org/";
      word(rng, out);
      out += "\x1b\\";
      word(rng, out);
      out += "\x1b]8;;\x1b\\ ";
    }
    out += "\r\n";
    ++lines;
    if (lines % 10 == 0) out += "\x1b]7;file://host/home/user/" + std::to_string(lines) + "\x07";
    if (lines % 50 == 0) out += "\x1b]2;user@host: ~/" + std::to_string(lines) + "\x07";
  }
  out += "\x1b]133;D;0\x07";
}

void oscTitles(std::mt19937& rng, std::string& out) {
  static const char* kPieces[] = {"abc ", "caf\xC3\xA9 ", "\xE4\xB8\xAD\xE6\x96\x87",
                                  "\xF0\x9F\x98\x80", "\xCE\xB1\xCE\xB2 "};
  out += "\x1b]2;";
  std::string title;
  for (;;) {
    const char* piece = kPieces[rng() % std::size(kPieces)];
    if (title.size() + std::string_view(piece).size() > 2000) break;
    title += piece;
  }
  title.resize(2000, ' ');
  out += title;
  out += "\x07";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vt_gen DIR [MEGABYTES]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const size_t size = (argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 32) * 1000 * 1000;
  auto write = [&](const std::string& name, const std::string& out) {
    const std::string path = dir + "/" + name;
    FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp || std::fwrite(out.data(), 1, out.size(), fp) != out.size() || std::fclose(fp) != 0) {
      std::perror(path.c_str());
      return false;
    }
    std::printf("%s %zu\n", path.c_str(), out.size());
    return true;
  };
  for (const kavro::bench::Input& in : kavro::bench::kInputs) {
    if (!write(std::string(in.name) + ".vt", kavro::bench::generate(in.gen, size))) return 1;
  }
  const struct {
    const char* name;
    kavro::bench::Gen gen;
  } osc[] = {{"osc_mixed.vt", oscMixed}, {"osc_titles.vt", oscTitles}};
  for (const auto& f : osc) {
    if (!write(f.name, kavro::bench::generate(f.gen, size))) return 1;
  }
  const struct {
    const char* name;
    const char* sequence;
  } resets[] = {{"reset_ris.vt", "\x1b" "c"},
                {"reset_alt_ris.vt", "\x1b[?1049h\x1b" "c"},
                {"reset_decaln.vt", "\x1b#8"},
                {"reset_erase.vt", "\x1b[H\x1b[2J"}};
  constexpr size_t kResetBytes = 1000 * 1000;
  for (const auto& r : resets) {
    std::string out;
    out.reserve(kResetBytes + 16);
    while (out.size() < kResetBytes) out += r.sequence;
    if (!write(r.name, out)) return 1;
  }
  return 0;
}
