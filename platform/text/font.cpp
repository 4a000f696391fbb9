/*
 * Finds fonts through fontconfig and measures them through HarfBuzz. A descriptor holds a
 * reference-counted fontconfig pattern plus axis settings; createWithDescriptor turns it into a
 * font by opening the file through a process-wide cache and building an immutable HarfBuzz font on
 * the shared face. The other ways to make a font here all end in that function. HarfBuzz answers
 * in font units, and scale() converts them to the font's size. Fallback lookup goes through a
 * second cache of sorted font lists, and each cache has its own mutex.
 */
#include "platform/text/font.h"

#include "platform/text/font_file.h"

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>

namespace platform::text {

namespace {

std::shared_ptr<FontFile> openFile(const std::string& path, unsigned index) {
  static std::mutex mu;
  // A file replaced on disk (a package upgrade) is a new file.
  static std::map<std::tuple<std::string, unsigned, dev_t, ino_t, int64_t>, std::shared_ptr<FontFile>> files;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return nullptr;
  // Held while the file is parsed, so two threads asking for the same font load it once. Failures
  // are not stored and are tried again on the next call.
  std::lock_guard<std::mutex> lock(mu);
  auto key = std::make_tuple(path, index, st.st_dev, st.st_ino,
                             int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec);
  if (auto it = files.find(key); it != files.end()) return it->second;
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
  if (!blob) return nullptr;
  auto f = std::make_shared<FontFile>();
  f->path = path;
  // The index packs two numbers: the face within a collection in the low 16 bits and a named
  // instance, counted from 1, above them. 0x20001 is face 1, instance 2; instance 0 means none.
  f->face_index = index & 0xFFFF;
  f->instance = index >> 16;
  f->face = hb_face_create(blob, f->face_index);
  hb_blob_destroy(blob);
  // HarfBuzz returns an empty face rather than null for data it cannot parse, so the glyph count
  // is the test.
  if (hb_face_get_glyph_count(f->face) == 0) return nullptr;  // not a font we can read
  // At least 1, because scale() divides by it.
  f->upem = std::max(1u, hb_face_get_upem(f->face));
  hb_tag_t tags[64];
  unsigned start = 0;
  // Tags come in pages of 64: a font with 70 tables yields 64, then 6, then 0, which ends the
  // loop.
  for (;;) {
    unsigned count = 64;
    hb_face_get_table_tags(f->face, start, &count, tags);
    if (count == 0) break;
    f->tables.insert(tags, tags + count);
    start += count;
  }
  hb_face_make_immutable(f->face);
  files.emplace(key, f);
  return f;
}

// Takes the first value and copies it, because the string belongs to the pattern.
std::optional<std::string> patternString(FcPattern* p, const char* object) {
  FcChar8* s = nullptr;
  if (!p || FcPatternGetString(p, object, 0, &s) != FcResultMatch || !s) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(s));
}

double patternNumber(FcPattern* p, const char* object, double missing) {
  FcValue v;
  if (!p || FcPatternGet(p, object, 0, &v) != FcResultMatch) return missing;
  switch (v.type) {
    case FcTypeInteger: return v.u.i;
    case FcTypeDouble: return v.u.d;
    case FcTypeRange: {
      double begin = 0, end = 0;
      FcRangeGetDouble(v.u.r, &begin, &end);
      // A variable font may store a range, which counts as its lower end: weights from 80
      // (regular) to 200 (bold) read as 80, so the font is not reported as bold.
      return begin;
    }
    default: return missing;
  }
}

// Big-endian, as font tables are: bytes 02 58 give 600. The caller must have checked that at + 1
// is inside the table.
uint16_t readU16(const std::vector<uint8_t>& t, size_t at) {
  return static_cast<uint16_t>((t[at] << 8) | t[at + 1]);
}

}  // namespace

// Copies share one pattern by reference count, so a pattern must not be changed once a descriptor
// holds it.
FontDescriptor::FontDescriptor(const FontDescriptor& other)
    : pattern_(other.pattern_), variations_(other.variations_) {
  if (pattern_) FcPatternReference(pattern_);
}
FontDescriptor& FontDescriptor::operator=(const FontDescriptor& other) {
  if (this != &other) {
    // The copy takes its reference before the move assignment releases the old pattern.
    FontDescriptor copy(other);
    *this = std::move(copy);
  }
  return *this;
}
FontDescriptor::FontDescriptor(FontDescriptor&& other) noexcept
    : pattern_(std::exchange(other.pattern_, nullptr)), variations_(std::move(other.variations_)) {}
FontDescriptor& FontDescriptor::operator=(FontDescriptor&& other) noexcept {
  if (this != &other) {
    if (pattern_) FcPatternDestroy(pattern_);
    pattern_ = std::exchange(other.pattern_, nullptr);
    variations_ = std::move(other.variations_);
  }
  return *this;
}
FontDescriptor::~FontDescriptor() {
  if (pattern_) FcPatternDestroy(pattern_);
}

std::optional<std::string> FontDescriptor::familyName() const { return patternString(pattern_, FC_FAMILY); }
std::optional<std::string> FontDescriptor::styleName() const { return patternString(pattern_, FC_STYLE); }
std::optional<std::string> FontDescriptor::displayName() const {
  return patternString(pattern_, FC_FULLNAME);
}
std::optional<std::string> FontDescriptor::path() const { return patternString(pattern_, FC_FILE); }

bool FontDescriptor::hasCharacter(uint32_t codepoint) const {
  FcCharSet* cs = nullptr;
  return pattern_ && FcPatternGetCharSet(pattern_, FC_CHARSET, 0, &cs) == FcResultMatch && cs &&
         FcCharSetHasChar(cs, codepoint);
}

// A missing property counts as upright, regular or proportional, so it sets no bit. Oblique counts
// as italic, being above roman.
uint32_t FontDescriptor::symbolicTraits() const {
  uint32_t t = 0;
  if (patternNumber(pattern_, FC_SLANT, FC_SLANT_ROMAN) > FC_SLANT_ROMAN) t |= kTraitItalic;
  if (patternNumber(pattern_, FC_WEIGHT, FC_WEIGHT_REGULAR) >= FC_WEIGHT_BOLD) t |= kTraitBold;
  if (patternNumber(pattern_, FC_SPACING, FC_PROPORTIONAL) == FC_MONO) t |= kTraitMonospace;
  return t;
}

FontDescriptor FontDescriptor::createCopyWithVariation(uint32_t axis, double value) const {
  FontDescriptor copy(*this);
  // An earlier setting for the same axis stays in the list; createWithDescriptor applies them in
  // order, so the last one wins.
  copy.variations_.push_back({axis, value});
  return copy;
}

// The pattern holds only the file and index, so names are absent and no traits are set. Whether
// the file exists shows only when a font is made from it.
FontDescriptor FontDescriptor::createWithFile(const std::string& path, unsigned index) {
  FcPattern* p = FcPatternCreate();
  if (!p) return {};
  FcPatternAddString(p, FC_FILE, reinterpret_cast<const FcChar8*>(path.c_str()));
  FcPatternAddInteger(p, FC_INDEX, static_cast<int>(index));
  return FontDescriptor(p);
}

std::vector<FontDescriptor> matchingFontDescriptors(const MatchAttributes& query) {
  std::vector<FontDescriptor> out;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return out;
  if (query.family) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(query.family->c_str()));
  if (query.style) FcPatternAddString(pattern, FC_STYLE, reinterpret_cast<const FcChar8*>(query.style->c_str()));
  if (query.codepoint != 0) {
    FcCharSet* cs = FcCharSetCreate();
    if (cs) {
      FcCharSetAddChar(cs, query.codepoint);
      // The pattern keeps its own reference to the set, so the local one is dropped next.
      FcPatternAddCharSet(pattern, FC_CHARSET, cs);
      FcCharSetDestroy(cs);
    }
  }
  // Sizes are not matched: scalable fonts have none, and Core Text gives every size.
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FULLNAME, FC_FILE, FC_INDEX, FC_SLANT,
                                          FC_WEIGHT, FC_SPACING, FC_CHARSET, FC_VARIABLE, nullptr);
  // The listed patterns carry only the requested properties, so whatever a descriptor reads later
  // must be named in the object set. Without FC_INDEX, every face of a collection would open as
  // face 0.
  FcFontSet* set = objects ? FcFontList(nullptr, pattern, objects) : nullptr;
  if (set) {
    // Other bits are dropped: a descriptor never reports colour glyphs, so asking for them here
    // would reject every font.
    const uint32_t wanted = query.traits & (kTraitItalic | kTraitBold | kTraitMonospace);
    for (int i = 0; i < set->nfont; ++i) {
      FcPattern* p = set->fonts[i];
      FcChar8* file = nullptr;
      if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch) continue;
      // The set owns its patterns and is destroyed below; this reference is the one the descriptor
      // releases.
      FcPatternReference(p);
      FontDescriptor d(p);
      // Extra traits are allowed: a query for bold also returns bold italic faces.
      if ((d.symbolicTraits() & wanted) != wanted) continue;
      out.push_back(std::move(d));
    }
    FcFontSetDestroy(set);
  }
  if (objects) FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return out;
}

namespace {
// Returns the closest installed font, which may belong to another family than the one asked for.
// Both substitutions must come before the match, since they fill in the aliases and defaults it
// compares. The caller owns the result.
FcPattern* matchName(const std::string& name) {
  FcPattern* p = FcPatternCreate();
  if (!p) return nullptr;
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult result = FcResultNoMatch;
  FcPattern* m = FcFontMatch(nullptr, p, &result);
  FcPatternDestroy(p);
  return m;
}
}  // namespace

std::optional<std::string> resolveFamilyName(const std::string& name) {
  FcPattern* m = matchName(name);
  if (!m) return std::nullopt;
  auto family = patternString(m, FC_FAMILY);
  FcPatternDestroy(m);
  return family;
}

std::unique_ptr<Font> Font::createWithName(const std::string& name, double size) {
  FcPattern* m = matchName(name);
  if (!m) return nullptr;
  // The descriptor takes over the reference, so there is no destroy here as there is in
  // resolveFamilyName.
  return createWithDescriptor(FontDescriptor(m), size);
}

std::unique_ptr<Font> Font::createWithDescriptor(const FontDescriptor& d, double size, const Matrix* matrix) {
  auto path = d.path();
  if (!path) return nullptr;
  auto file = openFile(*path, static_cast<unsigned>(patternNumber(d.pattern(), FC_INDEX, 0)));
  if (!file) return nullptr;
  std::unique_ptr<Font> font(new Font());
  font->file_ = std::move(file);
  font->descriptor_ = d;
  font->size_ = size;
  if (matrix) font->matrix_ = *matrix;
  // No scale is set, so HarfBuzz works in the face's own units per em and the metrics below
  // multiply by scale().
  hb_font_t* hb = hb_font_create(font->file_->face);
  if (font->file_->instance != 0) {
    // HarfBuzz counts instances from 0, the file index from 1: instance 3 is passed as 2. Its
    // coordinates are then read into variations_, so that the descriptor's settings can be laid
    // over them.
    hb_font_set_var_named_instance(hb, font->file_->instance - 1);
    unsigned n = hb_ot_var_get_axis_count(font->file_->face);
    std::vector<hb_ot_var_axis_info_t> axes(n);
    std::vector<float> coords(n);
    hb_ot_var_get_axis_infos(font->file_->face, 0, &n, axes.data());
    unsigned cn = n;
    hb_ot_var_named_instance_get_design_coords(font->file_->face, font->file_->instance - 1, &cn, coords.data());
    for (unsigned i = 0; i < std::min(n, cn); ++i) font->variations_.push_back({axes[i].tag, coords[i]});
  }
  for (const auto& v : d.variations()) {
    auto it = std::find_if(font->variations_.begin(), font->variations_.end(),
                           [&](const FontVariationSetting& s) { return s.axis == v.axis; });
    if (it != font->variations_.end())
      it->value = v.value;
    else
      font->variations_.push_back(v);
  }
  if (!d.variations().empty()) {
    std::vector<hb_variation_t> vs;
    // Sends the merged list, because this call replaces the variations set before. An instance at
    // wght 700 and wdth 75 with a descriptor asking for wght 650 sends 650 and 75.
    for (const auto& v : font->variations_) vs.push_back({v.axis, static_cast<float>(v.value)});
    hb_font_set_variations(hb, vs.data(), static_cast<unsigned>(vs.size()));
  }
  // Must come after the variations: HarfBuzz ignores changes to an immutable font.
  hb_font_make_immutable(hb);
  font->hb_font_ = hb;
  return font;
}

Font::~Font() { hb_font_destroy(hb_font_); }

namespace {
// Fontconfig's sorted list for a family, made once per family: sorting every installed font
// costs milliseconds, and a grid asks again for each codepoint its faces lack.
const FcFontSet* sortedFallbacks(const std::string& family) {
  static std::mutex mu;
  static std::map<std::string, FcFontSet*> sets;  // kept for the process's life
  // Held through the sort, so a family is sorted once. Entries are never removed, which keeps the
  // returned pointer valid after the lock is released.
  std::lock_guard<std::mutex> lock(mu);
  if (auto it = sets.find(family); it != sets.end()) return it->second;
  FcPattern* p = FcPatternCreate();
  if (!p) return nullptr;
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult result = FcResultNoMatch;
  FcFontSet* set = FcFontSort(nullptr, p, FcTrue, nullptr, &result);
  FcPatternDestroy(p);
  if (!set) return nullptr;
  sets.emplace(family, set);
  return set;
}
}  // namespace

// Returns the first font in the family's sorted list that covers every codepoint of the text and
// can be opened. Empty text gives null. The result takes this font's size, but not its matrix or
// variations.
std::unique_ptr<Font> Font::createForString(std::span<const uint16_t> text) const {
  std::vector<uint32_t> cps;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
    cps.push_back(cp);
  }
  if (cps.empty()) return nullptr;
  const FcFontSet* set = sortedFallbacks(descriptor_.familyName().value_or(""));
  if (!set) return nullptr;
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* p = set->fonts[i];
    FcCharSet* cs = nullptr;
    if (FcPatternGetCharSet(p, FC_CHARSET, 0, &cs) != FcResultMatch) continue;
    bool all = true;
    for (uint32_t cp : cps) all = all && FcCharSetHasChar(cs, cp);
    if (!all) continue;
    // The cached list keeps its own reference, so the descriptor needs another.
    FcPatternReference(p);
    if (auto font = createWithDescriptor(FontDescriptor(p), size_)) return font;
  }
  return nullptr;
}

std::unique_ptr<Font> Font::createCopyWithAttributes(double size, const Matrix* matrix,
                                                     const FontDescriptor* attributes) const {
  // Given attributes replace the descriptor whole; this font's own variations are not merged into
  // them. A size of zero or less, or a null matrix, keeps the current one.
  const FontDescriptor& d = attributes ? *attributes : descriptor_;
  return createWithDescriptor(d, size > 0 ? size : size_, matrix ? matrix : (matrix_ ? &*matrix_ : nullptr));
}

// Font units to the font's size: size 12 with 1000 units per em gives 0.012.
double Font::scale() const { return size_ / file_->upem; }
uint32_t Font::unitsPerEm() const { return file_->upem; }
size_t Font::glyphCount() const { return hb_face_get_glyph_count(file_->face); }
const std::string& Font::path() const { return file_->path; }

bool Font::hasTable(uint32_t table_tag) const { return file_->tables.count(table_tag) != 0; }

uint32_t Font::symbolicTraits() const {
  uint32_t t = descriptor_.symbolicTraits();
  if (hasTable(tag("sbix")) || hasTable(tag("CBDT")) || hasTable(tag("COLR")) || hasTable(tag("SVG ")))
    t |= kTraitColorGlyphs;
  return t;
}

std::optional<size_t> Font::tableLength(uint32_t table_tag) const {
  // Tested first because HarfBuzz hands back an empty blob for an absent table, which would look
  // like a table of length 0.
  if (!hasTable(table_tag)) return std::nullopt;
  hb_blob_t* blob = hb_face_reference_table(file_->face, table_tag);
  const size_t len = hb_blob_get_length(blob);
  hb_blob_destroy(blob);
  return len;
}

std::optional<std::vector<uint8_t>> Font::copyTable(uint32_t table_tag) const {
  if (!hasTable(table_tag)) return std::nullopt;
  hb_blob_t* blob = hb_face_reference_table(file_->face, table_tag);
  unsigned len = 0;
  const char* data = hb_blob_get_data(blob, &len);
  std::vector<uint8_t> out(data, data + len);
  hb_blob_destroy(blob);
  return out;
}

namespace {
struct LineExtents {
  double ascent = 0, descent = 0, gap = 0;  // font units, descent positive
};
// HarfBuzz's line (hhea, or the typographic values when the font asks for them); a font where
// that gives nothing takes its Windows clipping heights, and failing those the usual 0.8 / 0.2 em.
LineExtents lineExtents(const Font& f, hb_font_t* hb) {
  hb_font_extents_t e{};
  hb_font_get_h_extents(hb, &e);
  // HarfBuzz gives the descender as negative below the baseline, so 1900 and -500 become 1900 and
  // 500.
  if (e.ascender != 0 || e.descender != 0) return {double(e.ascender), double(-e.descender), double(e.line_gap)};
  auto os2 = f.copyTable(tag("OS/2"));
  // The two clipping heights sit at bytes 74 and 76, so reading both takes 78 bytes. They are
  // already positive downwards and upwards, so no sign changes.
  if (os2 && os2->size() >= 78) {
    const double asc = readU16(*os2, 74), desc = readU16(*os2, 76);
    if (asc != 0 || desc != 0) return {asc, desc, 0};
  }
  return {0.8 * f.unitsPerEm(), 0.2 * f.unitsPerEm(), 0};
}
}  // namespace

double Font::ascent() const { return lineExtents(*this, hb_font_).ascent * scale(); }
double Font::descent() const { return lineExtents(*this, hb_font_).descent * scale(); }
double Font::leading() const { return lineExtents(*this, hb_font_).gap * scale(); }

namespace {
// The OS/2 heights exist from version 2 on: sxHeight at byte 86, sCapHeight at 88.
std::optional<int16_t> os2Height(const Font& f, size_t at) {
  auto t = f.copyTable(tag("OS/2"));
  // The size check comes first and also covers the version at byte 0.
  if (!t || t->size() < at + 2 || readU16(*t, 0) < 2) return std::nullopt;
  return static_cast<int16_t>(readU16(*t, at));
}
double glyphTop(const Font& f, uint16_t ch) {
  uint16_t g = 0;
  if (!f.glyphsForCharacters({&ch, 1}, {&g, 1})) return 0;
  Rect r;
  f.boundingRectsForGlyphs({&g, 1}, {&r, 1});
  // With y pointing up from the baseline, y + height is the top edge. The box is already scaled,
  // so capHeight and xHeight use it without scale().
  return r.y + r.height;
}
}  // namespace

double Font::capHeight() const {
  if (auto h = os2Height(*this, 88)) return *h * scale();
  return glyphTop(*this, 'H');
}
double Font::xHeight() const {
  if (auto h = os2Height(*this, 86)) return *h * scale();
  return glyphTop(*this, 'x');
}

// Writes one glyph per UTF-16 unit, up to the shorter span; units beyond that do not affect the
// result. A missing glyph, or one above the 16-bit range, is written as 0 and makes the result
// false.
bool Font::glyphsForCharacters(std::span<const uint16_t> units, std::span<uint16_t> glyphs) const {
  bool all = true;
  const size_t n = std::min(units.size(), glyphs.size());
  for (size_t i = 0; i < n; ++i) {
    uint32_t cp = units[i];
    bool pair = false;
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      pair = true;
    }
    hb_codepoint_t g = 0;
    if (!hb_font_get_nominal_glyph(hb_font_, cp, &g) || g > 0xFFFF) {
      g = 0;
      all = false;
    }
    glyphs[i] = static_cast<uint16_t>(g);
    // The low half of a pair gets 0, keeping glyphs aligned with units, and does not count as
    // missing.
    if (pair) glyphs[++i] = 0;
  }
  return all;
}

double Font::advancesForGlyphs(std::span<const uint16_t> glyphs, std::span<double> advances) const {
  double total = 0;
  // Only the matrix's horizontal scale applies to advances: 600 units at size 20 and 1000 units
  // per em is 12, and 18 when a is 1.5.
  const double a = matrix_ ? matrix_->a : 1.0;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    double adv = hb_font_get_glyph_h_advance(hb_font_, glyphs[i]) * scale() * a;
    // The total covers all glyphs even when the output span is shorter or empty.
    if (i < advances.size()) advances[i] = adv;
    total += adv;
  }
  return total;
}

Rect Font::boundingRectsForGlyphs(std::span<const uint16_t> glyphs, std::span<Rect> rects) const {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool any = false;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    hb_glyph_extents_t e{};
    Rect r;
    // Blank glyphs such as a space keep an empty rect and stay out of the union.
    if (hb_font_get_glyph_extents(hb_font_, glyphs[i], &e) && e.width != 0 && e.height != 0) {
      const double s = scale();
      double left = e.x_bearing * s, top = e.y_bearing * s;
      // HarfBuzz heights are negative: a bearing of 700 and a height of -710 at scale 0.01 give
      // top 7 and bottom -0.1, so the rect has y -0.1 and height 7.1.
      double right = left + e.width * s, bottom = top + e.height * s;
      if (matrix_) {
        const Matrix& m = *matrix_;
        // All four corners are mapped, because rotation or shear can make any of them the
        // outermost.
        const double xs[4] = {left, right, left, right}, ys[4] = {top, top, bottom, bottom};
        double minx = INFINITY, miny = INFINITY, maxx = -INFINITY, maxy = -INFINITY;
        for (int k = 0; k < 4; ++k) {
          double x = m.a * xs[k] + m.c * ys[k] + m.tx, y = m.b * xs[k] + m.d * ys[k] + m.ty;
          minx = std::min(minx, x), maxx = std::max(maxx, x);
          miny = std::min(miny, y), maxy = std::max(maxy, y);
        }
        left = minx, right = maxx, bottom = miny, top = maxy;
      }
      r = {left, std::min(top, bottom), right - left, std::abs(top - bottom)};
      // The first box sets the union outright; starting from zeros would always pull in the
      // origin.
      if (!any) {
        x0 = r.x, y0 = r.y, x1 = r.x + r.width, y1 = r.y + r.height;
        any = true;
      } else {
        x0 = std::min(x0, r.x), y0 = std::min(y0, r.y);
        x1 = std::max(x1, r.x + r.width), y1 = std::max(y1, r.y + r.height);
      }
    }
    if (i < rects.size()) rects[i] = r;
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

std::vector<VariationAxis> Font::copyVariationAxes() const {
  std::vector<VariationAxis> out;
  unsigned n = hb_ot_var_get_axis_count(file_->face);
  if (n == 0) return out;
  std::vector<hb_ot_var_axis_info_t> axes(n);
  hb_ot_var_get_axis_infos(file_->face, 0, &n, axes.data());
  for (unsigned i = 0; i < n; ++i) {
    char name[5];
    hb_tag_to_string(axes[i].tag, name);
    // hb_tag_to_string writes four characters and no terminator.
    name[4] = '\0';
    out.push_back({axes[i].tag, name, axes[i].min_value, axes[i].default_value, axes[i].max_value});
  }
  return out;
}

}  // namespace platform::text

#if defined(__SANITIZE_ADDRESS__)
#define KAVRO_TEXT_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KAVRO_TEXT_LEAK_CHECK 1
#endif
#endif
#ifdef KAVRO_TEXT_LEAK_CHECK
#include "platform/testing/leak_checker.h"
// Defines two extern "C" functions, so a program that links this file in a sanitised build must
// not expand the macro again.
KAVRO_LEAK_CHECKER_HOOKS()
#endif
