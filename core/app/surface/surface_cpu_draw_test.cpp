// A surface on a machine where no GL context can be made starts all the same and the processor
// draws it: its view shows the program's text, and the same screen looks as the GL path draws it.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/app/surface/surface.h"
#include "core/app/surface/surface_test_util.h"
#include "platform/gpu/presenter.h"
#include "platform/testing/needs.h"

namespace corvath::app {
namespace {

using surface_testing::acceptingRuntime;
using surface_testing::FreedAtEnd;
using surface_testing::screenText;
using surface_testing::shownPicture;
using surface_testing::surfaceConfig;
using surface_testing::waitFor;

// Colours, bold, a wide glyph, an emoji, a cursor that does not blink, and every cell selected
// once the text is there.
const char* const kScript =
    "printf '\\033[41m red \\033[0m \\033[1;32mgreen\\033[0m \\033[44;33mblue\\033[0m \\344\\270\\226 "
    "\\360\\237\\230\\200 done\\n$ '; exec sleep 1000";

struct Drawn {
  std::vector<uint8_t> picture;
  std::string text;
  bool had_gl = false;
  bool settled = false;  // the picture shows the selection and the lost focus
};

// Runs the script in a surface of a 400 × 200 view, selects everything, and takes the first
// picture presented that shows the selection and the lost focus. `kavro_gl` is KAVRO_GL's value
// for it ("1" asks for GL also where the processor would draw by choice); with `no_gl`, no GL
// context can be made for it. Empty when the surface could not be made.
Drawn drawScreen(const char* kavro_gl, bool no_gl) {
  config::Config cfg = config::Config::makeDefault();
  cfg.cursor_style_blink = false;
  EmbeddedApp ea(acceptingRuntime(), std::move(cfg));
  if (no_gl) g_init_observer = InitObserver{{}, {}, true};
  setenv("KAVRO_GL", kavro_gl, 1);
  static const char* argv[] = {"/bin/sh", "-c", kScript};
  platform::gpu::HeadlessPresenter view({400, 200});
  corvath_surface_config_s sc = surfaceConfig(view, argv, 3);
  // Its grid is the view's from the first frame on.
  sc.width = 400;
  sc.height = 200;
  EmbeddedSurface* es = newSurface(ea, sc);
  g_init_observer.reset();
  unsetenv("KAVRO_GL");
  Drawn out;
  if (!es) return out;
  const FreedAtEnd free_at_end{ea, es};
  Surface& s = es->surface;
  out.had_gl = s.draw && s.draw->metal.device.context != nullptr;
  corvath_surface_set_size(es->handle(), 400, 200);
  if (!waitFor(ea, [&] { return screenText(*es).find("done") != std::string::npos; })) {
    out.text = screenText(*es);
    return out;
  }
  out.text = screenText(*es);
  corvath_surface_binding_action(es->handle(), "select_all", 10);
  const uint64_t presented = view.presentCount();
  corvath_surface_set_focus(es->handle(), false);
  // The frame that shows both: the first row selected to its last cell, and the cursor (the
  // third cell of the second row) hollow, its middle the colour of the empty rows below.
  const auto pixelAt = [](const std::vector<uint8_t>& p, double x, double y) {
    const size_t i = (size_t(y) * 400 + size_t(x)) * 4;
    return i + 3 < p.size() ? std::array<uint8_t, 3>{p[i], p[i + 1], p[i + 2]} : std::array<uint8_t, 3>{};
  };
  const double cw = s.size.cell_width, ch = s.size.cell_height;
  const double left = s.size.padding_left, top = s.size.padding_top;
  const double last_column = std::floor((400 - left - s.size.padding_right) / cw) - 1;
  out.settled = waitFor(ea, [&] {
    if (view.presentCount() <= presented) return false;
    out.picture = shownPicture(s, view);
    const auto empty = pixelAt(out.picture, left + cw / 2, 199);
    return !out.picture.empty() && pixelAt(out.picture, left + (last_column + 0.5) * cw, top + ch / 2) != empty &&
           pixelAt(out.picture, left + 2.5 * cw, top + 1.5 * ch) == empty;
  });
  return out;
}

struct Difference {
  int max = 0;
  size_t pixels_over = 0;  // pixels with a channel more than the tolerance apart
};

Difference compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance) {
  Difference d;
  for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
    int m = 0;
    for (size_t c = 0; c < 4; ++c) m = std::max(m, std::abs(int(a[i + c]) - int(b[i + c])));
    d.max = std::max(d.max, m);
    d.pixels_over += m > tolerance;
  }
  return d;
}

TEST(SurfaceWithoutGl, StartsAndDrawsThePicturesTheGlPathDraws) {
  const Drawn cpu = drawScreen("1", true);
  ASSERT_FALSE(cpu.text.empty()) << "the surface without GL did not start (the fonts?)";
  EXPECT_FALSE(cpu.had_gl);
  ASSERT_NE(cpu.text.find("done"), std::string::npos) << "the screen is " << cpu.text;
  ASSERT_EQ(cpu.picture.size(), size_t{400} * 200 * 4) << "the surface without GL presented no frame";
  ASSERT_TRUE(cpu.settled) << "no frame drawn without GL showed the selection and the hollow cursor";
  // Not one colour all over: the text and the cells are drawn.
  size_t distinct = 0;
  std::vector<uint32_t> seen;
  for (size_t i = 0; i + 3 < cpu.picture.size() && distinct < 8; i += 4) {
    const uint32_t v = uint32_t(cpu.picture[i]) << 16 | uint32_t(cpu.picture[i + 1]) << 8 | cpu.picture[i + 2];
    if (std::find(seen.begin(), seen.end(), v) == seen.end()) seen.push_back(v), ++distinct;
  }
  EXPECT_GE(distinct, 8u) << "the frame drawn without GL shows next to nothing";

  const Drawn gpu = drawScreen("1", false);
  KAVRO_NEEDS(gpu.had_gl && !gpu.picture.empty(), "an OpenGL 4.5 context");
  ASSERT_TRUE(gpu.settled) << "no GL frame showed the selection and the hollow cursor";
  ASSERT_EQ(gpu.text, cpu.text);
  ASSERT_EQ(gpu.picture.size(), cpu.picture.size());
  const Difference d = compare(gpu.picture, cpu.picture, 2);
  std::printf("GL and processor frames: largest channel difference %d, %zu pixels more than 2 apart\n", d.max,
              d.pixels_over);
  EXPECT_LE(d.max, 2) << d.pixels_over << " pixels differ by more than 2";
}

// KAVRO_GL=0 has the processor draw where GL would start.
TEST(SurfaceWithoutGl, KavroGlZeroHasTheProcessorDrawEvenWhereGlCanStart) {
  const Drawn d = drawScreen("0", false);
  ASSERT_FALSE(d.text.empty()) << "the surface did not start (the fonts?)";
  EXPECT_FALSE(d.had_gl);
  EXPECT_TRUE(d.settled) << "no frame drawn by the processor showed the selection and the hollow cursor; the screen is "
                         << d.text;
}

}  // namespace
}  // namespace corvath::app
