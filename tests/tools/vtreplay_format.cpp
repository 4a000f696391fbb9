/*
 * Collects formatting options from the command line and writes the terminal's screen to standard
 * output as plain text, VT sequences or HTML. takeFormatOption handles one argument at a time and
 * checks only the format name; the extras and the selection are kept as text in FormatArgs.
 * writeFormatted parses those two later, because a selection can be resolved only against the
 * pages of an existing screen, so mistakes in them surface there.
 */
#include "tests/tools/vtreplay_format.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/search/screen_formatter.h"

namespace vtreplay {
namespace {

// Accepts digits only, with no sign or space, and leaves `out` alone on failure. The limit of nine
// digits keeps the value at 999999999 or less, which fits 32 bits without an overflow check.
bool parseNumber(std::string_view text, uint32_t& out) {
  if (text.empty() || text.size() > 9) return false;
  uint32_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  out = v;
  return true;
}

// "C,R" with row 0 the oldest history row.
std::optional<corvath::Pin> parsePoint(const corvath::PageList& pages, std::string_view text) {
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  uint32_t c = 0, r = 0;
  // "12,3" is column 12, row 3; "1,2,3" fails because "2,3" is not a number. The column is checked
  // before it is narrowed, as 65536 would otherwise turn into 0.
  if (!parseNumber(text.substr(0, comma), c) || !parseNumber(text.substr(comma + 1), r) ||
      c > 0xFFFF)
    return std::nullopt;
  return pages.pin(corvath::Point{corvath::Point::screen, static_cast<uint16_t>(c), r});
}

bool parseExtras(std::string_view text, uint8_t& flags) {
  using corvath::search::VtExtras;
  static constexpr struct {
    const char* name;
    uint8_t flag;
  } kNames[] = {{"cursor_position", VtExtras::cursor_position},
                {"cursor_style", VtExtras::cursor_style},
                {"cursor_hyperlink", VtExtras::cursor_hyperlink},
                {"protection", VtExtras::protection},
                {"kitty_keyboard", VtExtras::kitty_keyboard},
                {"charsets", VtExtras::charsets}};
  flags = 0;
  if (text.empty()) return true;
  // Recognised only as the whole value: in "all,charsets" it is looked up as a flag name and
  // fails.
  if (text == "all") {
    flags = 0x3F;
    return true;
  }
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view name = text.substr(0, comma);
    bool found = false;
    for (const auto& n : kNames)
      if (name == n.name) {
        flags |= n.flag;
        found = true;
      }
    if (!found) return false;
    // Needed before the step below: npos + 1 wraps to 0, which would remove nothing and repeat the
    // last name forever.
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return true;
}

}  // namespace

// True means the argument was one of these options, even a wrong one; `bad` tells whether it was
// wrong. `i` is left on the last argument used, so the caller's loop still has to advance past it.
bool takeFormatOption(int argc, char** argv, int& i, FormatArgs& args, bool& bad) {
  const char* a = argv[i];
  const bool has_value = i + 1 < argc;
  if (std::strcmp(a, "--format") == 0) {
    // Assigns and returns true at once: the option is known, but its value is missing.
    if (!has_value) return bad = true;
    args.format = argv[++i];
    if (*args.format != "plain" && *args.format != "vt" && *args.format != "html") bad = true;
  } else if (std::strcmp(a, "--unwrap") == 0) {
    args.unwrap = true;
  } else if (std::strcmp(a, "--trim") == 0) {
    args.trim = true;
  } else if (std::strcmp(a, "--colors") == 0) {
    args.colors = true;
  } else if (std::strcmp(a, "--extras") == 0) {
    if (!has_value) return bad = true;
    args.extras = argv[++i];
  } else if (std::strcmp(a, "--select") == 0) {
    if (!has_value) return bad = true;
    args.selection = argv[++i];
  } else {
    return false;
  }
  return true;
}

// args.format must be set, as it is dereferenced without a test. Returns 2 for bad extras or
// selection, 1 when formatting fails, else 0.
int writeFormatted(corvath::Terminal& terminal, const FormatArgs& args) {
  using namespace corvath::search;
  corvath::Screen& screen = terminal.screen();
  ScreenFormatter::Options o;
  o.screen = &screen;
  o.format = *args.format == "vt" ? Format::vt : *args.format == "html" ? Format::html : Format::plain;
  o.unwrap = args.unwrap;
  o.trim = args.trim;
  o.content = true;
  if (!parseExtras(args.extras, o.extras.flags)) {
    std::fprintf(stderr, "vtreplay: unknown --extras flag in %s\n", args.extras.c_str());
    return 2;
  }
  // Declared outside the branch because o.palette points to it until format has run.
  Palette palette;
  if (args.colors) {
    palette = terminal.palette.current;
    o.palette = &palette;
    auto inEffect = [](const corvath::DynamicRGB& c) {
      // An override wins over the default; with neither, the colour stays unset.
      return c.override_value ? c.override_value : c.default_value;
    };
    o.foreground = inEffect(terminal.colors[0]);
    o.background = inEffect(terminal.colors[1]);
  }
  if (!args.selection.empty()) {
    std::string_view text = args.selection;
    bool rect = false;
    // The suffix has to go before the split: "0,0:10,5:rect" becomes "0,0:10,5", whose halves both
    // parse, while "10,5:rect" would not.
    if (text.size() > 5 && text.substr(text.size() - 5) == ":rect") {
      rect = true;
      text.remove_suffix(5);
    }
    const size_t colon = text.find(':');
    std::optional<corvath::Pin> a, b;
    if (colon != std::string_view::npos) {
      a = parsePoint(screen.pages, text.substr(0, colon));
      b = parsePoint(screen.pages, text.substr(colon + 1));
    }
    if (!a || !b) {
      std::fprintf(stderr, "vtreplay: bad --select %s\n", args.selection.c_str());
      return 2;
    }
    corvath::Selection sel;
    sel.start = *a;
    sel.end = *b;
    sel.rectangle = rect;
    o.selection = sel;
  }
  // The text is built completely before any is written, so a failure puts nothing on standard
  // output.
  std::string out;
  corvath::StringWriter w(out);
  if (!ScreenFormatter::format(o, w)) {
    std::fprintf(stderr, "vtreplay: formatting failed\n");
    return 1;
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace vtreplay
