#pragma once
// The kitty clipboard protocol (OSC 5522): its metadata, the write assembled from chunks between
// "write" and the final "wdata", and the replies. Shared by every handler that carries the
// protocol out; the requests themselves go to the embedder as in clipboard.h.
//
// Passwords are secrets: they are wiped when dropped, never logged, and only written back in a
// reply when a caller passes one explicitly.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/writer.h"
#include "core/terminal/osc/clipboard.h"

namespace corvath {

enum class KittyClipboardOperation : uint8_t { read = 0, walias = 1, wdata = 2, write = 3 };
enum class KittyClipboardStatus : uint8_t {
  // The wire words are the upper-case names ("DATA", "EBUSY", ...).
  data = 0, done = 1, ebusy = 2, efbig = 3, einval = 4, eio = 5, enosys = 6, eperm = 7, ok = 8,
};
std::string_view kittyClipboardOperationName(KittyClipboardOperation op);
std::string_view kittyClipboardStatusName(KittyClipboardStatus s);

// Limits of the decoded metadata fields and of the kept id.
constexpr size_t kKittyClipboardMimeMax = 256;
constexpr size_t kKittyClipboardPasswordMax = 128;
constexpr size_t kKittyClipboardNameMax = 256;
constexpr size_t kKittyClipboardIdMax = 512;
// The default size limit of one write's data.
constexpr size_t kKittyClipboardDefaultLimit = 64 * 1024 * 1024;

// The raw values of the known keys; a later item replaces an earlier one.
struct KittyClipboardFields {
  std::optional<std::string_view> type, loc, id, mime, pw, name;
};
// None when an item is empty or has no "=".
std::optional<KittyClipboardFields> splitKittyClipboardMetadata(std::string_view metadata);
// The operation the metadata names, or none.
std::optional<KittyClipboardOperation> parseKittyClipboardOperation(std::string_view metadata);

struct KittyClipboardRequest {
  KittyClipboardRequest() = default;
  ~KittyClipboardRequest() { wipe(pw); }
  KittyClipboardRequest(const KittyClipboardRequest&) = delete;
  KittyClipboardRequest& operator=(const KittyClipboardRequest&) = delete;

  std::string id;  // filtered
  std::string mime;
  std::string pw;
  std::string name;
  ClipboardKind kind = ClipboardKind::standard;
  KittyClipboardOperation operation = KittyClipboardOperation::read;
};

enum class KittyClipboardParse : uint8_t { ok, invalid, OutOfMemory, InvalidValue };
KittyClipboardParse parseKittyClipboardRequest(std::string_view metadata, KittyClipboardRequest& out);

enum class KittyFieldError : uint8_t { none, Overflow, InvalidBase64, InvalidUtf8, OutOfMemory };
std::string_view errorName(KittyFieldError e);
// Padded standard base64 of valid UTF-8, at most `limit` bytes decoded.
KittyFieldError decodeKittyClipboardField(std::string_view text, size_t limit, std::string& out);
// Padded standard base64 of any bytes; false when the text is not exactly that. Out of memory
// throws std::bad_alloc.
bool decodeBase64Alloc(std::string_view text, std::string& out);

struct KittyClipboardReply {
  std::string_view id;
  std::optional<std::string_view> mime;
  std::optional<std::string_view> pw;
  std::string_view payload;
  KittyClipboardOperation operation = KittyClipboardOperation::read;
  KittyClipboardStatus status = KittyClipboardStatus::ok;
  bool primary = false;
  bool bel = false;
};
// ESC "]5522;type=" ... up to (not including) the payload.
[[nodiscard]] bool writeKittyClipboardReplyHeader(const KittyClipboardReply& r, Writer& w);
[[nodiscard]] bool writeKittyClipboardReply(const KittyClipboardReply& r, Writer& w);
// The whole answer of a read that got data: OK, the type list when asked, the data of each
// matched content in 4096-byte chunks, DONE.
[[nodiscard]] bool writeKittyClipboardReadData(std::string_view id, std::optional<std::string_view> pw,
                                               std::span<const std::string_view> available,
                                               std::span<const ClipboardContent> matched,
                                               bool primary, bool list_types, bool bel, Writer& w);

// A write being assembled: the data of every MIME type in one buffer, and the aliases.
class KittyClipboardWrite {
 public:
  static constexpr size_t kMaxMimeTypes = 64;
  static constexpr size_t kMaxAliases = 64;
  enum class Error : uint8_t { none, TooLarge, Invalid, OutOfMemory };

  // What one "walias" or "wdata" command did to the write.
  struct Step {
    enum class Outcome : uint8_t { more, failed, finished };
    Outcome outcome = Outcome::more;
    // The status to answer with when failed: EFBIG past the size limit, EINVAL for malformed
    // data or an alias without a type, EIO otherwise.
    KittyClipboardStatus status = KittyClipboardStatus::ok;
    // It failed for lack of memory, which the caller logs in its own scope.
    bool out_of_memory = false;
  };

  // Copies id, password, name and kind of the "write" command. Throws std::bad_alloc.
  KittyClipboardWrite(const KittyClipboardRequest& request, size_t size_limit);
  ~KittyClipboardWrite();
  KittyClipboardWrite(const KittyClipboardWrite&) = delete;
  KittyClipboardWrite& operator=(const KittyClipboardWrite&) = delete;

  // One base64 chunk of `mime`'s data; a chunk may end inside a 4-character group.
  Error addMime(std::string_view mime, std::string_view chunk);
  // Names (base64 of white-space-separated names) that get `mime`'s data.
  Error addAlias(std::string_view mime, std::string_view payload);
  // The contents: every type in creation order, then the aliases whose target was sent. Valid
  // until the write is changed or destroyed.
  Error finish(std::vector<ClipboardContent>& out);
  // Carries out a "walias" or "wdata" command: an alias, a chunk of a type's data, or (a "wdata"
  // without a type) the end of the write, whose contents then go to `out` as with finish().
  // After a failure the caller answers with the step's status and drops the write.
  Step apply(const KittyClipboardRequest& request, std::string_view payload,
             std::vector<ClipboardContent>& out);

  const std::string& id() const { return id_; }
  const std::string& pw() const { return pw_; }
  const std::string& name() const { return name_; }
  ClipboardKind kind() const { return kind_; }

 private:
  struct Entry {
    std::string mime;
    size_t start = 0;
    size_t len = 0;
  };
  struct Alias {
    std::string name;
    std::string target;
  };
  Error decodeChunk(std::string_view chunk, size_t& produced);

  std::string id_, pw_, name_;
  ClipboardKind kind_;
  size_t limit_;
  std::vector<uint8_t> data_;
  std::vector<Entry> entries_;
  std::vector<Alias> aliases_;
  std::optional<size_t> current_;
  char carry_[3] = {};
  uint8_t carry_len_ = 0;
};

}  // namespace corvath
