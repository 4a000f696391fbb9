#pragma once
// `TermioMessage`: the io thread's 40-byte mailbox record. A kind byte and 39 payload bytes read
// and written through the typed constructors and accessors below; owned payloads (the
// configuration of `change_config`, the names of the two clipboard grants, the bytes of
// `write_alloc`) are heap blocks handed over with the message and freed by the io thread after
// handling, or by `deinit` when the message is dropped.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace corvath::config {
struct TermioDerivedConfig;
}

namespace corvath::termio {

// A surface's measures in pixels: the screen, one cell and the padding on each side.
struct SizeRecord {
  uint32_t screen_width = 0, screen_height = 0;
  uint32_t cell_width = 0, cell_height = 0;
  uint32_t padding_top = 0, padding_bottom = 0, padding_right = 0, padding_left = 0;
  bool operator==(const SizeRecord&) const = default;

  // The grid the usable area holds: each quotient a single-precision division truncated, at
  // least 1; a padding larger than the screen leaves 0 pixels.
  uint32_t usableWidth() const;
  uint32_t usableHeight() const;
  uint16_t columns() const;
  uint16_t rows() const;
};

// A viewport scroll request of the active screen.
struct ScrollRequest {
  enum class Kind : uint8_t { top = 0, bottom = 1, delta = 2 };
  Kind kind = Kind::top;
  int64_t amount = 0;
};

class TermioMessage {
 public:
  enum class Kind : uint8_t {
    color_scheme_report = 0,
    visibility_report = 1,
    crash = 2,
    change_config = 3,
    inspector = 4,
    resize = 5,
    size_report = 6,
    clear_screen = 7,
    scroll_viewport = 8,
    selection_scroll = 9,
    jump_to_prompt = 10,
    start_synchronized_output = 11,
    linefeed_mode = 12,
    focused = 13,
    clipboard_grant_read = 14,
    clipboard_grant_write = 15,
    write_small = 16,
    write_stable = 17,
    write_alloc = 18,
  };
  static constexpr size_t kSmallWriteMax = 38;

  TermioMessage() = default;

  Kind kind() const { return kind_; }

  // Kinds with one flag: 0 (force), 4, 7 (history), 9 (active), 12, 13.
  static TermioMessage flag(Kind kind, bool value);
  static TermioMessage visibilityReport(bool visible, bool force);
  static TermioMessage bare(Kind kind);  // 2, 11
  // Takes ownership of a heap record made with new.
  static TermioMessage changeConfig(config::TermioDerivedConfig* record);
  static TermioMessage resize(const SizeRecord& size);
  static TermioMessage sizeReport(uint8_t style);
  static TermioMessage scrollViewport(ScrollRequest request);
  static TermioMessage jumpToPrompt(int64_t delta);
  // 14, 15: copies the name into a heap block the message owns.
  static TermioMessage clipboardGrant(bool write, std::string_view name);
  // The write form for these bytes: inline up to 38 bytes, else an owned copy.
  static TermioMessage write(std::span<const uint8_t> bytes);
  static TermioMessage write(std::string_view bytes) {
    return write({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  }
  // Bytes that hold a secret (a one-time password): always an owned copy, wiped when freed.
  static TermioMessage writeSecret(std::string_view bytes);
  // Bytes that the sender keeps alive until the io thread has written them.
  static TermioMessage writeStable(std::span<const uint8_t> bytes);

  bool flagValue() const { return data_[0] != 0; }
  bool visible() const { return data_[0] != 0; }
  bool force() const { return data_[1] != 0; }
  config::TermioDerivedConfig* configRecord() const { return get<config::TermioDerivedConfig*>(0); }
  SizeRecord size() const { return get<SizeRecord>(0); }
  uint8_t sizeReportStyle() const { return data_[0]; }
  ScrollRequest scrollRequest() const {
    return {static_cast<ScrollRequest::Kind>(data_[8]), get<int64_t>(0)};
  }
  int64_t promptDelta() const { return get<int64_t>(0); }
  std::string_view grantName() const { return {get<const char*>(0), get<size_t>(8)}; }
  // The bytes of the three write kinds.
  std::span<const uint8_t> writeBytes() const;
  // The bytes of a message that owns them (`write_small`, `write_alloc`), for a sender that
  // rewrites its own copy before queueing it rather than making a second one; empty otherwise.
  std::span<uint8_t> ownedWriteBytes();

  // Frees what the message owns; afterwards it owns nothing.
  void deinit();

 private:
  template <typename V>
  V get(size_t offset) const {
    V v;
    std::memcpy(&v, data_ + offset, sizeof v);
    return v;
  }
  template <typename V>
  void set(size_t offset, const V& v) {
    static_assert(sizeof(V) <= sizeof data_);
    std::memcpy(data_ + offset, &v, sizeof v);
  }

  // The byte after a `write_alloc`'s pointer and length: its bytes are wiped when freed.
  static constexpr size_t kWipeFlag = 16;
  static TermioMessage owned(std::span<const uint8_t> bytes, bool wipe);

  Kind kind_ = Kind::crash;
  uint8_t data_[39]{};
};
static_assert(sizeof(TermioMessage) == 40);

}  // namespace corvath::termio
