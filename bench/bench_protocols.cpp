// Throughput of the large-payload protocols: control-mode %output lines through a terminal's
// stream, an OSC 52 write, kitty clipboard data in 4096-byte chunks, and a kitty graphics payload
// collected in 64 KiB slices and decoded.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "core/support/log.h"
#include "core/terminal/osc/clipboard.h"
#include "core/terminal/osc/dcs_handler.h"
#include "core/terminal/osc/kitty_clipboard.h"
#include "core/terminal/terminal.h"
#include "core/terminal/vt/apc_handler.h"
#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/vt/terminal_stream_handler.h"

namespace {

using namespace corvath;

std::string base64(size_t bytes) {
  std::string out;
  StringWriter w(out);
  std::string raw(bytes, '\0');
  for (size_t i = 0; i < bytes; ++i) raw[i] = static_cast<char>('a' + i % 26);
  (void)writeBase64(w, raw);
  return out;
}

struct Fixture {
  Fixture() {
    log::setSwitches({false, false});
    Terminal::Options o;
    o.cols = 80;
    o.rows = 24;
    (void)terminal.init(o);
  }
  Terminal terminal;
  TerminalStreamHandler handler{terminal};
  TerminalStream stream{handler};
};

// 64 MiB of 80-column "%output" lines, as a busy control-mode session sends them.
std::string controlModeLines() {
  std::string line = "%output %1 ";
  line.append(80 - line.size() - 1, 'x');
  line.push_back('\n');
  std::string input;
  while (input.size() < (64u << 20)) input += line;
  return input;
}

// Starts the control-mode DCS (1000p) on a handler.
void hookControlMode(DcsHandler& h) {
  const uint16_t params[] = {1000};
  (void)h.hook(DcsRecord{{}, params, 'p'});
}

void BM_ControlModeOutput(benchmark::State& state) {
  Fixture f;
  const std::string input = controlModeLines();
  f.stream.nextSlice("\x1bP1000p");
  for (auto _ : state) f.stream.nextSlice(input);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_ControlModeOutput)->Unit(benchmark::kMillisecond);

// The same lines straight into the DCS handler: the parser's own share of the work.
void BM_ControlModeOutputDcsHandler(benchmark::State& state) {
  const std::string input = controlModeLines();
  DcsHandler h;
  hookControlMode(h);
  for (auto _ : state) {
    size_t n = 0;
    for (const char c : input)
      if (h.put(static_cast<uint8_t>(c))) ++n;
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_ControlModeOutputDcsHandler)->Unit(benchmark::kMillisecond);

// The same lines as the stream hands them over: runs, several lines each.
void BM_ControlModeOutputDcsHandlerRuns(benchmark::State& state) {
  const std::string input = controlModeLines();
  DcsHandler h;
  hookControlMode(h);
  for (auto _ : state) {
    size_t n = 0;
    std::span<const uint8_t> rest(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    while (!rest.empty()) {
      size_t used = 0;
      if (h.put(rest, used)) ++n;
      rest = rest.subspan(used);
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_ControlModeOutputDcsHandlerRuns)->Unit(benchmark::kMillisecond);

void BM_Osc52Write(benchmark::State& state) {
  Fixture f;
  size_t got = 0;
  f.handler.clipboard_write = [&](const ClipboardWriteRequest& r) { got += r.contents.size(); };
  // 6 MiB of base64 (4.5 MiB of text): under the OSC payload limit of 8 MiB, which drops a longer
  // write unseen.
  const std::string seq = "\x1b]52;c;" + base64(size_t{9} << 19) + "\x07";
  for (auto _ : state) f.stream.nextSlice(seq);
  benchmark::DoNotOptimize(got);
  // Contents handed to the clipboard per write: 0 would mean the write never got through.
  state.counters["contents_per_write"] =
      static_cast<double>(got) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * seq.size()));
}
BENCHMARK(BM_Osc52Write)->Unit(benchmark::kMillisecond);

void BM_KittyClipboardChunks(benchmark::State& state) {
  const std::string chunk = base64(3072);  // 4096 characters
  const KittyClipboardRequest req;
  for (auto _ : state) {
    KittyClipboardWrite w(req, kKittyClipboardDefaultLimit);
    for (int i = 0; i < 4096; ++i) (void)w.addMime("text/plain", chunk);
    benchmark::DoNotOptimize(w);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 4096 * chunk.size()));
}
BENCHMARK(BM_KittyClipboardChunks)->Unit(benchmark::kMillisecond);

void BM_KittyGraphicsPayload(benchmark::State& state) {
  const std::string payload = base64(45u << 20);  // 60 MiB of base64
  ApcHandler::Options o;
  for (auto _ : state) {
    ApcHandler h(o);
    h.start();
    h.feedSlice({reinterpret_cast<const uint8_t*>("Ga=T,f=32;"), 10});
    for (size_t off = 0; off < payload.size(); off += 65536) {
      const size_t n = std::min<size_t>(65536, payload.size() - off);
      h.feedSlice({reinterpret_cast<const uint8_t*>(payload.data()) + off, n});
    }
    auto cmd = h.end();
    benchmark::DoNotOptimize(cmd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload.size()));
}
BENCHMARK(BM_KittyGraphicsPayload)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
