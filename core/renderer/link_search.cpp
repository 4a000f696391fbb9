#include "core/renderer/link_search.h"

#include "core/support/utf8.h"

namespace corvath::renderer {

namespace {

// The modifiers that make a binding: shift, control, alt and super, either side.
constexpr uint16_t kBindingMods = 0x0f;

bool qualifies(const config::DerivedLink& l, const PointerState& p) {
  const bool mods = (l.highlight.mods & kBindingMods) == (p.mods & kBindingMods);
  switch (l.highlight.kind) {
    case kLinkAlways: return true;
    case kLinkHover: return p.cell.has_value();
    case kLinkAlwaysMods: return mods;
    case kLinkHoverMods: return p.cell.has_value() && mods;
    default: return false;
  }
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
      v.cells.resize(v.text.size(), {static_cast<uint16_t>(x), static_cast<uint16_t>(y)});
    }
    if (!row.raw.wrap()) {
      v.text.push_back('\n');
      v.cells.emplace_back(static_cast<uint16_t>(row.cells.empty() ? 0 : row.cells.size() - 1),
                           static_cast<uint16_t>(y));
    }
  }
  return v;
}

void addRegexLinks(std::span<const config::DerivedLink> links, const RenderState& state, const PointerState& pointer,
                   LinkCellSet& out) {
  bool any = false;
  for (const config::DerivedLink& l : links) any = any || qualifies(l, pointer);
  if (!any) return;
  const ViewportText v = viewportText(state);
  for (const config::DerivedLink& l : links) {
    if (!qualifies(l, pointer)) continue;
    const bool hover = l.highlight.kind == kLinkHover || l.highlight.kind == kLinkHoverMods;
    size_t from = 0;
    while (from <= v.text.size()) {
      const auto m = l.search(v.text, from);
      if (!m) break;
      const auto [start, end] = *m;
      bool take = !hover;
      if (hover)
        for (size_t i = start; i < end && !take; ++i) take = v.cells[i] == *pointer.cell;
      if (take)
        for (size_t i = start; i < end; ++i)
          if (v.text[i] != '\n') out.insert(v.cells[i].first, v.cells[i].second);
      // An empty match moves on by one byte so the search always advances.
      from = end > start ? end : end + 1;
    }
  }
}

}  // namespace corvath::renderer
