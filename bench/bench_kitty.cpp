// Kitty graphics: a 1920x1080 RGBA image sent in 4096-byte base64 chunks through the stream,
// zlib inflation, PNG decoding against libpng's own simplified decoder, and an image transmission
// that must evict one of 10,000 stored images.

#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "core/support/log.h"
#include "core/terminal/terminal.h"
#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/vt/terminal_stream_handler.h"
#include "platform/imagecodec/imagecodec.h"

namespace {

// Packs three bytes at a time into a 24-bit value and looks up its four 6-bit parts. Bytes 1, 2, 3
// give 0x010203, so indices 0, 16, 8, 3 and the text "AQID"; one leftover byte 4 then adds "BA==".
std::string base64(const uint8_t* in, size_t n) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((n + 2) / 3 * 4);
  size_t i = 0;
  // Written as i + 2 < n because n is unsigned: n - 2 would wrap for inputs shorter than two
  // bytes.
  for (; i + 2 < n; i += 3) {
    const uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    out += t[v >> 18]; out += t[(v >> 12) & 63]; out += t[(v >> 6) & 63]; out += t[v & 63];
  }
  if (i + 1 == n) {
    const uint32_t v = in[i] << 16;
    out += t[v >> 18]; out += t[(v >> 12) & 63]; out += "==";
  } else if (i + 2 == n) {
    const uint32_t v = (in[i] << 16) | (in[i + 1] << 8);
    out += t[v >> 18]; out += t[(v >> 12) & 63]; out += t[(v >> 6) & 63]; out += '=';
  }
  return out;
}

// Row-major RGBA with the same pixels on every run. Red and green wrap every 256 pixels, and blue
// takes the low byte of x * y / 64, so x = 100, y = 50 gives 5000 >> 6 = 78.
std::vector<uint8_t> picture(uint32_t w, uint32_t h) {
  std::vector<uint8_t> px(size_t{w} * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &px[(size_t{y} * w + x) * 4];
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = static_cast<uint8_t>((x * y) >> 6);
      p[3] = 255;
    }
  return px;
}

// Declaration order matters: the handler is built from the terminal and the stream from the
// handler.
struct Term {
  Term() {
    corvath::Terminal::Options o;
    o.cols = 192;
    o.rows = 54;
    (void)terminal.init(o);
    // With 192 columns and 54 rows this makes each cell 10x20 pixels.
    terminal.width_px = 1920;
    terminal.height_px = 1080;
    handler.write_pty = [](std::string_view) {};
  }
  corvath::Terminal terminal;
  corvath::TerminalStreamHandler handler{terminal};
  corvath::TerminalStream stream{handler};
};

void BM_Transmit1080pChunked(benchmark::State& state) {
  corvath::log::setSwitches({false, false});
  const auto px = picture(1920, 1080);
  const std::string b64 = base64(px.data(), px.size());
  std::string input;
  // 4096 is a multiple of four, so no base64 group is split between chunks. The 8,294,400 pixel
  // bytes encode to 11,059,200 characters, exactly 2700 chunks; the >= in the test for the last
  // one is what gives it m=0.
  for (size_t off = 0; off < b64.size(); off += 4096) {
    const bool first = off == 0, last = off + 4096 >= b64.size();
    input += "\x1b_G";
    // The image's keys go in the first chunk only; later ones carry just m. q=2 asks for no
    // replies.
    input += first ? "a=t,i=1,f=32,s=1920,v=1080,q=2," : "";
    input += last ? "m=0;" : "m=1;";
    input += b64.substr(off, 4096);
    input += "\x1b\\";
  }
  Term t;
  for (auto _ : state) {
    t.stream.nextSlice(input);
    benchmark::DoNotOptimize(t.terminal.screen().images.total_bytes);
  }
  // Counts the base64 text and escape framing, not the decoded pixels.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_Transmit1080pChunked)->Unit(benchmark::kMillisecond);

void BM_Inflate(benchmark::State& state) {
  const auto px = picture(1920, 1080);
  // compress2 reads len as the buffer's capacity and overwrites it with the compressed length,
  // hence the worst-case bound first and the trim after.
  uLongf len = compressBound(px.size());
  std::vector<uint8_t> z(len);
  compress2(z.data(), &len, px.data(), px.size(), 6);
  z.resize(len);
  for (auto _ : state) {
    auto r = platform::imagecodec::inflateZlib(z, px.size(), 419430400);
    benchmark::DoNotOptimize(r.bytes.data());
  }
  // The rate is in inflated bytes, not compressed input.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * px.size()));
}
BENCHMARK(BM_Inflate)->Unit(benchmark::kMillisecond);

std::vector<uint8_t> pngFile() {
  const auto px = picture(1920, 1080);
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = 1920;
  img.height = 1080;
  img.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size needed; the second call writes the file and
  // updates size to the bytes written.
  png_image_write_to_memory(&img, nullptr, &size, 0, px.data(), 0, nullptr);
  std::vector<uint8_t> out(size);
  png_image_write_to_memory(&img, out.data(), &size, 0, px.data(), 0, nullptr);
  out.resize(size);
  return out;
}

void BM_DecodePng(benchmark::State& state) {
  const auto file = pngFile();
  for (auto _ : state) {
    auto r = platform::imagecodec::decodePng(file);
    benchmark::DoNotOptimize(r.pixels.data());
  }
}
BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond);

// libpng's own decoder into one buffer: the floor decodePng is measured against.
void BM_LibpngSimplified(benchmark::State& state) {
  const auto file = pngFile();
  for (auto _ : state) {
    // A fresh png_image each time, since finishing a read releases the state that beginning it
    // attached.
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&img, file.data(), file.size());
    // Set after the header is read, which stores the file's own format here, and before
    // PNG_IMAGE_SIZE, which depends on it.
    img.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> out(PNG_IMAGE_SIZE(img));
    png_image_finish_read(&img, nullptr, out.data(), 0, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_LibpngSimplified)->Unit(benchmark::kMillisecond);

// 10,000 one-pixel images fill the limit exactly; every further transmission evicts one.
void BM_EvictingTransmission(benchmark::State& state) {
  corvath::log::setSwitches({false, false});
  Term t;
  corvath::Screen& s = t.terminal.screen();
  // Each image is one RGBA pixel of 4 bytes, so the limit is 40,000 bytes.
  s.images.setLimit(s.pages, 10000 * 4);
  const std::string pixel = base64(reinterpret_cast<const uint8_t*>("\1\2\3\4"), 4);
  for (uint32_t i = 1; i <= 10000; ++i)
    t.stream.nextSlice("\x1b_Gq=2,s=1,v=1,i=" + std::to_string(i) + ";" + pixel + "\x1b\\");
  // Ids keep rising past the stored 1 to 10000, so a transmission adds an image instead of
  // replacing one with the same id.
  uint32_t next = 10001;
  for (auto _ : state) {
    // Building the command string is kept out of the measured time.
    state.PauseTiming();
    const std::string cmd = "\x1b_Gq=2,s=1,v=1,i=" + std::to_string(next++) + ";" + pixel + "\x1b\\";
    state.ResumeTiming();
    t.stream.nextSlice(cmd);
  }
  benchmark::DoNotOptimize(s.images.images.size());
}
BENCHMARK(BM_EvictingTransmission)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
