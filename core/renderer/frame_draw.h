#pragma once
// The frame draw: turns what the frame update left in the renderer (uniforms, cell buffers,
// image placements, the background image) into one GL frame and hands it to the presenter.
//
// Threads: `drawFrame` runs on the renderer thread, or synchronously on any thread that asks,
// and takes the draw mutex for the whole draw; it makes the device's context current for the
// draw and lets it go afterwards. Three frames can be in flight; a frame completes through a GL
// fence, and its completion step (present, health, giving the frame back) runs on the drawing
// thread once the fence has signalled: at the start of every draw, when a fourth frame needs
// one back, on a skipped draw, in `releaseFrames`, or when the owner calls `completeFrames`.
// Asynchronous frames are shown through the hand-off queue to the main thread; synchronous ones at once.

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/renderer/cell_bg_runs.h"
#include "core/support/color.h"
#include "core/renderer/custom_shader.h"
#include "core/renderer/device.h"
#include "core/renderer/gpu_resources.h"
#include "core/renderer/image_texture.h"
#include "core/renderer/shaders.h"
#include "platform/gpu/handoff_queue.h"
#include "platform/gpu/presenter.h"

namespace corvath::renderer {

inline constexpr size_t kFramesInFlight = 3;
// The most render targets one renderer keeps: a target a presenter still shows is taken out of
// its frame's rotation and the frame draws into another, so a few more than the frames in flight
// exist while a window system holds frames. At the bound a frame waits until one comes back.
inline constexpr size_t kMaxTargets = kFramesInFlight + 5;

// What the draw sends to its surface: renderer health (kind 12) and the frame update's
// notification value (kind 22).
class SurfaceMailbox {
 public:
  virtual ~SurfaceMailbox() = default;
  // 0 healthy, 1 unhealthy; waits for room.
  virtual void pushRendererHealth(uint8_t health) = 0;
  // An instant push; false when the mailbox had no room.
  virtual bool pushNotification(const std::array<uint64_t, 3>& value) = 0;
};

// The font grid's atlases, read under the grid's read lock.
class AtlasSource {
 public:
  virtual ~AtlasSource() = default;
  virtual void withAtlases(const std::function<void(const AtlasView& grayscale, const AtlasView& color)>& fn) = 0;
};

// The GPU back end of one renderer.
struct Metal {
  platform::gpu::Presenter* layer = nullptr;  // outlives the renderer and its main-queue work
  Device device;
  platform::gpu::HandoffQueue* handoff = nullptr;  // none: present on the drawing thread
  AlphaBlending blending = AlphaBlending::native;
  SurfaceMailbox* mailbox = nullptr;
  AtlasSource* font_grid = nullptr;
};

struct Frame {
  Buffer uniforms;
  Buffer cells;
  Buffer cells_bg;
  Buffer bg_runs_opaque;  // `CellBgRun`s of the cell-background pass
  Buffer bg_runs_translucent;
  Buffer bg_image;
  QuadIndices quad_indices;  // of the cell-background and text quad lists
  AtlasTexture grayscale;
  AtlasTexture color;
  Target target;
  uint64_t target_generation = 0;
  std::optional<uint64_t> bg_image_generation;
  std::optional<CustomShaderState> custom_shader_state;

  static GpuError init(Frame* out, const Device& device, PixelFormat format, bool with_custom_shaders);
  void deinit();
};

enum class CustomShaderAnimation : uint8_t { off, on, always };

class DisplayLink;

// The renderer's state that the draw reads and keeps. Fields marked "frame update" are written
// by the frame update under the draw mutex; the rest belong to the draw.
struct DrawState {
  std::mutex draw_mutex;
  Metal metal;

  // Frame update inputs.
  bool ready = false;
  bool visible = true;
  bool window_vsync = true;  // "window-vsync"
  bool cells_changed = false;  // the two change flags
  bool other_changed = false;
  // The last draw was abandoned with an error after it cleared the change flags.
  bool draw_failed = false;
  bool animation_running = false;
  float padding_top = 0, padding_bottom = 0, padding_right = 0, padding_left = 0;
  float cell_width = 0, cell_height = 0;
  uint16_t columns = 0, rows = 0;
  Uniforms uniforms;
  // What the frame is laid over: its target is cleared to the background laid over this colour,
  // and the frame is then opaque.
  std::optional<Rgb> backdrop;
  std::vector<CellBg> cells_bg;
  // Glyph lists in draw order: the cursor list under the text, one list per row, the cursor
  // list over the text.
  std::vector<std::vector<CellText>> text_lists;
  bool overlay = false;
  ImageMap images;
  ImagePlacements placements;
  std::optional<RendererImage> bg_image;
  BgImageInstance bg_image_instance;
  uint64_t bg_image_generation = 0;
  uint64_t target_generation = 0;
  bool notification_pending = false;
  std::array<uint64_t, 3> notification{};

  // Custom shaders.
  std::vector<CustomShaderEntry> custom_shader_paths;
  bool reload_custom_shaders = true;  // a renderer's first draw always loads
  bool custom_shaders_active = false;
  CustomShaderAnimation custom_shader_animation = CustomShaderAnimation::on;
  bool focused = true;
  bool focus_changed = false;
  Shaders shaders;
  Globals globals;
  CustomShaderClock custom_shader_clock;

  // The draw's own.
  std::array<Frame, kFramesInFlight> frames;
  // Targets out of the frames' rotation, of the current size: those a presenter still holds, and
  // those it gave back, to be drawn into again.
  struct SpareTarget {
    Target target;
    uint64_t generation = 0;
  };
  std::vector<SpareTarget> spare_targets;
  // Whether the back end holds frames now: GL's rotation made, or the processor's pixel records.
  bool frames_exist = false;
  size_t frame_index = kFramesInFlight - 1;
  platform::gpu::PixelSize last_size;
  std::atomic<uint8_t> health{0};
  DisplayLink* display_link = nullptr;

  struct InFlight {
    void* fence = nullptr;  // GLsync
    std::shared_ptr<platform::gpu::PresentedSurface> surface;
    bool gpu_error = false;
    bool shown = false;  // handed to the presenter when flushed (`showsFramesWhenFlushed`)
  };
  std::deque<InFlight> in_flight;  // at most kFramesInFlight: the frame semaphore
  std::vector<CellText> text_scratch;
  CellBgRuns bg_runs_scratch;
  // The bytes the background step stores in every pixel, for the background colour, target
  // format and pipeline they were found for (see `backgroundClear` in frame_draw.cpp).
  struct BackgroundClear {
    Texture probe;
    std::array<uint8_t, 4> color = {};
    unsigned program = 0;
    std::optional<Rgb> backdrop;
    bool valid = false;
    std::array<uint8_t, 4> stored = {};
  } background_clear;
};

// Custom-shader animation is in effect: active and "always", or "true" while focused.
bool customShaderAnimating(const DrawState& s);

// Takes the draw mutex; after a skipped draw re-evaluates the display link.
GpuError drawFrame(DrawState& s, bool sync);
GpuError drawFrameLocked(DrawState& s, bool sync, bool* skipped);

// Runs the completion step of finished frames; with `wait`, of every frame in flight.
// Draw mutex held.
void completeFrames(DrawState& s, bool wait);

// The completion step of one frame (present unless it failed on the GPU or was `shown` when
// flushed, health, unit back).
void frameCompleted(DrawState& s, std::shared_ptr<platform::gpu::PresentedSurface> surface, bool sync,
                    bool gpu_error, bool shown = false);
// Whether frames go to the presenter as soon as they are flushed rather than once finished: where
// the window toolkit's context and the renderer's share one processor rasteriser, which draws
// what its contexts flushed strictly in the order flushed, so that the window's draw that reads a
// frame handed over after its flush always finds it finished. The frame is then drawn while the
// toolkit prepares its own. Never on a GPU, whose contexts' queues run side by side.
bool showsFramesWhenFlushed(const DrawState& s);
// Shows the surface unless it was drawn for another size than the layer's.
void presentSurface(platform::gpu::Presenter* layer, std::shared_ptr<platform::gpu::PresentedSurface> surface);

// Gives frame `f` a target of this size, format and generation that no presenter holds: its own
// when it is free and fits, else a spare one that is, else a new one while fewer than
// `kMaxTargets` exist; `*available` false (and no new target) when none can be had. A held target
// moves to the spares; targets that no longer fit go. Draw mutex held, context current.
GpuError takeFreeTarget(DrawState& s, Frame& f, PixelFormat format, platform::gpu::PixelSize size, bool* available);

// Gives every frame's GPU resources back (waiting for frames in flight); when the renderer is
// not ready, also the pipelines. Draw mutex held.
void releaseFrames(DrawState& s);
// Frees every image texture (kitty, overlay, background). Draw mutex held.
void releaseImageTextures(DrawState& s);

}  // namespace corvath::renderer
