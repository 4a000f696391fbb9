#pragma once
// The kitty graphics images and placements of one screen, and the storage operations the
// terminal's own operations rely on: the grid a placement covers, deleting placements and images,
// the byte limit with eviction, and keeping placements in place when a scroll region scrolls.
//
// Transmission, decoding and the put/delete commands of the protocol live elsewhere; they fill
// these records. Everything here runs under the terminal mutex.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/terminal/page/page_list.h"

namespace corvath {

// One process-wide counter shared by the image storages of every terminal: a storage that changes
// takes the incremented value, so two storages never share a generation.
uint64_t nextImageGeneration();

// Pixel formats of stored images: what transmissions name (png is decoded to rgba before it is
// stored) and the two grey formats the conversions accept.
enum class ImageFormat : uint8_t { rgb, rgba, png, gray_alpha, gray };
uint32_t imageBytesPerPixel(ImageFormat f);
std::string_view imageFormatName(ImageFormat f);

enum class ImageAnimationState : uint8_t { stopped = 0, loading = 1, running = 2 };
// Playback control of the frames; created by the first command that needs it.
struct ImageAnimation {
  uint32_t root_gap = 0;
  uint32_t current = 0;  // 0-based index of the shown frame, 0 the root
  uint32_t loop_count = 0;
  uint32_t loops_done = 0;
  ImageAnimationState state = ImageAnimationState::stopped;
  uint64_t timing[2] = {0, 0};
  void restartTiming() { timing[0] = timing[1] = 0; }
};

struct Image {
  struct Frame {
    std::vector<uint8_t> data;
    uint64_t byte_count = 0;  // when not 0, the frame's size; its data is not held here
    uint32_t gap = 0;         // milliseconds
  };
  using AnimationState = ImageAnimationState;
  using Animation = ImageAnimation;

  static constexpr uint8_t flag_evict_first = 1 << 0;
  static constexpr uint8_t flag_terminal_id = 1 << 1;

  uint32_t id = 0;
  uint32_t number = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  ImageFormat format = ImageFormat::rgba;
  std::optional<Animation> animation;
  std::vector<uint8_t> data;
  bool data_held = true;
  uint64_t data_byte_count = 0;  // the size when the data is not held
  std::vector<Frame> frames;
  uint64_t image_generation = 0;   // changed: the shown pixels changed
  uint64_t stored_generation = 0;  // added: when the image was stored
  uint8_t flags = 0;
  uint32_t placement_count = 0;

  uint64_t byteSize() const;
  // Frame n: 1 the root pixels, n >= 2 extra frame n - 2; none when absent or released.
  std::vector<uint8_t>* frameData(uint32_t n);
  uint32_t frameCount() const { return static_cast<uint32_t>(frames.size()) + 1; }
  bool drawable() const;
  void deinit();
};

struct PlacementKey {
  uint32_t placement_id = 0;
  bool internal = false;  // the id was assigned by the terminal
  uint32_t image_id = 0;
  bool operator==(const PlacementKey&) const = default;
};

struct PlacementKeyHash {
  size_t operator()(const PlacementKey& k) const {
    uint64_t v = (uint64_t{k.image_id} << 33) | (uint64_t{k.placement_id} << 1) | k.internal;
    v ^= v >> 31;
    v *= 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(v ^ (v >> 29));
  }
};

// The terminal values the placement geometry and scroll adjustment read.
struct ImageGrid {
  uint32_t width_px = 0;
  uint32_t height_px = 0;
  uint16_t cols = 0;
  uint16_t rows = 0;
  uint16_t top = 0, bottom = 0, left = 0, right = 0;  // scroll region, inclusive

  uint32_t cellWidth() const { return cols == 0 ? 0 : width_px / cols; }
  uint32_t cellHeight() const { return rows == 0 ? 0 : height_px / rows; }
};

struct Placement {
  enum class Location : uint8_t { pin, virtual_, relative };

  Location location = Location::pin;
  Pin* pin = nullptr;          // tracked in the screen's page list (Location::pin)
  PlacementKey parent;         // Location::relative
  int32_t parent_x = 0;        // column offset from the parent
  int32_t parent_y = 0;        // row offset from the parent
  uint32_t x_offset = 0;
  uint32_t y_offset = 0;
  uint32_t source_x = 0;
  uint32_t source_y = 0;
  uint32_t source_width = 0;   // 0: to the image's edge
  uint32_t source_height = 0;  // 0: to the image's edge
  uint32_t columns = 0;        // 0: derived from the image
  uint32_t rows = 0;           // 0: derived from the image
  int32_t z = 0;

  struct Size {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const Size&) const = default;
  };
  Size pixelSize(uint32_t image_width, uint32_t image_height, const ImageGrid& grid) const;
  Size gridSize(const Image& image, const ImageGrid& grid) const;
  struct Rect {
    Pin top_left;
    Pin bottom_right;
  };
  std::optional<Rect> rect(uint32_t image_width, uint32_t image_height, const ImageGrid& grid) const;
  // Crops `rows_cut` grid rows off the bottom; false (and nothing changed) when nothing would stay.
  bool trimBottom(uint32_t image_width, uint32_t image_height, const ImageGrid& grid,
                  uint32_t rows_cut, uint32_t grid_rows);
  // Makes the source rectangle explicit: x and y within the image, width and height to what
  // remains of it.
  void normalizeSource(uint32_t image_width, uint32_t image_height);
};

struct LoadingImage;

// Which media a storage accepts besides direct data. The embedder enables the others.
struct ImageLoadLimits {
  bool file = false;
  bool shared_memory = false;
  bool temporary_file_forbidden = true;
  std::string temp_dir;  // besides /tmp, /dev/shm and /private/tmp, where temporary files may lie
};

class ImageStorage {
 public:
  // A storage's byte limit counts pixels only; these bound the number of entries, so that tiny
  // images, placements and frames cannot grow the terminal's memory without end.
  static constexpr size_t kMaxImages = 65536;
  static constexpr size_t kMaxPlacements = 16384;
  static constexpr size_t kMaxFramesPerImage = 4096;
  // The caps in force; lowered only by tests.
  size_t max_images = kMaxImages;
  size_t max_placements = kMaxPlacements;
  size_t max_frames_per_image = kMaxFramesPerImage;

  static constexpr uint64_t default_limit = 320000000;
  static constexpr uint32_t first_terminal_id = 2147483647;

  struct LoadingDeleter {
    void operator()(LoadingImage* l) const;
  };

  // A placement pin to put back at an active-area cell after a scroll.
  struct Repin {
    Pin* pin;
    uint32_t row;
    uint16_t col;
  };

  ImageStorage() = default;
  ImageStorage(const ImageStorage&) = delete;
  ImageStorage& operator=(const ImageStorage&) = delete;

  uint64_t change_counter = 0;
  uint64_t generation = 0;
  std::unordered_map<uint32_t, Image> images;
  std::unordered_map<PlacementKey, Placement, PlacementKeyHash> placements;
  std::unique_ptr<LoadingImage, LoadingDeleter> loading;  // a chunked transmission in progress
  uint64_t total_bytes = 0;
  uint64_t limit = default_limit;
  uint32_t next_image_id = first_terminal_id;
  std::optional<uint64_t> animation_generation;
  ImageLoadLimits load_limits;
  uint32_t next_internal_placement_id = 1;

  void bumpGeneration() { generation = nextImageGeneration(); }
  // A change to images or placements: the change counter and the generation advance.
  void markChanged() {
    change_counter++;
    bumpGeneration();
  }

  // By id, or (id 0) the image with the number that was added last.
  Image* findImage(uint32_t image_id, uint32_t image_number);

  // Stores an image within the byte limit, evicting others (never one with its id) for room and
  // replacing an image of the same id with its placements. False (the image untouched, images
  // evicted on the way gone) when it cannot fit.
  [[nodiscard]] bool addImage(PageList& pages, Image& image);
  // Counts the bytes of a new animation frame of `image_id`, evicting other images for room.
  [[nodiscard]] bool reserveFrameBytes(PageList& pages, uint32_t image_id, uint64_t bytes);
  // Stores a placement (replacing one with the key); an internal id when `placement_id` is 0.
  // False when the placement cap or the image's count is exhausted.
  [[nodiscard]] bool addPlacement(PageList& pages, uint32_t image_id, uint32_t placement_id,
                                  const Placement& placement);
  // Deletes pin placements whose rows were removed, then their orphaned relatives.
  void sweepGarbage(PageList& pages);
  // Deletes every placement of an image.
  void deletePlacementsOf(PageList& pages, uint32_t image_id);

  // Adds an image (replacing one of the same id) and counts its bytes.
  void addImage(Image image);

  void deletePlacement(PageList& pages, const PlacementKey& key);
  void deleteImageIfUnused(uint32_t image_id);
  void deleteOrphanedRelatives(bool free_images);
  void deleteInActiveArea(PageList& pages, const ImageGrid& grid, bool free_images);
  // Deletes every visible placement with its image when unused, then orphaned relatives and
  // unused images; raises the counters when anything went.
  void deleteAllVisible(PageList& pages, const ImageGrid& grid);
  void setLimit(PageList& pages, uint64_t new_limit);
  [[nodiscard]] bool evictImages(PageList& pages, uint64_t required,
                                 std::optional<uint32_t> spare = std::nullopt);
  // Moves, crops or deletes the placements inside the scroll region for a scroll by `delta` rows
  // (negative: content moves up). None when the region is the whole screen.
  std::optional<std::vector<Repin>> adjustForScroll(PageList& pages, const ImageGrid& grid,
                                                    int32_t delta, bool region_only);
  // Frees everything; the storage is empty afterwards.
  void deinit(PageList& pages);
};

// The row of a pin in the active area: negative when the pin lies above it (in the history), none
// when its node is not in the list.
std::optional<int64_t> activeRowOf(const PageList& pages, const Pin& pin);

// Puts each pin back at its active-area cell when that cell exists.
void applyRepins(PageList& pages, const std::vector<ImageStorage::Repin>& list);

}  // namespace corvath
