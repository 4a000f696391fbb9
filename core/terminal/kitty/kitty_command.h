#pragma once
// A kitty graphics command as the protocol means it: the action, its parameter record and the
// quiet level, built from the key table and payload the APC collector gathered; and the response
// a command produces.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/terminal/kitty/kitty_response.h"
#include "core/terminal/vt/apc_handler.h"

namespace corvath {

enum class KittyAction : uint8_t { query, transmit, transmit_and_put, put, delete_, frame, animate, compose };
enum class KittyQuiet : uint8_t { verbose, suppress_ok, suppress_all };
enum class KittyImageFormat : uint8_t { rgb, rgba, png };
enum class KittyMedium : uint8_t { direct, file, temporary_file, shared_memory };
enum class KittyCompression : uint8_t { none, zlib_deflate };

struct KittyTransmitParams {
  uint32_t width = 0, height = 0, size = 0, offset = 0;
  uint32_t image_id = 0, image_number = 0, placement_id = 0;
  uint32_t n_flag = 0;
  KittyImageFormat format = KittyImageFormat::rgba;
  bool format_unsupported = false;
  KittyMedium medium = KittyMedium::direct;
  KittyCompression compression = KittyCompression::none;
  bool more_chunks = false;
};

struct KittyPutParams {
  uint32_t image_id = 0, image_number = 0, placement_id = 0;
  uint32_t x = 0, y = 0, width = 0, height = 0;
  uint32_t x_offset = 0, y_offset = 0;
  uint32_t columns = 0, rows = 0;
  uint32_t parent_id = 0, parent_placement_id = 0;
  int32_t horizontal_offset = 0, vertical_offset = 0;
  int32_t z = 0;
  bool no_cursor_move = false;
  bool virtual_ = false;
};

struct KittyDeleteTarget {
  enum class Kind : uint8_t {
    all, by_id, by_number, at_cursor, frames, at_cell, at_cell_z, id_range, column, row, z_index
  };
  Kind kind = Kind::all;
  bool free_data = false;
  uint32_t image_id = 0, image_number = 0, placement_id = 0, frame = 0;
  uint32_t x = 0, y = 0;       // at_cell, at_cell_z, column (x), row (y); id_range first/last
  int32_t z = 0;
};

struct KittyDeleteParams {
  uint32_t image_id = 0, image_number = 0, placement_id = 0;
  KittyDeleteTarget target;
};

struct KittyFrameParams {
  uint32_t x = 0, y = 0, base_frame = 0, edit_frame = 0;
  int32_t gap = 0;
  uint32_t background = 0;
  bool replace = false;
};

enum class KittyAnimationState : uint8_t { none, stopped, loading, running };

struct KittyAnimateParams {
  uint32_t image_id = 0, image_number = 0, placement_id = 0;
  uint32_t frame = 0;
  int32_t gap = 0;
  uint32_t current_frame = 0, loops = 0;
  KittyAnimationState state = KittyAnimationState::none;
};

struct KittyComposeParams {
  uint32_t image_id = 0, image_number = 0, placement_id = 0;
  uint32_t dest_frame = 0, source_frame = 0;
  uint32_t dest_x = 0, dest_y = 0, width = 0, height = 0, source_x = 0, source_y = 0;
  bool replace = false;
};

// One parsed command. Only the records of `action` are meaningful.
struct KittyGraphicsCommand {
  KittyAction action = KittyAction::transmit;
  KittyQuiet quiet = KittyQuiet::verbose;
  KittyTransmitParams transmit;  // query, transmit, transmit_and_put, frame
  KittyPutParams put;            // put, transmit_and_put
  KittyDeleteParams del;
  KittyFrameParams frame;
  KittyAnimateParams animate;
  KittyComposeParams compose;
  std::vector<uint8_t> payload;

  struct Ids {
    uint32_t image_id = 0, image_number = 0, placement_id = 0;
  };
  Ids ids() const;
};

// The kinds of failure a load, decode or conversion reports; each has one response text.
enum class KittyLoadError : uint8_t {
  UnsupportedFormat,
  InvalidData,
  UnsupportedMedium,
  TemporaryFileNotInTempDir,
  TemporaryFileNotNamedCorrectly,
  DimensionsTooLarge,
  DecompressionFailed,
  DimensionsRequired,
  InsufficientData,
  FilePathTooLong,
  UnsupportedDepth,
  OutOfMemory,
};
std::string_view kittyLoadErrorText(KittyLoadError e);

inline bool kittyResponseOk(const KittyResponse& r) { return r.message == "OK"; }

// The key table as a command; a bad action, delete specifier, t or o logs the protocol error
// (scope terminal_apc) and gives nothing. The payload moves into the command.
std::optional<KittyGraphicsCommand> parseKittyCommand(KittyCommand raw);

}  // namespace corvath
