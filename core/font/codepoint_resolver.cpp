/*
 * Turns a codepoint, style and optional presentation into the index of a face in the collection.
 * `getIndex` drives the search and stops at the first answer; `mapped` handles configured
 * overrides and `fallback` guards the costly `search`. Presence is judged by `entryHasCodepoint`
 * for listed faces and for search candidates alike. Faces found by `mapped` or `search` are added
 * to the regular list, so later lookups meet them there without searching again.
 */
#include "core/font/codepoint_resolver.h"

#include <cstdio>
#include <new>

#include "core/font/sprite/sprite_face.h"
#include "core/support/log.h"
#include "core/terminal/unicode.h"

namespace corvath::font {

namespace text = platform::text;

namespace {
constexpr std::string_view kScope = "font_codepoint_resolver";

// Codepoints above U+FFFF need two UTF-16 units, as U+1F600 does, and the font then fills two
// glyph slots. The first slot is the one reported.
bool glyphLookup(const text::Font& font, uint32_t cp, uint16_t& first) {
  uint16_t units[2], glyphs[2] = {0, 0};
  const size_t n = codepointToUtf16(cp, units) ? 2 : 1;
  const bool found = font.glyphsForCharacters({units, n}, {glyphs, n});
  first = glyphs[0];
  return found;
}

std::string hexUpper(uint32_t cp) {
  // Eight hex digits and the terminator are the most a 32-bit value needs, so the text is never
  // cut.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%X", cp);
  return buf;
}
}  // namespace

bool isColorGlyph(const Face& face, uint32_t g) {
  if (!face.color) return false;
  const ColorState& c = *face.color;
  (void)g;
  // Bitmap and layered colour fonts colour every glyph they have (COLR counts as sbix does).
  // SVG documents are never drawn here (see ColorState): their glyphs come from outlines.
  return c.sbix || c.colr;
}

bool entryHasCodepoint(const Collection::Entry& entry, uint32_t cp, PresentationMode mode) {
  const Collection::Entry& e = entry.alias ? *entry.alias : entry;
  const text::Font* font = e.font();
  if (!font || cp > 0x10FFFF) return false;
  // Default mode is settled here. A face that is not a fallback may answer with either
  // presentation, while a fallback face must match the codepoint's default.
  if (mode.kind == PresentationMode::Kind::default_) {
    if (!e.fallback) mode = PresentationMode::anyPresentation();
    else mode = PresentationMode::explicitly(mode.presentation);
  }
  if (!e.loaded()) {
    const bool has = font->copyFontDescriptor().hasCharacter(cp);
    if (mode.kind == PresentationMode::Kind::any) return has;
    // With no loaded face to ask, the font's colour trait stands in for the colour of the glyph.
    const bool colour = (font->symbolicTraits() & text::kTraitColorGlyphs) != 0;
    return colour == (mode.presentation == Presentation::emoji) && has;
  }
  uint16_t g = 0;
  if (!glyphLookup(*font, cp, g)) return false;
  if (mode.kind == PresentationMode::Kind::any) return true;
  const bool colour = isColorGlyph(std::get<Face>(e.state), g);
  return mode.presentation == Presentation::emoji ? colour : !colour;
}

bool CodepointResolver::Styles::enabled(Style s) const {
  switch (s) {
    case Style::regular: return regular;
    case Style::bold: return bold;
    case Style::italic: return italic;
    case Style::bold_italic: return bold_italic;
  }
  // A value outside the enum counts as disabled, so `getIndex` resolves it as regular.
  return false;
}

CodepointResolver::CodepointResolver(Collection collection, Styles styles, bool discover,
                                     const CodepointMap* codepoint_map)
    : collection_(std::move(collection)), styles_(styles), discover_(discover), codepoint_map_(codepoint_map) {}

// Finds a face for a configured range. Entries with equal descriptors share one cached face, and a
// face that lacks this codepoint gives none, so `getIndex` goes on with the normal order.
std::optional<FontIndex> CodepointResolver::mapped(uint32_t cp) {
  const CodepointMapEntry* found = nullptr;
  // Walking backwards lets the last entry win where ranges overlap.
  for (auto it = codepoint_map_->rbegin(); it != codepoint_map_->rend(); ++it)
    if (cp >= it->first && cp <= it->last) {
      found = &*it;
      break;
    }
  if (!found) return std::nullopt;
  const Descriptor& d = found->descriptor;
  HashInput key;
  d.hash(key);

  std::optional<FontIndex> index;
  if (auto cached = descriptor_cache_.find(key.data()); cached != descriptor_cache_.end()) {
    if (!cached->second) return std::nullopt;
    index = cached->second;
  } else {
    if (!discover_) return std::nullopt;
    DiscoverIterator it;
    std::optional<DeferredFace> face;
    Error e = Discover::discover(d, it);
    if (e == Error::None) e = it.next(face);
    if (e == Error::None && !face) {
      log::warn(kScope, "font lookup for codepoint map failed codepoint=", cp, " err=FontNotFound");
      // Only a lookup that ran and found nothing is remembered as none. Errors below are not
      // cached, so those are tried again.
      descriptor_cache_.emplace(key.data(), std::nullopt);
      return std::nullopt;
    }
    FontIndex added;
    if (e == Error::None) e = collection_.add(std::move(*face), {Style::regular, SizeAdjustment::ic_width, false}, added);
    if (e != Error::None) {
      log::warn(kScope, "codepoint override failed codepoint=", cp, " err=", log::Err{errorName(e)});
      return std::nullopt;
    }
    descriptor_cache_.emplace(key.data(), added);
    index = added;
  }
  const Collection::Entry& entry = collection_.entry(index->style(), index->position());
  if (entryHasCodepoint(entry, cp, PresentationMode::anyPresentation())) return index;
  return std::nullopt;
}

std::optional<FontIndex> CodepointResolver::fallback(uint32_t cp, PresentationMode mode) {
  // `search` reads the load options without a check, and the collection refuses deferred faces
  // when there are none.
  if (!discover_ || !collection_.loadOptions()) return std::nullopt;
  // The codepoint fills the low 32 bits, the kind takes two bits from 32 and the presentation sits
  // at 34. U+1F600 with default emoji gives 0x50001F600.
  const uint64_t search_key = uint64_t{cp} | uint64_t(mode.kind) << 32 | uint64_t(mode.presentation) << 34;
  if (failed_searches_.count(search_key)) return std::nullopt;
  ++fallback_searches_;
  const auto found = search(cp, mode);
  if (!found) {
    try {
      failed_searches_.insert(search_key);
    } catch (const std::bad_alloc&) {
      // Only costs a repeated search.
    }
  }
  return found;
}

// Takes candidates in the order discovery offers them and adds only the first that passes.
// Rejected ones are dropped, so they do not lengthen the regular list.
std::optional<FontIndex> CodepointResolver::search(uint32_t cp, PresentationMode mode) {
  Descriptor d;
  d.codepoint = cp;
  d.size = collection_.loadOptions()->size.points;
  DiscoverIterator it;
  if (Discover::discoverFallback(collection_, d, it) != Error::None) return std::nullopt;
  for (;;) {
    std::optional<DeferredFace> face;
    if (Error e = it.next(face); e != Error::None) {
      log::warn(kScope, "fallback search failed with error err=", log::Err{errorName(e)});
      return std::nullopt;
    }
    if (!face) return std::nullopt;
    Collection::Entry probe;
    probe.state = Collection::Entry::Deferred{std::move(face->font), {}};
    // Marking the probe as a fallback makes the default presentation binding, as it will be once
    // the face is in the collection.
    probe.fallback = true;
    if (!entryHasCodepoint(probe, cp, mode)) continue;
    // The probe borrowed the font for the test; the face needs it back before its name is read and
    // it is added.
    face->font = std::move(std::get<Collection::Entry::Deferred>(probe.state).font);
    std::string name;
    if (face->name(name) != Error::None) name = "<error>";
    log::info(kScope, "found codepoint 0x", hexUpper(cp), " in fallback face=", name);
    FontIndex added;
    if (collection_.add(std::move(*face), {Style::regular, SizeAdjustment::ic_width, true}, added) != Error::None)
      return std::nullopt;
    return added;
  }
}

std::optional<FontIndex> CodepointResolver::getIndex(uint32_t cp, Style s, std::optional<Presentation> p) {
  // The test for regular keeps this from recursing forever when regular itself is disabled.
  if (s != Style::regular && !styles_.enabled(s)) return getIndex(cp, Style::regular, p);

  if (codepoint_map_ && !codepoint_map_->empty())
    if (auto index = mapped(cp)) return index;

  // Comes before the range check below, so a sprite codepoint may lie above U+10FFFF.
  if (sprite_ && sprite::SpriteFace::drawFnFor(cp)) return FontIndex{FontIndex::kSprite};
  // Above Unicode no font has a glyph and no property says how to present it.
  if (cp > 0x10FFFF) return std::nullopt;

  PresentationMode mode;
  if (p)
    mode = PresentationMode::explicitly(*p);
  else
    mode = PresentationMode::byDefault(unicode::properties(cp).emojiPresentation() ? Presentation::emoji
                                                                                  : Presentation::text);

  for (size_t i = 0; i < collection_.count(s); ++i)
    if (entryHasCodepoint(collection_.entry(s, i), cp, mode)) return FontIndex::make(s, i);

  // Only the regular style searches the installed fonts. Other styles repeat the whole lookup as
  // regular, passing `p` unchanged, and so share its finds.
  if (s == Style::regular) {
    if (auto found = fallback(cp, mode)) return found;
  } else if (auto r = getIndex(cp, Style::regular, p)) {
    return r;
  }

  // The last resort drops the presentation: a text glyph is accepted for an emoji request when
  // nothing better was found.
  for (size_t i = 0; i < collection_.count(Style::regular); ++i)
    if (entryHasCodepoint(collection_.entry(Style::regular, i), cp, PresentationMode::anyPresentation()))
      return FontIndex::make(Style::regular, i);
  return std::nullopt;
}

}  // namespace corvath::font
