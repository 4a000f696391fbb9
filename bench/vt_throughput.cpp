// vt_throughput [-g] [-s COLSxROWS] FILE...
//
// Feeds each file into an 80x24 terminal with the default scrollback, in 64 KiB slices as the pty
// reader hands them over, and prints "<file> <MB/s>" (MB of 10^6 bytes). Inputs come from vt_gen.
// -g turns grapheme clustering on, as a surface does with the default configuration; -s sizes the
// terminal. What a pane's terminal parses is the session helper's redraw of its screen, not the
// program's output: a copy of the client's output at the window's size measures that.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "core/support/log.h"
#include "core/terminal/terminal.h"
#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/vt/terminal_stream_handler.h"

int main(int argc, char** argv) {
  bool clustering = false;
  unsigned cols = 80, rows = 24;
  int first = 1;
  for (; first < argc && argv[first][0] == '-'; ++first) {
    if (std::strcmp(argv[first], "-g") == 0) {
      clustering = true;
    } else if (std::strcmp(argv[first], "-s") == 0 && first + 1 < argc &&
               std::sscanf(argv[first + 1], "%ux%u", &cols, &rows) == 2 && cols > 0 && rows > 0 &&
               cols <= 1000 && rows <= 1000) {
      ++first;
    } else {
      break;
    }
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: vt_throughput [-g] [-s COLSxROWS] FILE...\n");
    return 2;
  }
  corvath::log::setSwitches({false, false});
  constexpr size_t kSlice = 64 * 1024;
  constexpr uint64_t kDefaultScrollbackBytes = 50000000;
  for (int i = first; i < argc; ++i) {
    std::ifstream f(argv[i], std::ios::binary);
    if (!f) {
      std::perror(argv[i]);
      return 1;
    }
    std::string data;
    f.seekg(0, std::ios::end);
    data.resize(static_cast<size_t>(f.tellg()));
    f.seekg(0);
    if (!f.read(data.data(), static_cast<std::streamsize>(data.size()))) {
      std::fprintf(stderr, "vt_throughput: cannot read %s\n", argv[i]);
      return 1;
    }
    corvath::Terminal terminal;
    corvath::Terminal::Options options;
    // The configuration's default scrollback-limit-bytes.
    options.max_scrollback_bytes = kDefaultScrollbackBytes;
    options.cols = static_cast<uint16_t>(cols);
    options.rows = static_cast<uint16_t>(rows);
    if (clustering) options.default_modes |= corvath::ModeState::bit(corvath::Mode::grapheme_clustering);
    if (terminal.init(options) != corvath::Terminal::InitError::none) {
      std::fprintf(stderr, "vt_throughput: cannot make a terminal\n");
      return 1;
    }
    corvath::TerminalStreamHandler handler(terminal);
    corvath::TerminalStream stream(handler);
    const auto start = std::chrono::steady_clock::now();
    for (size_t off = 0; off < data.size(); off += kSlice)
      stream.nextSlice(std::string_view(data).substr(off, kSlice));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%s %.1f\n", argv[i], static_cast<double>(data.size()) / 1e6 / elapsed.count());
  }
  return 0;
}
