/*
 * Answers, for many threads at once, which face draws a codepoint and where a glyph's pixels sit
 * in an atlas, and caches both answers under packed 64-bit keys. A lookup first tries its cache
 * under the shared lock; on a miss it takes the exclusive lock, looks again, reserves a slot and
 * only then resolves or draws. A failure removes the reserved slot, so the next call tries again.
 * `init` comes first, since it supplies the atlases, the resolver and the metrics that lookups
 * rely on.
 */
#include "core/font/shared_grid.h"

#include <atomic>

#include "core/font/glyph_render.h"

namespace corvath::font {

RwLock::RwLock() {
  pthread_rwlockattr_t attr;
  pthread_rwlockattr_init(&attr);
  // With glibc's default kind, a stream of readers can starve a writer. The price of this kind is
  // that a thread holding the shared side must not take it again: with a writer waiting in
  // between, both would wait forever.
  pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
  pthread_rwlock_init(&lock_, &attr);
  pthread_rwlockattr_destroy(&attr);
}
RwLock::~RwLock() { pthread_rwlock_destroy(&lock_); }

namespace {
struct SharedGuard {
  RwLock& l;
  explicit SharedGuard(RwLock& lock) : l(lock) { l.lockShared(); }
  ~SharedGuard() { l.unlock(); }
};
struct ExclusiveGuard {
  RwLock& l;
  explicit ExclusiveGuard(RwLock& lock) : l(lock) { l.lock(); }
  ~ExclusiveGuard() { l.unlock(); }
};
}  // namespace

uint64_t codepointKey(uint32_t cp, Style style, std::optional<Presentation> p) {
  uint64_t k = cp | (uint64_t(style) & 7) << 32;
  // Bit 35 keeps "no presentation given" apart from "text given", as both leave bit 36 at 0. For
  // 'A' in regular, none gives 0x41, text adds 1 << 35 and emoji adds 3 << 35.
  if (p) k |= uint64_t{1} << 35 | uint64_t(*p == Presentation::emoji) << 36;
  return k;
}

uint64_t glyphKey(FontIndex index, uint32_t glyph, const RenderOptions& o) {
  return uint64_t{glyph} | uint64_t{index.value} << 32 | uint64_t(o.cell_width.value_or(0) & 3) << 48 |
         uint64_t(o.thicken) << 50 | uint64_t(o.thicken_strength) << 51 | uint64_t(o.constraint_width & 3) << 59;
}

Error SharedGrid::init(CodepointResolver resolver, std::unique_ptr<SharedGrid>& out) {
  static std::atomic<uint64_t> next_id{1};
  std::unique_ptr<SharedGrid> g(new (std::nothrow) SharedGrid());
  if (!g) return Error::OutOfMemory;
  // Only uniqueness matters, so relaxed order is enough. Counting starts at 1, which keeps 0, the
  // member's default, from being a finished grid's id.
  g->id_ = next_id.fetch_add(1, std::memory_order_relaxed);
  if (Atlas::init(512, AtlasFormat::grayscale, g->atlas_grayscale_) != Error::None ||
      Atlas::init(512, AtlasFormat::bgra, g->atlas_color_) != Error::None)
    return Error::OutOfMemory;
  g->resolver_ = std::move(resolver);
  Collection& c = g->resolver_.collection();
  if (c.count(Style::regular) == 0) return Error::CannotLoadPrimaryFont;
  Face* primary = nullptr;
  if (c.getFace(c.entry(Style::regular, 0), primary) != Error::None) return Error::CannotLoadPrimaryFont;
  const FaceMetrics face_metrics = getMetrics(*primary);
  c.setPrimaryMetrics(face_metrics);
  g->metrics_ = Metrics::calc(face_metrics, c.loadOptions() ? c.loadOptions()->metric_modifiers : MetricModifierSet{});
  g->resolver_.setSprite(true);
  out = std::move(g);
  return Error::None;
}

Error SharedGrid::getIndex(uint32_t cp, Style style, std::optional<Presentation> p, std::optional<FontIndex>& out) {
  const uint64_t key = codepointKey(cp, style, p);
  {
    SharedGuard shared(lock_);
    if (const auto* v = codepoints_.find(key)) {
      out = *v;
      return Error::None;
    }
  }
  // A pthread lock cannot be upgraded from shared to exclusive, so another thread may fill the key
  // between the two guards; `inserted` is false below when that happened.
  ExclusiveGuard exclusive(lock_);
  bool inserted = false;
  std::optional<FontIndex>* slot = codepoints_.findOrInsert(key, inserted);
  if (!slot) {
    if (const auto* v = codepoints_.find(key)) {
      out = *v;
      return Error::None;
    }
    return Error::OutOfMemory;
  }
  if (!inserted) {
    out = *slot;
    return Error::None;
  }
  // An empty result is stored too, so a codepoint without a font is not searched for again under
  // this key.
  const std::optional<FontIndex> found = resolver_.getIndex(cp, style, p);
  // The resolver may have grown nothing that moves the slot: the map is only changed here.
  *slot = found;
  if (found && !found->special()) {
    Collection& c = resolver_.collection();
    if (found->position() >= c.count(found->style())) {
      codepoints_.remove(key);
      return Error::IndexOutOfBounds;
    }
    Face* face = nullptr;
    if (Error e = c.getFace(c.entry(found->style(), found->position()), face); e != Error::None) {
      codepoints_.remove(key);
      return e;
    }
  }
  out = found;
  return Error::None;
}

bool SharedGrid::hasCodepoint(FontIndex index, uint32_t cp, std::optional<Presentation> p) {
  SharedGuard shared(lock_);
  if (index.special()) return false;
  const Collection& c = resolver_.collection();
  if (index.position() >= c.count(index.style())) return false;
  return entryHasCodepoint(c.entry(index.style(), index.position()), cp,
                           p ? PresentationMode::explicitly(*p) : PresentationMode::anyPresentation());
}

Error SharedGrid::renderGlyph(FontIndex index, uint32_t glyph, const RenderOptions& options, RenderedGlyph& out) {
  const uint64_t key = glyphKey(index, glyph, options);
  {
    SharedGuard shared(lock_);
    if (const RenderedGlyph* v = glyphs_.find(key)) {
      out = *v;
      return Error::None;
    }
  }
  ExclusiveGuard exclusive(lock_);
  bool inserted = false;
  RenderedGlyph* slot = glyphs_.findOrInsert(key, inserted);
  if (!slot) {
    if (const RenderedGlyph* v = glyphs_.find(key)) {
      out = *v;
      return Error::None;
    }
    return Error::OutOfMemory;
  }
  if (!inserted) {
    out = *slot;
    return Error::None;
  }
  // The slot already holds a default glyph; left behind, it would be served to later callers as a
  // hit.
  const auto fail = [&](Error e) {
    glyphs_.remove(key);
    return e;
  };

  bool color = false;
  if (!index.special()) {
    Collection& c = resolver_.collection();
    if (index.position() >= c.count(index.style())) return fail(Error::IndexOutOfBounds);
    Face* face = nullptr;
    if (Error e = c.getFace(c.entry(index.style(), index.position()), face); e != Error::None) return fail(e);
    color = glyph < 65536 && isColorGlyph(*face, glyph);
  }
  Atlas& atlas = color ? atlas_color_ : atlas_grayscale_;
  // A copy, because a colour glyph replaces the caller's constraint. The key needs no trace of
  // that: it already holds the index and glyph that decide the colour.
  RenderOptions o = options;
  if (color) o.constraint = kColorGlyphConstraint;

  Glyph g;
  Error e = renderGlyphIntoAtlas(resolver_.collection(), atlas, index, glyph, o, g);
  if (e == Error::AtlasFull) {
    // A full atlas is doubled once, say from 512 to 1024, and the drawing retried. Doubling in 64
    // bits cannot wrap before the limit check. `glyphs_` is kept, so its coordinates must still
    // hold in the larger atlas.
    const uint64_t doubled = uint64_t{atlas.size()} * 2;
    if (doubled > Atlas::kMaxSize) return fail(Error::AtlasFull);
    if (Error ge = atlas.grow(static_cast<uint32_t>(doubled)); ge != Error::None) return fail(ge);
    e = renderGlyphIntoAtlas(resolver_.collection(), atlas, index, glyph, o, g);
  }
  if (e != Error::None) return fail(e);
  *slot = {g, color};
  out = *slot;
  return Error::None;
}

}  // namespace corvath::font
