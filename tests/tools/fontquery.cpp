// fontquery: loads the font collection a configuration gives and prints its cell metrics and
// faces, the way a new font grid would see them.
//
//   fontquery [--config FILE] [--family NAME]... [--style regular|bold|italic|bold_italic]
//             [--size PT] [--dpi N] [--log] [--faces]
//
// Each --family acts as a font-family line after the file; then the configuration is finalised.
// --faces lists the entries of every style in turn, or of the --style alone. A failure prints
// "fontquery: error.NAME" and exits 1.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/config/config.h"
#include "core/config/derived.h"
#include "core/config/loader.h"
#include "core/font/collection.h"
#include "core/font/metrics.h"
#include "core/font/shared_grid_set.h"
#include "core/support/log.h"

namespace {

using namespace corvath;

int usage() {
  std::fprintf(stderr,
               "usage: fontquery [--config FILE] [--family NAME]... [--style regular|bold|italic|bold_italic]\n"
               "                 [--size PT] [--dpi N] [--log] [--faces]\n");
  return 2;
}

int fail(std::string_view name) {
  std::printf("fontquery: error.%.*s\n", int(name.size()), name.data());
  return 1;
}

// The largest resolution a surface can ask for (a content scale of 64).
constexpr unsigned long kMaxDpi = 72 * 64;

void printFace(font::Collection& c, font::Style style, size_t position) {
  const font::Collection::Entry& e = c.entry(style, position);
  std::printf("face style=%s index=%zu", font::styleName(style), position);
  if (e.alias) {
    for (font::Style s : font::kStyles)
      for (size_t i = 0; i < c.count(s); ++i)
        if (&c.entry(s, i) == e.alias) std::printf(" alias=%s:%zu\n", font::styleName(s), i);
    return;
  }
  const platform::text::Font* f = e.font();
  const char* synthetic = "none";
  if (const font::Face* face = std::get_if<font::Face>(&e.state)) {
    if (face->synthetic_bold)
      synthetic = "bold";
    else if (face->font->matrix())
      synthetic = "italic";
  }
  std::printf(" family=\"%s\" style_name=\"%s\" file=%s synthetic=%s fallback=%d\n",
              f->copyFamilyName().value_or("").c_str(), f->copyFontDescriptor().styleName().value_or("").c_str(),
              f->path().c_str(), synthetic, e.fallback ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
  const char* config_path = nullptr;
  std::vector<std::string> families;
  std::optional<font::Style> only_style;
  std::optional<float> size;
  unsigned long dpi = 72;
  bool with_log = false, faces = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const bool has_value = i + 1 < argc;
    if (std::strcmp(a, "--config") == 0 && has_value) {
      config_path = argv[++i];
    } else if (std::strcmp(a, "--family") == 0 && has_value) {
      families.emplace_back(argv[++i]);
    } else if (std::strcmp(a, "--style") == 0 && has_value) {
      const std::string s = argv[++i];
      for (font::Style style : font::kStyles)
        if (s == font::styleName(style)) only_style = style;
      if (!only_style) return usage();
    } else if (std::strcmp(a, "--size") == 0 && has_value) {
      char* end = nullptr;
      const float v = std::strtof(argv[++i], &end);
      if (*end != '\0' || !(v > 0) || v > 1000) return usage();
      size = v;
    } else if (std::strcmp(a, "--dpi") == 0 && has_value) {
      char* end = nullptr;
      dpi = std::strtoul(argv[++i], &end, 10);
      if (*end != '\0' || dpi == 0 || dpi > kMaxDpi) return usage();
    } else if (std::strcmp(a, "--log") == 0) {
      with_log = true;
    } else if (std::strcmp(a, "--faces") == 0) {
      faces = true;
    } else {
      return usage();
    }
  }
  log::setSwitches({with_log, false});

  config::Config cfg = config::Config::makeDefault();
  if (config_path) {
    int fd = -1;
    if (config::Error e = config::openConfigFile(config_path, fd); e != config::Error::None)
      return fail(config::errorName(e));
    config::Error e = cfg.loadFile(fd, config_path);
    ::close(fd);
    if (e != config::Error::None) return fail(config::errorName(e));
  }
  for (const std::string& f : families)
    if (config::Error e = config::parseIntoField(cfg, "font-family", f); e != config::Error::None)
      return fail(config::errorName(e));
  if (config::Error e = cfg.finalize(); e != config::Error::None) return fail(config::errorName(e));
  config::SurfaceDerivedConfig derived;
  if (config::Error e = config::SurfaceDerivedConfig::init(cfg, derived); e != config::Error::None)
    return fail(config::errorName(e));

  const font::DesiredSize desired{size.value_or(cfg.font_size), static_cast<uint16_t>(dpi),
                                  static_cast<uint16_t>(dpi)};
  const auto key = font::SharedGridSet::Key::init(derived.font, desired);
  font::SharedGridSet set;
  font::Collection collection;
  if (font::Error e = set.loadCollection(key, desired, derived.font, collection); e != font::Error::None)
    return fail(font::errorName(e));
  if (collection.count(font::Style::regular) == 0) return fail(font::errorName(font::Error::CannotLoadPrimaryFont));
  font::Face* primary = nullptr;
  if (font::Error e = collection.getFaceByIndex(font::FontIndex::make(font::Style::regular, 0), primary);
      e != font::Error::None)
    return fail(font::errorName(e));
  const font::Metrics m = font::Metrics::calc(font::getMetrics(*primary), key.metricModifiers());

  std::printf(
      "metrics cell_width=%u cell_height=%u cell_baseline=%u underline_position=%u underline_thickness=%u "
      "strikethrough_position=%u strikethrough_thickness=%u overline_position=%d overline_thickness=%u "
      "box_thickness=%u cursor_thickness=%u cursor_height=%u\n",
      m.cell_width, m.cell_height, m.cell_baseline, m.underline_position, m.underline_thickness,
      m.strikethrough_position, m.strikethrough_thickness, m.overline_position, m.overline_thickness,
      m.box_thickness, m.cursor_thickness, m.cursor_height);
  if (faces)
    for (font::Style s : font::kStyles)
      if (!only_style || *only_style == s)
        for (size_t i = 0; i < collection.count(s); ++i) printFace(collection, s, i);
  return 0;
}
