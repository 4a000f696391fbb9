#pragma once
// The frame drawn by the processor, for a machine where no GL context can be made: the same
// frame inputs as the GL back end (it keeps them in a `DrawState` the same way), drawn into
// memory frames that the presenter takes as they are (`PresentedSurface::bgra`).
//
// It draws the backdrop or the terminal's background, the background picture, kitty images in
// their three layers, the cell backgrounds (the padding taking the edge cells' colours where it
// extends), the glyphs of both atlases, the cursor and the selection as the cell contents
// resolved them, the minimum contrast, and the overlay; colours are blended as the GL back end's
// native blending does. Custom shaders are not drawn.
//
// Threads: as the GL back end's (gl_frame_backend.h); the draw holds the draw-state mutex and
// the grid's shared lock while it reads the atlases.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/renderer/cpu_frame_damage.h"
#include "core/renderer/gl_frame_backend.h"

namespace corvath::renderer {

// The largest frame side the processor draws.
inline constexpr uint32_t kCpuMaxFrameSide = 16384;

// The background step with a picture, drawn once and kept while its inputs stay: the picture's
// pixels (a version its owner counts up), instance, background colour, backdrop and size.
struct CpuBackground {
  uint64_t pixels_version = 0;
  // What `pixels` were drawn for.
  bool valid = false;
  uint64_t drawn_version = 0;
  uint64_t generation = 0;
  std::optional<Rgb> backdrop;
  uint8_t bg_color[4] = {};
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;

  bool matches(const DrawState& s, uint32_t width, uint32_t height) const;
};

// Draws one frame of `s`'s inputs into `out` (width * height * 4 bytes, blue first, alpha
// premultiplied, rows top first), reading glyphs from the two atlases (either may be empty) and
// pictures from the images the back end keeps in memory. With `background`, the background step
// with a picture is taken from it when it still fits, and kept there otherwise.
void drawCpuFrame(const DrawState& s, const AtlasView& grayscale, const AtlasView& color, uint32_t width,
                  uint32_t height, std::vector<uint8_t>& out, CpuBackground* background = nullptr);

// Draws only `rows` of a frame of `s` into `out`, which holds a frame of the same size drawn whole
// or in part from inputs that differ from `s`'s only on those rows (cpuFrameDamage); a frame with
// pictures or images is drawn whole. `out` of another size is drawn whole.
void drawCpuFrameRows(const DrawState& s, const AtlasView& grayscale, const AtlasView& color, uint32_t width,
                      uint32_t height, std::vector<uint8_t>& out, std::span<const RowSpan> rows);

class CpuFrameBackend : public GlFrameBackend {
 public:
  // `state` has no GL device; its presenter, hand-off, mailbox and atlases are set by the owner.
  explicit CpuFrameBackend(DrawState& state) : GlFrameBackend(state) {}

  uint32_t maxTextureSize() const override { return kCpuMaxFrameSide; }
  void drawFrame(bool sync) override;
  void releaseFrames() override;
  void threadExit() override { releaseFrames(); }

 private:
  // A record no presenter holds and nothing else refers to, of this size; a new one when none is.
  std::shared_ptr<platform::gpu::PresentedSurface> freeSurface(uint32_t width, uint32_t height);

  // Frees the images let go and keeps the new pixels of the others (and the background
  // picture's) in memory, as RGBA. Draw-state mutex held.
  void prepareImages();

  // The rows a record holding frame `number` must be drawn again on to show the frame drawn now,
  // whose damage against the last is `now`; nullopt: all of them.
  std::optional<std::vector<RowSpan>> staleRows(uint64_t number, const std::optional<std::vector<RowSpan>>& now) const;

  std::vector<std::shared_ptr<platform::gpu::PresentedSurface>> surfaces_;
  // Each frame drawn lately: its number, the number of the frame before it, and where they differ
  // (nullopt: anywhere). A record whose frame is among them is drawn again only where the frames
  // since differ.
  struct Drawn {
    uint64_t number = 0, before = 0;
    std::optional<std::vector<RowSpan>> damage;
  };
  std::deque<Drawn> history_;
  CpuDrawnInputs drawn_inputs_;
  struct AtlasKey {
    const void* grid = nullptr;
    uint64_t gray_source = 0, color_source = 0;
    uint32_t gray = 0, color = 0;
    bool operator==(const AtlasKey&) const = default;
  } atlases_;
  uint64_t last_number_ = 0;
  CpuBackground background_;
  platform::gpu::PixelSize last_size_;
  bool drawn_ = false;
};

}  // namespace corvath::renderer
