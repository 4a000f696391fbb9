// energyframe: one frame of the tab activity animation as a PNG, drawn by the GL program on a
// headless context, or with --cpu by the plain C++ reference of the same arithmetic.
//
//   energyframe --size WxH --time T --seed S [--scale N] [--dark]
//               [--burst START,ALONG,ACROSS,GAIN]... [--cpu] OUT.png
//
// The size is in points and the frame has scale × that many pixels (scale 2 by default); the
// clock and the fade-in are as after T seconds of a run; only the given bursts exist. --dark makes
// the faint levels whiter, as the dark appearance does. The PNG holds straight alpha.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "Kavro/window/tabs/energy_program.h"
#include "Kavro/window_rules/energy_model.h"
#include "platform/gpu/gl_context.h"
#include "tests/tools/png_file.h"

namespace {

using namespace kavro::window;

int usage() {
  std::fputs(
      "usage: energyframe --size WxH --time T --seed S [--scale N] [--dark] [--burst START,ALONG,ACROSS,GAIN]... "
      "[--cpu] OUT.png\n",
      stderr);
  return 2;
}

bool number(const std::string& text, double& out) {
  const char* end = text.data() + text.size();
  auto res = std::from_chars(text.data(), end, out);
  return res.ec == std::errc() && res.ptr == end && std::isfinite(out);
}

bool numbers(const std::string& text, char sep, std::vector<double>& out) {
  size_t start = 0;
  while (true) {
    size_t at = text.find(sep, start);
    double v;
    if (!number(text.substr(start, at == std::string::npos ? std::string::npos : at - start), v)) return false;
    out.push_back(v);
    if (at == std::string::npos) return true;
    start = at + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<double> size;
  double time = -1, seed = 0, scale = 2;
  bool dark = false, cpu = false, hasSeed = false;
  std::vector<EnergyBurst> bursts;
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool more = i + 1 < args.size();
    if (a == "--size" && more) {
      if (!numbers(args[++i], 'x', size) || size.size() != 2) return usage();
    } else if (a == "--time" && more) {
      if (!number(args[++i], time) || time < 0) return usage();
    } else if (a == "--seed" && more) {
      if (!number(args[++i], seed)) return usage();
      hasSeed = true;
    } else if (a == "--scale" && more) {
      if (!number(args[++i], scale) || scale <= 0 || scale > 8) return usage();
    } else if (a == "--burst" && more) {
      std::vector<double> v;
      if (!numbers(args[++i], ',', v) || v.size() != 4) return usage();
      bursts.push_back(EnergyBurst{float(v[0]), float(v[1]), float(v[2]), float(v[3])});
    } else if (a == "--dark") {
      dark = true;
    } else if (a == "--cpu") {
      cpu = true;
    } else if (out.empty() && a.rfind("--", 0) != 0) {
      out = a;
    } else {
      return usage();
    }
  }
  if (size.size() != 2 || time < 0 || !hasSeed || out.empty()) return usage();
  if (bursts.size() > size_t(kEnergyMaxBursts)) {
    std::cerr << "energyframe: at most " << kEnergyMaxBursts << " bursts\n";
    return 2;
  }
  int width = int(std::lround(size[0] * scale)), height = int(std::lround(size[1] * scale));
  if (width < 1 || height < 1 || width > 8192 || height > 8192) return usage();

  EnergyFrame frame;
  frame.u.resolution[0] = float(width);
  frame.u.resolution[1] = float(height);
  frame.u.time = float(time);
  frame.u.seed = float(seed);
  frame.u.fade = easedFade(std::min(float(time) / kEnergyFadeIn, 1.0f));
  frame.u.cellPitch = energyCellPitch(scale);
  frame.u.coolMix = dark ? 0.45f : 0.0f;
  frame.palette = defaultEnergyPalette();
  for (size_t i = 0; i < bursts.size(); ++i) frame.bursts[i] = bursts[i];

  std::vector<uint8_t> rgba;
  if (cpu) {
    rgba = rgba8(energyImage(frame, width, height));
  } else {
    std::string why;
    std::unique_ptr<platform::gpu::GlContext> context = platform::gpu::GlContext::create(&why);
    if (!context) {
      std::cerr << "energyframe: no GL context: " << why << "\n";
      return 1;
    }
    platform::gpu::ContextScope scope(*context);
    std::unique_ptr<EnergyProgram> program = EnergyProgram::build(&why);
    if (!program) {
      std::cerr << "energyframe: the program did not build: " << why << "\n";
      return 1;
    }
    rgba = drawEnergyOffscreen(*program, frame, width, height);
    if (rgba.empty()) {
      std::cerr << "energyframe: could not draw\n";
      return 1;
    }
  }
  if (!writeRgbaPng(out.c_str(), rgba, uint32_t(width), uint32_t(height))) {
    std::cerr << "energyframe: cannot write " << out << "\n";
    return 1;
  }
  std::cout << out << " " << width << "x" << height << (cpu ? " cpu" : " gl") << "\n";
  return 0;
}
