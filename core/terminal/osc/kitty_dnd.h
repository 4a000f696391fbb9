#pragma once
// The kitty drag-and-drop protocol (OSC 72): the metadata of a command, the per-terminal state a
// program builds up (its registration as a drop target and the MIME types it accepts) and the
// replies. Dragging out of the terminal is refused; drop data is served only from entries an
// embedder filled in.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/writer.h"

namespace corvath {

struct KittyDndCommand {
  uint32_t i = 0;
  uint32_t o = 0;
  int32_t x = 0, y = 0, X = 0, Y = 0;
  char t = 0;
  bool has_t = false;
  bool m = false;
};

// None when the metadata is malformed; the command is then ignored.
std::optional<KittyDndCommand> parseKittyDndMetadata(std::string_view metadata);

// What a command asks the embedder to look at.
enum class KittyDndNotification : uint8_t {
  registration = 0,
  mime_list = 1,
  drop_finished = 2,
  drop_finished_copy = 3,
  drop_finished_move = 4,
};

struct KittyDndResult {
  bool notify = false;
  KittyDndNotification kind = KittyDndNotification::registration;
};

// At most one per terminal, made by the first registration and owned by the terminal. Buffers
// are bounded; operations throw std::bad_alloc when memory runs out.
class KittyDndState {
 public:
  // The registration and the MIME list each hold at most this much.
  static constexpr size_t kMaxBuffer = 1048576;
  // A drop data entry goes out in base64 chunks of this many bytes.
  static constexpr size_t kDataChunk = 3072;

  struct DropData {
    std::string mime;
    std::string data;
  };
  struct DropOffer {
    std::vector<std::string_view> items;
    std::string buffer;
    bool present = false;
  };

  KittyDndResult appendRegistration(std::string_view payload, bool continuation, bool more);
  KittyDndResult appendMimeList(const KittyDndCommand& command, std::string_view payload);
  // A t=r command; the reply (if any) goes to `w`. `state` may be null.
  static KittyDndResult handleDataRequest(KittyDndState* state, Writer& w, const KittyDndCommand& command,
                                          bool bel, bool& write_failed);
  void clearDropData();
  // What a full reset of the terminal forgets.
  void clearPending() {
    pending = {};
    pending_in_progress = false;
  }

  std::string registration;
  // Complete: the MIME types, each followed by a NUL.
  std::string mime_list;
  DropOffer drop_offer;
  std::vector<DropData> drop_data;
  uint32_t client_id = 0;
  bool drop_active = false;
  uint8_t operation = 0;
  bool mime_list_given = false;
  bool receiving_mime_list = false;
  KittyDndCommand pending;
  bool pending_in_progress = false;
};

// ESC "]72;" key, ":i=" id when not 0, then for a payload ":m=" 1 or 0 and ";" chunk per chunk
// of 4096 bytes (3072 bytes, base64-encoded, with `base64`), each ended by the terminator.
[[nodiscard]] bool writeKittyDndReply(Writer& w, std::string_view key, uint32_t id,
                                      std::optional<std::string_view> payload, bool base64, bool bel);
[[nodiscard]] bool writeKittyDndCoordinates(Writer& w, int32_t x, int32_t y, int32_t Y);
[[nodiscard]] bool writeKittyDndError(Writer& w, char letter, int32_t x, int32_t y, int32_t Y, uint32_t id,
                                      std::string_view kind, std::string_view message, bool bel);

}  // namespace corvath
