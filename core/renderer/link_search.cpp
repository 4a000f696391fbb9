/*
 * Flattens the viewport into one UTF-8 string with a parallel table that leads from each byte back
 * to its cell, then collects the cells covered by pattern matches. addRegexLinks drives this: it
 * filters entries with qualifies, builds the text once through viewportText, and calls
 * boundedSearch repeatedly from a moving offset. Match offsets index the table directly, so text
 * and cells must stay equal in length.
 */
#include "core/renderer/link_search.h"

#include <oniguruma.h>

#include "core/support/log.h"
#include "core/support/utf8.h"

namespace corvath::renderer {

namespace {

// The modifiers that make a binding: shift, control, alt and super, either side.
constexpr uint16_t kBindingMods = 0x0f;

bool qualifies(const config::DerivedLink& l, const PointerState& p) {
  // Bits outside the low four are ignored, but those four must be equal: an entry wanting 0x8
  // accepts held 0x18 and rejects 0x9.
  const bool mods = (l.highlight.mods & kBindingMods) == (p.mods & kBindingMods);
  switch (l.highlight.kind) {
    case kLinkAlways: return true;
    case kLinkHover: return p.cell.has_value();
    case kLinkAlwaysMods: return mods;
    case kLinkHoverMods: return p.cell.has_value() && mods;
    default: return false;
  }
}

// One search of the viewport text; the limits keep crafted output from stalling a frame.
enum class Found : uint8_t { match, none, error };
Found boundedSearch(const config::DerivedLink& l, std::string_view text, size_t from, size_t* start, size_t* end) {
  // An entry without a pattern counts as no match, so the caller goes on to the next entry; an
  // error would end the whole pass.
  if (!l.pattern) return Found::none;
  OnigRegion* region = onig_region_new();
  OnigMatchParam* mp = onig_new_match_param();
  if (!region || !mp) {
    if (region) onig_region_free(region, 1);
    if (mp) onig_free_match_param(mp);
    return Found::error;
  }
  onig_initialize_match_param(mp);
  onig_set_retry_limit_in_match_of_match_param(mp, kLinkRetryLimitInMatch);
  onig_set_retry_limit_in_search_of_match_param(mp, kLinkRetryLimitInSearch);
  const auto* s = reinterpret_cast<const OnigUChar*>(text.data());
  // The string still begins at s when the search starts at from, so look-behind sees the earlier
  // text and region's offsets count from the start of the text.
  const int r = onig_search_with_param(l.pattern.get(), s, s + text.size(), s + from, s + text.size(), region,
                                       ONIG_OPTION_NONE, mp);
  Found found = Found::none;
  if (r >= 0) {
    *start = static_cast<size_t>(region->beg[0]);
    *end = static_cast<size_t>(region->end[0]);
    found = Found::match;
  } else if (r != ONIG_MISMATCH) {
    found = Found::error;
  }
  onig_region_free(region, 1);
  onig_free_match_param(mp);
  return found;
}

}  // namespace

ViewportText viewportText(const RenderState& state) {
  ViewportText v;
  for (size_t y = 0; y < state.row_list.size(); ++y) {
    const RenderState::Row& row = state.row_list[y];
    for (size_t x = 0; x < row.cells.size(); ++x) {
      const RenderState::Cell& c = row.cells[x];
      utf8::append(v.text, c.raw.hasText() ? c.raw.codepoint() : 0);
      for (uint32_t cp : row.grapheme(c)) utf8::append(v.text, cp);
      // Only the bytes just appended get this cell: e with U+0301 adds three bytes, hence three
      // equal entries.
      v.cells.resize(v.text.size(), {static_cast<uint16_t>(x), static_cast<uint16_t>(y)});
    }
    if (!row.raw.wrap()) {
      v.text.push_back('\n');
      // The newline needs an entry too, to keep the lengths equal; it borrows the row's last
      // column, or 0 for a row without cells.
      v.cells.emplace_back(static_cast<uint16_t>(row.cells.empty() ? 0 : row.cells.size() - 1),
                           static_cast<uint16_t>(y));
    }
  }
  return v;
}

bool addRegexLinks(std::span<const config::DerivedLink> links, const RenderState& state, const PointerState& pointer,
                   LinkCellSet& out) {
  bool any = false;
  for (const config::DerivedLink& l : links) any = any || qualifies(l, pointer);
  if (!any) return true;
  const ViewportText v = viewportText(state);
  for (const config::DerivedLink& l : links) {
    if (!qualifies(l, pointer)) continue;
    const bool hover = l.highlight.kind == kLinkHover || l.highlight.kind == kLinkHoverMods;
    size_t from = 0;
    while (from <= v.text.size()) {
      size_t start = 0, end = 0;
      const Found f = boundedSearch(l, v.text, from, &start, &end);
      if (f == Found::none) break;
      if (f == Found::error) return false;
      bool take = !hover;
      // qualifies has already required a pointer cell for hover kinds. One byte of the match on
      // that cell is enough to take the whole match, including its part on other rows.
      if (hover)
        for (size_t i = start; i < end && !take; ++i) take = v.cells[i] == *pointer.cell;
      if (take)
        for (size_t i = start; i < end; ++i)
          if (v.text[i] != '\n') out.insert(v.cells[i].first, v.cells[i].second);
      // An empty match moves on by one byte so the search always advances.
      from = end > start ? end : end + 1;
    }
  }
  return true;
}

}  // namespace corvath::renderer
