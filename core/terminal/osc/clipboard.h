#pragma once
// What the two clipboard protocols (OSC 52 and the kitty protocol, OSC 5522) share: the requests
// handed to the embedder and the results it answers with, the set of remembered grants, and the
// writers of the OSC 52 prefix and of base64.
//
// A request and everything it points to lives only during the callback it is handed to; the
// embedder answers by calling the reply function before the callback returns, at most once (a
// second answer is logged and ignored), and copies what it keeps.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/writer.h"

namespace corvath {

enum class ClipboardKind : uint32_t { standard = 0, selection = 1, primary = 2 };

// The clipboard an OSC 52 kind byte addresses.
ClipboardKind clipboardKindFromByte(uint8_t c);
// The kind byte an OSC 52 reply names the clipboard by.
char clipboardKindByte(ClipboardKind k);

struct ClipboardContent {
  std::string_view mime;
  std::string_view data;
};

struct ClipboardReadResult {
  enum class Outcome : uint8_t { denied = 0, unsupported = 1, busy = 2, io_error = 3, data = 4 };
  // Read only with the outcome `data`.
  std::span<const ClipboardContent> contents;
  std::span<const std::string_view> available_types;
  bool remember = false;
  Outcome outcome = Outcome::denied;
};

struct ClipboardReadRequest {
  // At most kMaxWantedTypes.
  std::span<const std::string_view> mime_types;
  std::string_view name;
  void* reply_context = nullptr;
  void (*reply)(void* context, const ClipboardReadResult& result) = nullptr;
  ClipboardKind kind = ClipboardKind::standard;
  bool list_types = false;
  bool granted = false;
  bool has_password = false;
};

struct ClipboardWriteResult {
  enum class Outcome : uint8_t { denied = 0, unsupported = 1, busy = 2, invalid = 3, io_error = 4, done = 5 };
  Outcome outcome = Outcome::denied;
  bool remember = false;
};

struct ClipboardWriteRequest {
  // Empty: clear the clipboard.
  std::span<const ClipboardContent> contents;
  std::string_view name;
  void* reply_context = nullptr;
  void (*reply)(void* context, const ClipboardWriteResult& result) = nullptr;
  ClipboardKind kind = ClipboardKind::standard;
  bool granted = false;
  bool has_password = false;
};

// The most MIME types a read asks for; later ones are dropped.
constexpr size_t kClipboardMaxWantedTypes = 4;

// What the user allowed programs that identify themselves with a password: per key, reading
// and writing, each for good or once. The keys are secrets: they are wiped when dropped and
// never written anywhere.
class ClipboardGrantSet {
 public:
  static constexpr size_t kMaxEntries = 32;
  static constexpr size_t kMaxKey = 128;
  enum class Which : uint8_t { read, write };

  struct Entry {
    std::string key;
    bool read = false;
    bool write = false;
    bool one_time = false;
  };

  ClipboardGrantSet() = default;
  ~ClipboardGrantSet() { clear(); }
  ClipboardGrantSet(const ClipboardGrantSet&) = delete;
  ClipboardGrantSet& operator=(const ClipboardGrantSet&) = delete;

  // Records a grant; false only when memory ran out. A key of 0 or more than 128 bytes is
  // ignored. A permanent grant never becomes one-time; the 33rd key drops the oldest entry.
  [[nodiscard]] bool put(std::string_view key, Which which, bool one_time);
  // Drops the entry of `key` when it is one-time; permanent entries stay.
  void remove(std::string_view key);
  // Whether `key` is granted `which`; a one-time entry is consumed by the lookup, granting or not.
  bool lookup(std::string_view key, Which which);
  void clear();

  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

// Overwrites a secret before its memory is released.
void wipe(std::string& secret);
void wipe(std::span<uint8_t> secret);

// ESC "]52;" kind ";".
[[nodiscard]] bool writeOsc52Prefix(Writer& w, char kind);
// Standard base64 with "=" padding.
[[nodiscard]] bool writeBase64(Writer& w, std::string_view bytes);

}  // namespace corvath
