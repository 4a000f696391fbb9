#pragma once
// The faces of one font grid, per style, as entries. Most entries start deferred (a font from
// discovery, at whatever size it was found) and become a `Face` when a glyph first needs them:
// sized to the collection's load size, with their variations, and scaled so that their
// proportions match the primary face (regular style, position 0).
//
// Entries are only ever added, and never move: references to entries and faces stay valid for
// the collection's life while fallback faces are appended. No locking here: the grid's lock
// serialises its callers (adding and loading need the exclusive side).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "core/font/discovery.h"
#include "core/font/errors.h"
#include "core/font/face.h"
#include "core/font/metrics.h"

namespace corvath::font {

enum class Style : uint8_t { regular = 0, bold = 1, italic = 2, bold_italic = 3 };
inline constexpr std::array<Style, 4> kStyles = {Style::regular, Style::bold, Style::italic, Style::bold_italic};
const char* styleName(Style s);

// Style in the low 3 bits, position in the style's list above them. 0xFFF8 and up are special
// and have no collection face.
struct FontIndex {
  static constexpr uint16_t kSpecialStart = 0xFFF8;
  static constexpr uint16_t kSprite = 0xFFF8;

  uint16_t value = 0;

  static FontIndex make(Style s, size_t position) {
    return {static_cast<uint16_t>((position << 3) | static_cast<uint16_t>(s))};
  }
  bool special() const { return value >= kSpecialStart; }
  Style style() const { return static_cast<Style>(value & 7); }
  size_t position() const { return value >> 3; }
  bool operator==(const FontIndex&) const = default;
};

enum class SizeAdjustment : uint8_t { none = 0, ic_width = 1, ex_height = 2, cap_height = 3, line_height = 4 };

struct LoadOptions {
  DesiredSize size;
  MetricModifierSet metric_modifiers;
};

class Collection {
 public:
  // The largest position a 13-bit index can hold below the special values.
  static constexpr size_t kMaxEntriesPerStyle = 8190;

  struct Entry {
    struct Deferred {
      std::unique_ptr<platform::text::Font> font;
      std::vector<Variation> variations;
    };
    std::variant<Deferred, Face> state;
    // The mode the entry was added with until the face is first loaded, then the scale.
    std::variant<SizeAdjustment, double> size_adjustment = SizeAdjustment::none;
    bool fallback = false;
    // An alias shares the face of another entry of the collection (never itself an alias).
    Entry* alias = nullptr;

    bool loaded() const { return std::holds_alternative<Face>(state); }
    // The font of the face or of the deferred entry (the alias's for an alias).
    const platform::text::Font* font() const;
  };

  struct AddOptions {
    Style style = Style::regular;
    SizeAdjustment size_adjustment = SizeAdjustment::none;
    bool fallback = false;
  };

  Collection() = default;
  explicit Collection(LoadOptions options) : load_options_(std::move(options)) {}
  Collection(Collection&&) = default;
  Collection& operator=(Collection&&) = default;

  const std::optional<LoadOptions>& loadOptions() const { return load_options_; }

  [[nodiscard]] Error add(DeferredFace face, const AddOptions& options, FontIndex& out);
  // A face made here (synthetic styles): loaded already, its size adjustment the scale 1.
  [[nodiscard]] Error addFace(Style style, Face face, FontIndex& out);
  [[nodiscard]] Error addAlias(Style style, Entry& target, FontIndex& out);

  size_t count(Style s) const { return lists_[size_t(s)].size(); }
  Entry& entry(Style s, size_t position) { return lists_[size_t(s)].at(position); }
  const Entry& entry(Style s, size_t position) const { return lists_[size_t(s)].at(position); }

  // The entry's face, loading it when deferred; an alias gives its target's face.
  [[nodiscard]] Error getFace(Entry& entry, Face*& out);
  [[nodiscard]] Error getFaceByIndex(FontIndex index, Face*& out);

  // The primary face's metrics, measured once by the grid; sizes of other faces are matched
  // against them.
  void setPrimaryMetrics(const FaceMetrics& m) { primary_metrics_ = m; }

  // The factor by which a face's point size is multiplied to match the primary face.
  double scaleFactor(const FaceMetrics& face, SizeAdjustment mode);

 private:
  // Entries in shelves that never move: shelf k holds 2^k entries.
  class EntryList {
   public:
    size_t size() const { return size_; }
    Entry& at(size_t i);
    const Entry& at(size_t i) const;
    Entry& push();

   private:
    std::vector<std::unique_ptr<Entry[]>> shelves_;
    size_t size_ = 0;
  };

  [[nodiscard]] Error load(Entry& entry);

  std::array<EntryList, 4> lists_;
  std::optional<LoadOptions> load_options_;
  std::optional<FaceMetrics> primary_metrics_;
};

}  // namespace corvath::font
