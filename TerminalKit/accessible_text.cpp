// The accessibility model: the terminal's whole text and the answers assistive technologies ask
// for about it, in UTF-16 ranges.
#include "TerminalKit/accessible_text.h"

#include <fontconfig/fontconfig.h>
#include <glib.h>

#include <algorithm>

#include "TerminalKit/surface_state.h"
#include "core/include/corvath.h"

namespace terminalkit {

namespace {

// A cached screen text younger than this is answered again: assistive technologies ask several
// questions in a row, and each read copies the whole scrollback.
constexpr int64_t kScreenTextLifetimeUs = 500'000;

// Each of these characters fits in one UTF-16 unit, so a text can be tested unit by unit; a
// carriage return followed by a line feed counts as two.
bool isNewline(gunichar c) { return (c >= 0x0a && c <= 0x0d) || c == 0x85 || c == 0x2028 || c == 0x2029; }

}  // namespace

int64_t AccessibleText::nowUs() const { return clock ? clock() : g_get_monotonic_time(); }

std::string AccessibleText::screenText() {
  const int64_t now = nowUs();
  // The age must stay below the limit: text read at 1,000,000 is reused at 1,499,999 and read
  // again at 1,500,000.
  if (screenText_ && now - screenText_->readAt < kScreenTextLifetimeUs) return screenText_->text;
  std::string text;
  if (state_.surface() != nullptr) {
    corvath_selection_s all{};
    all.top_left = {CORVATH_POINT_SCREEN, CORVATH_POINT_COORD_TOP_LEFT, 0, 0};
    all.bottom_right = {CORVATH_POINT_SCREEN, CORVATH_POINT_COORD_BOTTOM_RIGHT, 0, 0};
    all.rectangle = false;
    corvath_text_s result{};
    if (corvath_surface_read_text(state_.surface(), all, &result)) {
      if (result.text) text.assign(result.text, result.text_len);
      corvath_surface_free_text(state_.surface(), &result);
    }
  }
  // An empty text from a missing surface or a failed read is kept as well, so it is answered until
  // it expires or `forget()` drops it.
  screenText_ = ScreenText{text, now};
  return text;
}

namespace {

std::u16string utf16(const std::string& s) {
  glong n = 0;
  gunichar2* u = g_utf8_to_utf16(s.data(), static_cast<glong>(s.size()), nullptr, &n, nullptr);
  if (u == nullptr) {
    // Text from the terminal is valid UTF-8; anything else is made so first.
    char* valid = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
    // The repaired copy ends in a zero byte, so -1 lets GLib find its length, which may differ
    // from that of `s`.
    u = g_utf8_to_utf16(valid, -1, nullptr, &n, nullptr);
    g_free(valid);
  }
  std::u16string out(reinterpret_cast<const char16_t*>(u), static_cast<size_t>(n));
  g_free(u);
  return out;
}

}  // namespace

// With a selection handler, the selected string is searched for in the screen text, both in UTF-16
// so that location and length count the same units: "cd" in "ab cd" gives {3, 2}. An empty,
// missing or unmatched selection gives `kNotFound`. Without a handler the core's own offsets
// answer, and a failed read gives {0, 0}.
AccessibleText::TextRange AccessibleText::selectedRange() {
  if (state_.selectionHandler()) {
    const std::optional<std::string> selected =
        state_.selectionHandler()->selectedText ? state_.selectionHandler()->selectedText() : std::nullopt;
    if (!selected || selected->empty()) return {kNotFound, 0};
    const std::u16string text = utf16(screenText());
    const std::u16string needle = utf16(*selected);
    const size_t at = text.find(needle);
    if (at == std::u16string::npos) return {kNotFound, 0};
    return {static_cast<int64_t>(at), static_cast<int64_t>(needle.size())};
  }
  if (state_.surface() == nullptr) return {0, 0};
  corvath_text_s result{};
  if (!corvath_surface_read_selection(state_.surface(), &result)) return {0, 0};
  const TextRange range{result.offset_start, result.offset_len};
  corvath_surface_free_text(state_.surface(), &result);
  return range;
}

int64_t AccessibleText::numberOfCharacters() { return static_cast<int64_t>(utf16(screenText()).size()); }

AccessibleText::TextRange AccessibleText::visibleCharacterRange() { return {0, numberOfCharacters()}; }

int64_t AccessibleText::lineForIndex(int64_t index) {
  const std::u16string text = utf16(screenText());
  const auto end = static_cast<size_t>(std::clamp<int64_t>(index, 0, static_cast<int64_t>(text.size())));
  return std::count_if(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end),
                       [](char16_t c) { return isNewline(c); });
}

std::optional<std::string> AccessibleText::stringForRange(TextRange range) {
  const std::u16string text = utf16(screenText());
  // Once the location is known to lie within the text, the subtraction cannot go negative, and it
  // avoids a sum that could overflow. A location of `kNotFound` is refused here, while an empty
  // range at the very end passes.
  if (range.location < 0 || range.length < 0 || range.location > static_cast<int64_t>(text.size()) ||
      range.length > static_cast<int64_t>(text.size()) - range.location)
    return std::nullopt;
  const std::u16string part = text.substr(static_cast<size_t>(range.location), static_cast<size_t>(range.length));
  // A range that cuts a surrogate pair keeps the half as the replacement character.
  std::string out;
  for (size_t i = 0; i < part.size(); ++i) {
    gunichar c = part[i];
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < part.size() && part[i + 1] >= 0xdc00 && part[i + 1] <= 0xdfff) {
      // The pair d83d de00 gives 0x10000 + 0xf400 + 0x200 = 0x1f600.
      c = 0x10000 + ((c - 0xd800) << 10) + (part[i + 1] - 0xdc00);
      ++i;
    } else if (c >= 0xd800 && c <= 0xdfff) {
      c = 0xfffd;
    }
    char buf[6];
    out.append(buf, static_cast<size_t>(g_unichar_to_utf8(c, buf)));
  }
  return out;
}

std::optional<AccessibleText::AttributedText> AccessibleText::attributedStringForRange(TextRange range) {
  std::optional<std::string> text = stringForRange(range);
  if (!text) return std::nullopt;
  AttributedText out{std::move(*text), std::nullopt};
  if (state_.surface() == nullptr) return out;
  // The pattern and the name are both released here, the name only after it is copied into `font`.
  if (FcPattern* font = corvath_surface_quicklook_font(state_.surface())) {
    if (FcChar8* name = FcNameUnparse(font)) {
      out.font = reinterpret_cast<const char*>(name);
      FcStrFree(name);
    }
    FcPatternDestroy(font);
  }
  return out;
}

}  // namespace terminalkit
