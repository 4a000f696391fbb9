#pragma once
// Which face draws a codepoint in a style and presentation: the configured codepoint map, the
// sprite face, the faces of the style, a fallback search over the installed fonts (whose finds
// join the regular list for the grid's life), and finally any regular face with the codepoint.
//
// Thread-safety: none of its own. Only the grid calls it, holding its exclusive lock.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/font/collection.h"
#include "core/font/shared_grid_set.h"

namespace corvath::font {

enum class Presentation : uint8_t { text = 0, emoji = 1 };

// How presence is tested: the glyph must have the presentation (explicit); the codepoint's own
// default, which only fallback faces must honour (default); or any glyph at all.
struct PresentationMode {
  enum class Kind : uint8_t { explicit_ = 0, default_ = 1, any = 2 };
  Kind kind = Kind::any;
  Presentation presentation = Presentation::text;

  static PresentationMode explicitly(Presentation p) { return {Kind::explicit_, p}; }
  static PresentationMode byDefault(Presentation p) { return {Kind::default_, p}; }
  static PresentationMode anyPresentation() { return {Kind::any, Presentation::text}; }
};

// The face has a colour image for the glyph: every glyph of a bitmap-colour or layered-colour
// font (SVG documents are not drawn, see ColorState).
bool isColorGlyph(const Face& face, uint32_t glyph);

// Whether the entry (an alias: its target) has the codepoint in the mode. Never loads a
// deferred entry: a deferred entry answers from its character set.
bool entryHasCodepoint(const Collection::Entry& entry, uint32_t cp, PresentationMode mode);

class CodepointResolver {
 public:
  // The enabled styles; a disabled style resolves as regular.
  struct Styles {
    bool regular = true, bold = true, italic = true, bold_italic = true;
    bool enabled(Style s) const;
  };

  CodepointResolver() = default;
  // `codepoint_map` is borrowed (the grid's key owns it); discovery is on when `discover` is.
  CodepointResolver(Collection collection, Styles styles, bool discover, const CodepointMap* codepoint_map);
  CodepointResolver(CodepointResolver&&) = default;
  CodepointResolver& operator=(CodepointResolver&&) = default;

  // The face for the codepoint, the sprite index, or none. Failures on the way are logged under
  // "font_codepoint_resolver" and the search goes on.
  std::optional<FontIndex> getIndex(uint32_t cp, Style style, std::optional<Presentation> p);

  Collection& collection() { return collection_; }
  const Collection& collection() const { return collection_; }
  void setSprite(bool enabled) { sprite_ = enabled; }
  bool sprite() const { return sprite_; }
  // How many fallback searches ran (each costs a scan of the installed fonts).
  uint64_t fallbackSearches() const { return fallback_searches_; }

 private:
  std::optional<FontIndex> mapped(uint32_t cp);
  std::optional<FontIndex> fallback(uint32_t cp, PresentationMode mode);
  std::optional<FontIndex> search(uint32_t cp, PresentationMode mode);

  Collection collection_;
  Styles styles_;
  bool discover_ = false;
  const CodepointMap* codepoint_map_ = nullptr;
  // Keyed by the descriptor's hashed bytes (two queries are one key only when those are
  // equal); a none value records a search that found nothing.
  std::unordered_map<std::string, std::optional<FontIndex>> descriptor_cache_;
  // Searches that found nothing, by codepoint and mode: the grid caches answers per style and
  // presentation, and every style falls back to the regular search, so without this one
  // codepoint no font has would cost a search per style.
  std::unordered_set<uint64_t> failed_searches_;
  bool sprite_ = false;
  uint64_t fallback_searches_ = 0;
};

}  // namespace corvath::font
