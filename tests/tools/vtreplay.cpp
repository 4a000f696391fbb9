// vtreplay [--cols N] [--rows N] [--config FILE] [--resize COLSxROWS]... [--log] [--state]
//          [--events] [--glyphs] [--term-name NAME] [--clipboard TEXT | --clipboard-deny] [--viewer]
//          [--cells] [--png OUT.png] [--overlay hyperlinks|prompts[,...]] [--cell WxH] [--image-limit BYTES]
//          [--kitty-media file,temporary,shared] [--kitty-tmpdir DIR] [--images] [FILE]
// vtreplay [--cols N] [--rows N] --format plain|vt|html [--unwrap] [--trim] [--colors]
//          [--extras all|FLAG,...] [--select C1,R1:C2,R2[:rect]] [FILE]
// vtreplay --search NEEDLE [--search-select next|previous]... [FILE]
// vtreplay --record [--record-capacity N] [--record-filter PATTERN] [--record-exclude TAG,...] [FILE]
// vtreplay --exec [--cols N] [--rows N] [--config FILE] [--resize COLSxROWS]... [--timeout S]
//          [--snapshot MS [--snapshot-when TEXT]...] [--messages] [--log] [--] CMD [ARGS...]
//
// Feeds a file (or standard input) through a headless terminal and prints its active screen as
// plain text, one line per row with trailing blanks trimmed; then, with --state, what the OSC
// commands left in the terminal, and with --events, one line per title, working-directory,
// semantic-prompt, notification, progress, program-status, clipboard and drag-and-drop
// notification; then, when the terminal answered anything, a line "replies: " with the answer
// bytes, ESC shown as \e and other control bytes as \xNN; with --viewer, per control-mode viewer
// it hosted (vtreplay_viewer.h), its actions, state, windows and panes with their history and
// screen rows (its commands show among the replies); with --glyphs, last, a line "glyphs:"
// with the code points of the registered glyphs in the store's order, in lower-case hexadecimal,
// each after one blank. --term-name gives the terminal the name XTGETTCAP reports. --clipboard
// answers clipboard reads with TEXT as text/plain and writes with done; --clipboard-deny denies
// both; without either there is no clipboard. --log writes the core's log lines to standard
// error. Each --resize is applied, in order, after the input is fed, so that reflow can be looked
// at from the command line. History is kept up to the configuration's limits. --config reads a
// configuration file: its colours, palette and cursor style go to the terminal, its fonts and
// renderer settings to --cells, which builds one frame as a renderer does (window padding and
// background image included, vtreplay_frame.cpp) with a headless back end and prints,
// after the screen text, the grid and cell size, every cell background that is not transparent,
// every glyph instance in draw order and the block cursor ("cells", "bg", "text" and "cursor"
// lines, colours in lower-case hex RRGGBBAA); --overlay asks that frame for the overlay features
// an inspector would and adds an "overlay WxH" line. --png draws that frame with the OpenGL back
// end on a headless context and writes it as an RGBA PNG of the grid plus the window padding
// (vtreplay_png.cpp); without an OpenGL 4.5 context it says so and exits 1. A developer tool; tests use it to look at a
// terminal from the outside.
// --cell gives the terminal a pixel size (columns x W by rows x H; without it the cell size
// is 0), --image-limit the byte limit of both screens' kitty image storage, --kitty-media and
// --kitty-tmpdir the media kitty graphics may load from besides direct data, and --images prints
// the active screen's images and placements after the state (each placement with its stored
// columns and rows, 0 when computed from the image, and the grid size it covers).
// With --exec it runs a program in a pty through the core's terminal I/O instead
// (vtreplay_exec.cpp). With --format it writes exactly what the screen formatter writes for the
// active screen (vtreplay_format.cpp), and nothing else; with --search it then runs a search
// thread over the terminal and prints its reports (vtreplay_search.cpp); with --record every byte
// also goes through a VT-event recorder first, whose events are printed last (vtreplay_record.cpp).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/config/config.h"
#include "core/support/log.h"
#include "core/terminal/terminal.h"
#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/vt/terminal_stream_handler.h"
#include "core/terminal/testing/screen_text.h"
#include "tests/tools/vtreplay_cells.h"
#include "tests/tools/vtreplay_png.h"
#include "tests/tools/vtreplay_images.h"
#include "tests/tools/vtreplay_state.h"
#include "tests/tools/vtreplay_exec.h"
#include "tests/tools/vtreplay_format.h"
#include "tests/tools/vtreplay_record.h"
#include "core/search/vt_event_recorder.h"
#include "tests/tools/vtreplay_search.h"
#include "tests/tools/vtreplay_viewer.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: vtreplay [--cols N] [--rows N] [--config FILE] [--resize COLSxROWS]... [--log] "
               "[--state] [--events] [--glyphs] [--term-name NAME] [--clipboard TEXT | --clipboard-deny] "
               "[--viewer] [--cells] [--png OUT.png] [--overlay hyperlinks|prompts[,...]] [--cell WxH] "
               "[--image-limit BYTES] [--kitty-media LIST] [--kitty-tmpdir DIR] [--images] [FILE]\n"
               "       vtreplay [--cols N] [--rows N] --format plain|vt|html [--unwrap] [--trim] "
               "[--colors] [--extras all|FLAG,...] [--select C1,R1:C2,R2[:rect]] [FILE]\n"
               "       vtreplay --search NEEDLE [--search-select next|previous]... [FILE]\n"
               "       vtreplay --record [--record-capacity N] [--record-filter PATTERN] "
               "[--record-exclude TAG,...] [FILE]\n");
  return 2;
}

bool parseSize(const char* text, uint16_t& out) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(text, &end, 10);
  if (end == text || *end != '\0' || v == 0 || v > 4096) return false;
  out = static_cast<uint16_t>(v);
  return true;
}

// "COLSxROWS", each part as for --cols and --rows.
bool parseGrid(const char* text, uint16_t& cols, uint16_t& rows) {
  const char* x = std::strchr(text, 'x');
  if (x == nullptr) return false;
  const std::string c(text, x);
  return parseSize(c.c_str(), cols) && parseSize(x + 1, rows);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--exec") == 0)
    return vtreplay::runExec(argc, argv, 2,
                             {parseSize, parseGrid,
                              [](const std::string& b) { return vtreplay::escaped(b); }});
  uint16_t cols = 80;
  uint16_t rows = 24;
  const char* path = nullptr;
  std::vector<std::pair<uint16_t, uint16_t>> resizes;
  bool log = false;
  bool state = false;
  bool events = false;
  bool images = false;
  std::optional<std::pair<uint32_t, uint32_t>> cell;
  std::optional<uint64_t> image_limit;
  corvath::ImageLoadLimits media;
  vtreplay::FormatArgs format;
  vtreplay::SearchArgs search;
  vtreplay::RecordArgs record;
  std::optional<std::string> clipboard;
  bool clipboard_deny = false;
  std::optional<std::string> term_name;
  bool viewer = false;
  bool glyphs = false;
  bool cells = false;
  const char* png_path = nullptr;
  const char* config_path = nullptr;
  const char* overlay = nullptr;
  for (int i = 1; i < argc; ++i) {
    bool bad = false;
    if (vtreplay::takeFormatOption(argc, argv, i, format, bad) ||
        vtreplay::takeSearchOption(argc, argv, i, search, bad) ||
        vtreplay::takeRecordOption(argc, argv, i, record, bad)) {
      if (bad) return usage();
    } else if (std::strcmp(argv[i], "--cols") == 0 && i + 1 < argc) {
      if (!parseSize(argv[++i], cols)) return usage();
    } else if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc) {
      if (!parseSize(argv[++i], rows)) return usage();
    } else if (std::strcmp(argv[i], "--resize") == 0 && i + 1 < argc) {
      uint16_t c = 0, r = 0;
      if (!parseGrid(argv[++i], c, r)) return usage();
      resizes.emplace_back(c, r);
    } else if (std::strcmp(argv[i], "--log") == 0) {
      log = true;
    } else if (std::strcmp(argv[i], "--state") == 0) {
      state = true;
    } else if (std::strcmp(argv[i], "--events") == 0) {
      events = true;
    } else if (std::strcmp(argv[i], "--images") == 0) {
      images = true;
    } else if (std::strcmp(argv[i], "--cell") == 0 && i + 1 < argc) {
      unsigned w = 0, h = 0;
      char extra = 0;
      if (std::sscanf(argv[++i], "%ux%u%c", &w, &h, &extra) != 2 || w == 0 || h == 0 || w > 4096 ||
          h > 4096)
        return usage();
      cell = std::pair<uint32_t, uint32_t>(w, h);
    } else if (std::strcmp(argv[i], "--image-limit") == 0 && i + 1 < argc) {
      char* end = nullptr;
      const unsigned long long v = std::strtoull(argv[++i], &end, 10);
      if (end == argv[i] || *end != '\0') return usage();
      image_limit = v;
    } else if (std::strcmp(argv[i], "--kitty-media") == 0 && i + 1 < argc) {
      std::string list = argv[++i];
      for (size_t start = 0; start <= list.size();) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        const std::string item = list.substr(start, comma - start);
        if (item == "file")
          media.file = true;
        else if (item == "temporary")
          media.temporary_file_forbidden = false;
        else if (item == "shared")
          media.shared_memory = true;
        else if (!item.empty())
          return usage();
        start = comma + 1;
      }
    } else if (std::strcmp(argv[i], "--kitty-tmpdir") == 0 && i + 1 < argc) {
      media.temp_dir = argv[++i];
    } else if (std::strcmp(argv[i], "--clipboard") == 0 && i + 1 < argc) {
      clipboard = argv[++i];
    } else if (std::strcmp(argv[i], "--clipboard-deny") == 0) {
      clipboard_deny = true;
    } else if (std::strcmp(argv[i], "--viewer") == 0) {
      viewer = true;
    } else if (std::strcmp(argv[i], "--term-name") == 0 && i + 1 < argc) {
      term_name = argv[++i];
    } else if (std::strcmp(argv[i], "--glyphs") == 0) {
      glyphs = true;
    } else if (std::strcmp(argv[i], "--cells") == 0) {
      cells = true;
    } else if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc) {
      png_path = argv[++i];
    } else if (std::strcmp(argv[i], "--overlay") == 0 && i + 1 < argc) {
      overlay = argv[++i];
      if (!vtreplay::parseOverlay(overlay)) return usage();
    } else if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc) {
      config_path = argv[++i];
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      return usage();
    } else if (!path) {
      path = argv[i];
    } else {
      return usage();
    }
  }
  // Refused sequences are the input's business, not this tool's output, unless asked for.
  corvath::log::setSwitches({log, false});

  // Without --config the terminal keeps its built-in colours; --cells then renders with the
  // default configuration.
  corvath::config::Config cfg;
  if (config_path != nullptr || cells || png_path != nullptr) {
    cfg = corvath::config::Config::makeDefault();
    if (config_path != nullptr && cfg.loadOptionalFile(config_path) != corvath::config::Error::None) {
      std::fprintf(stderr, "vtreplay: cannot read %s\n", config_path);
      return 1;
    }
    if (cfg.finalize() != corvath::config::Error::None) {
      std::fprintf(stderr, "vtreplay: cannot complete the configuration\n");
      return 1;
    }
  }

  FILE* in = path ? std::fopen(path, "rb") : stdin;
  if (!in) {
    std::perror(path);
    return 1;
  }
  corvath::Terminal terminal;
  corvath::Terminal::Options options;
  options.cols = cols;
  options.rows = rows;
  if (image_limit) options.image_limit = *image_limit;
  options.image_load_limits = media;
  // History is bounded as a terminal with this configuration bounds it, so that replaying a
  // long log keeps the memory a real terminal would.
  if (cfg.scrollback_limit_bytes.value != corvath::config::CountLimit::kUnlimited)
    options.max_scrollback_bytes = cfg.scrollback_limit_bytes.value;
  if (cfg.scrollback_limit_lines.value != corvath::config::CountLimit::kUnlimited)
    options.max_scrollback_lines = cfg.scrollback_limit_lines.value;
  if (terminal.init(options) != corvath::Terminal::InitError::none) {
    std::fprintf(stderr, "vtreplay: cannot make a %ux%u terminal\n", cols, rows);
    return 1;
  }
  if (config_path != nullptr && !vtreplay::applyTerminalConfig(terminal, cfg)) return 1;
  if (cell) {
    terminal.width_px = cols * cell->first;
    terminal.height_px = rows * cell->second;
  }
  std::string replies;
  corvath::TerminalStreamHandler handler(terminal);
  handler.write_pty = [&](std::string_view bytes) { replies.append(bytes); };
  std::string event_lines;
  if (events) vtreplay::recordEvents(handler, event_lines);
  if (clipboard || clipboard_deny)
    vtreplay::answerClipboard(handler, clipboard.value_or(""), clipboard_deny,
                              events ? &event_lines : nullptr);
  handler.terminal_name = term_name;
  vtreplay::ViewerHost host(handler, replies);
  corvath::TerminalStream stream(viewer ? static_cast<corvath::StreamHandler&>(host) : handler);

  std::unique_ptr<corvath::search::VTEventRecorder> recorder;
  if (record.on) {
    recorder = vtreplay::makeRecorder(record);
    if (!recorder) return usage();
  }
  static char buf[65536];
  for (;;) {
    const size_t n = std::fread(buf, 1, sizeof buf, in);
    if (n == 0) break;
    if (recorder) {
      // As the inspector path feeds them: each byte to the recorder, then to the live stream.
      for (size_t k = 0; k < n; ++k) {
        vtreplay::recordByte(*recorder, buf[k], terminal);
        stream.nextSlice(std::string_view(buf + k, 1));
      }
    } else {
      stream.nextSlice(std::string_view(buf, n));
    }
  }
  host.finish();
  const bool failed = std::ferror(in) != 0;
  if (path) std::fclose(in);
  if (failed) {
    std::fprintf(stderr, "vtreplay: read error\n");
    return 1;
  }

  for (const auto& [c, r] : resizes) {
    corvath::Terminal::ResizeRequest request;
    request.cols = c;
    request.rows = r;
    if (cell) request.cell_size = corvath::Terminal::ResizeRequest::CellSize{cell->first, cell->second};
    if (terminal.resize(request) != corvath::Terminal::ResizeError::none) {
      std::fprintf(stderr, "vtreplay: cannot resize to %ux%u\n", c, r);
      return 1;
    }
  }

  if (format.format) return vtreplay::writeFormatted(terminal, format);
  for (uint32_t y = 0; y < terminal.rows; ++y)
    std::printf("%s\n", corvath::testing::rowText(terminal.screen(), y).c_str());
  if (cells) {
    std::fflush(stdout);
    if (const int status = vtreplay::printCells(terminal, cfg, overlay); status != 0) return status;
  }
  if (png_path) {
    std::fflush(stdout);
    if (const int status = vtreplay::writeFramePng(terminal, cfg, overlay, png_path); status != 0) return status;
  }
  if (state) vtreplay::printState(terminal);
  if (images) vtreplay::printImages(terminal);
  if (events) std::printf("%s", event_lines.c_str());
  if (!replies.empty()) std::printf("replies: %s\n", vtreplay::escaped(replies).c_str());
  std::fputs(host.report().c_str(), stdout);
  if (glyphs) {
    std::printf("glyphs:");
    for (const corvath::RegisteredGlyph& g : terminal.glyphs.glyphs())
      std::printf(" %x", g.codepoint);
    std::printf("\n");
  }
  if (recorder) vtreplay::printEvents(*recorder);
  if (search.needle) {
    std::fflush(stdout);
    return vtreplay::runSearch(terminal, search);
  }
  return 0;
}
