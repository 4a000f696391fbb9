#pragma once
// Everything surfaces with one font key share: the faces (in the resolver's collection), the
// cell metrics, a cache from codepoints to faces, a cache of rasterised glyphs, and a grayscale
// and a colour atlas.
//
// Thread-safety: every renderer thread of those surfaces uses the grid at once. Cache hits take
// the shared side of the grid's reader/writer lock; misses (resolving, loading a face, drawing
// into an atlas) take the exclusive side and look again first, so no key is resolved or drawn
// twice. A waiting writer holds back new readers. The atlases' counters may be read without the
// lock; their pixels only under its shared side.

#include <pthread.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "core/font/atlas.h"
#include "core/font/codepoint_resolver.h"
#include "core/font/errors.h"
#include "core/font/metrics.h"
#include "core/font/packed_key_map.h"
#include "core/font/render_options.h"

namespace corvath::font {

// A reader/writer lock in which a waiting writer makes later readers wait.
class RwLock {
 public:
  RwLock();
  ~RwLock();
  RwLock(const RwLock&) = delete;
  RwLock& operator=(const RwLock&) = delete;
  void lockShared() { pthread_rwlock_rdlock(&lock_); }
  void lock() { pthread_rwlock_wrlock(&lock_); }
  void unlock() { pthread_rwlock_unlock(&lock_); }

 private:
  pthread_rwlock_t lock_;
};

// bits 0-31 codepoint, 32-34 style, 35 presentation given, 36 the presentation.
uint64_t codepointKey(uint32_t cp, Style style, std::optional<Presentation> p);
// bits 0-31 glyph, 32-47 font index, 48-49 cell count, 50 thicken, 51-58 strength, 59-60
// constraint width.
uint64_t glyphKey(FontIndex index, uint32_t glyph, const RenderOptions& o);

class SharedGrid {
 public:
  struct RenderedGlyph {
    Glyph glyph;
    bool color = false;
  };

  // Takes the resolver. CannotLoadPrimaryFont without a usable regular face.
  [[nodiscard]] static Error init(CodepointResolver resolver, std::unique_ptr<SharedGrid>& out);
  SharedGrid(const SharedGrid&) = delete;
  SharedGrid& operator=(const SharedGrid&) = delete;

  [[nodiscard]] Error getIndex(uint32_t cp, Style style, std::optional<Presentation> p,
                               std::optional<FontIndex>& out);
  bool hasCodepoint(FontIndex index, uint32_t cp, std::optional<Presentation> p);
  [[nodiscard]] Error renderGlyph(FontIndex index, uint32_t glyph, const RenderOptions& options,
                                  RenderedGlyph& out);

  const Metrics& metrics() const { return metrics_; }
  // Unique for the process's life: caches keyed by grid must not mistake a new grid made at a
  // freed one's address for the old one.
  uint64_t id() const { return id_; }
  RwLock& lock() { return lock_; }
  // Read under the lock (either side): the collection changes only under the exclusive side.
  CodepointResolver& resolver() { return resolver_; }
  Atlas& atlasGrayscale() { return atlas_grayscale_; }
  Atlas& atlasColor() { return atlas_color_; }

 private:
  SharedGrid() = default;

  RwLock lock_;
  PackedKeyMap<std::optional<FontIndex>> codepoints_;
  PackedKeyMap<RenderedGlyph> glyphs_;
  Atlas atlas_grayscale_;
  Atlas atlas_color_;
  CodepointResolver resolver_;
  Metrics metrics_;
  uint64_t id_ = 0;
};

}  // namespace corvath::font
