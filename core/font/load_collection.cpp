#include "core/font/shared_grid_set.h"
#include "core/font/synthetic_style.h"
#include "core/support/log.h"

namespace corvath::font {

namespace text = platform::text;

namespace {

// The first candidate of one query joins the style's list; false when there is none.
Error addFirstCandidate(Collection& c, Style style, const Descriptor& d, bool& found) {
  found = false;
  DiscoverIterator it;
  if (Error e = Discover::discover(d, it); e != Error::None) return e;
  std::optional<DeferredFace> candidate;
  if (Error e = it.next(candidate); e != Error::None) return e;
  if (!candidate) return Error::None;
  std::string name;
  if (Error e = candidate->name(name); e != Error::None) return e;
  log::info("font_shared_grid_set", "font ", styleName(style), ": ", name);
  FontIndex index;
  if (Error e = c.add(std::move(*candidate), {style, SizeAdjustment::none, false}, index); e != Error::None) return e;
  found = true;
  return Error::None;
}

Error addConfigured(Collection& c, Style style, const Descriptor& d) {
  bool found = false;
  if (Error e = addFirstCandidate(c, style, d, found); e != Error::None) return e;
  // A variation may be what makes a family bold or italic: look again without the traits.
  if (!found && style != Style::regular && !d.variations.empty()) {
    Descriptor plain = d;
    plain.bold = plain.italic = false;
    if (Error e = addFirstCandidate(c, style, plain, found); e != Error::None) return e;
  }
  if (!found)
    log::warn("font_shared_grid_set", "font-family ", styleName(style), " not found: ", d.family.value_or(""));
  return Error::None;
}

Error addEmojiFallback(Collection& c) {
  auto font = text::Font::createWithName(kEmojiFamily, 12.0);
  if (!font) return Error::OutOfMemory;
  FontIndex index;
  if (font->copyFamilyName() == std::string(kEmojiFamily)) {
    DeferredFace face;
    face.font = std::move(font);
    return c.add(std::move(face), {Style::regular, SizeAdjustment::none, true}, index);
  }
  // The name matched another family: ask discovery for the family itself.
  Descriptor d;
  d.family = kEmojiFamily;
  DiscoverIterator it;
  if (Error e = Discover::discover(d, it); e != Error::None) return e;
  std::optional<DeferredFace> candidate;
  if (Error e = it.next(candidate); e != Error::None) return e;
  if (!candidate) return Error::None;
  return c.add(std::move(*candidate), {Style::regular, SizeAdjustment::none, true}, index);
}

Error load(SharedGridSet::Key const& key, DesiredSize size, const SharedGridSet::DerivedConfig& config,
           Collection& c) {
  for (Style style : kStyles)
    for (const Descriptor& d : key.descriptors(style))
      if (Error e = addConfigured(c, style, d); e != Error::None) return e;

  // With no regular face the colour-emoji font would become the primary face and give every cell
  // its width: take the system's monospace family for every style still empty.
  if (c.count(Style::regular) == 0) {
    const std::string family = text::resolveFamilyName("monospace").value_or("monospace");
    for (Style style : kStyles) {
      if (c.count(style) != 0) continue;
      Descriptor d;
      d.family = family;
      d.size = size.points;
      d.bold = style == Style::bold || style == Style::bold_italic;
      d.italic = style == Style::italic || style == Style::bold_italic;
      if (Error e = addConfigured(c, style, d); e != Error::None) return e;
    }
  }

  if (c.count(Style::regular) != 0 &&
      (c.count(Style::bold) == 0 || c.count(Style::italic) == 0 || c.count(Style::bold_italic) == 0)) {
    if (Error e = completeStyles(c, config.synthetic_style); e != Error::None) return e;
  }
  return addEmojiFallback(c);
}

}  // namespace

Error SharedGridSet::loadCollection(const Key& key, DesiredSize size, const DerivedConfig& config, Collection& out) {
  Collection c(LoadOptions{size, key.metricModifiers()});
  discovery_initialized_ = true;
  if (Error e = load(key, size, config, c); e != Error::None) return e;
  out = std::move(c);
  return Error::None;
}

}  // namespace corvath::font
