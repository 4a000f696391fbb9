// viewer_output [MB]
//
// Builds a control-mode stream of "%output" lines for 4 panes (program output: coloured text
// and line ends, escaped as the multiplexer escapes it; 32 MB of pane data by default), feeds it
// through the control-mode notification parser into a viewer that follows a session with those
// panes, and prints "<MB of pane data> <MB/s>" (MB of 10^6 bytes).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/support/log.h"
#include "core/terminal/viewer/control_parser.h"
#include "core/terminal/viewer/viewer.h"

namespace {

std::string withSum(const std::string& body) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04x", corvath::viewer::layoutChecksum(body));
  return std::string(digits) + "," + body;
}

std::string block(const std::string& content) {
  return "%begin 1 1 1\n" + content + (content.empty() ? "" : "\n") + "%end 1 1 1\n";
}

// Bytes below 0x20 and the backslash as a backslash and three octal digits.
void escapeInto(std::string& out, const std::string& data) {
  for (unsigned char c : data) {
    if (c < 0x20 || c == '\\') {
      char e[5];
      std::snprintf(e, sizeof e, "\\%03o", c);
      out += e;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  corvath::log::setSwitches({false, false});
  const size_t target = (argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 32) * 1000000;

  std::string setup = block("") + "%session-changed $1 bench\n" + block("3.4") +
                      block("$1 @1 161 50 " +
                            withSum("161x50,0,0{80x50,0,0[80x25,0,0,1,80x24,0,26,2],80x50,81,0[80x25,81,0,3,"
                                    "80x24,81,26,4]}"));
  for (int i = 0; i < 16; ++i) setup += block("");
  setup += block("");

  std::string stream;
  size_t pane_bytes = 0;
  unsigned seed = 1;
  while (pane_bytes < target) {
    std::string line;
    for (int k = 0; k < 3; ++k) {
      seed = seed * 1103515245u + 12345u;
      line += "\x1b[" + std::to_string(31 + (seed >> 16) % 7) + "m";
      for (int j = 0; j < 20; ++j) line.push_back(static_cast<char>('a' + (seed >> (j % 16)) % 26));
      line += "\x1b[0m ";
    }
    line += "src/main.c:42: value\\n\r\n";
    pane_bytes += line.size();
    stream += "%output %" + std::to_string(1 + (seed >> 8) % 4) + " ";
    escapeInto(stream, line);
    stream.push_back('\n');
  }

  std::unique_ptr<corvath::viewer::Viewer> viewer = corvath::viewer::Viewer::init();
  corvath::control::Parser parser(1 << 20);
  auto feed = [&](const std::string& bytes) {
    for (char c : bytes) {
      corvath::control::Parser::Error err = corvath::control::Parser::Error::none;
      if (auto n = parser.put(static_cast<uint8_t>(c), err)) (void)viewer->handleNotification(*n);
    }
  };
  feed(setup);
  if (viewer->panes().size() != 4 || viewer->state() != corvath::viewer::Viewer::State::command_queue) {
    std::fprintf(stderr, "viewer_output: the session did not start\n");
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  feed(stream);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::printf("%.1f %.1f\n", static_cast<double>(pane_bytes) / 1e6,
              static_cast<double>(pane_bytes) / 1e6 / elapsed.count());
  return 0;
}
