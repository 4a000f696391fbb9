// The kitty drag-and-drop protocol's metadata, state and replies.

#include "core/terminal/osc/kitty_dnd.h"

#include <charconv>

#include "core/terminal/osc/clipboard.h"

namespace corvath {
namespace {

// Both kinds of chunk carry at most 4096 payload characters: a base64 chunk of 3072 bytes becomes
// 3072 / 3 * 4 = 4096.
constexpr size_t kReplyChunk = 4096;
// Ten digits are enough for 4294967295, and they keep the 64-bit sum in unsignedValue from
// overflowing. Leading zeros count, so "00000000001" with its 11 digits is refused.
constexpr size_t kMaxDigits = 10;

std::optional<uint32_t> unsignedValue(std::string_view s) {
  if (s.empty() || s.size() > kMaxDigits) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(v);
}

// Accepts the whole 32-bit pattern, not just the signed range: "4294967295" gives -1. A lone "-"
// leaves an empty digit string, which unsignedValue refuses.
std::optional<int32_t> signedValue(std::string_view s) {
  const bool negative = !s.empty() && s[0] == '-';
  const std::optional<uint32_t> v = unsignedValue(negative ? s.substr(1) : s);
  if (!v) return std::nullopt;
  // Negating as unsigned is defined for every magnitude. "-2147483648" stays 2147483648 here and
  // becomes INT32_MIN in the cast.
  const uint32_t u = negative ? 0u - *v : *v;
  return static_cast<int32_t>(u);
}

bool writeSignedNumber(Writer& w, int64_t v) {
  // The longest int64_t takes 20 characters, so to_chars always has room and its error code needs
  // no test. The 64-bit parameter takes both signed coordinates and unsigned ids.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return w.write({buf, static_cast<size_t>(r.ptr - buf)});
}

}  // namespace

// One bad entry rejects the whole command, while empty metadata gives the defaults. A repeated key
// overwrites the earlier value, so "t=p:t=r" ends with t as 'r'.
std::optional<KittyDndCommand> parseKittyDndMetadata(std::string_view metadata) {
  KittyDndCommand c;
  size_t pos = 0;
  while (pos < metadata.size()) {
    // One letter, "=", at least one value character, then ":" or the end.
    if (metadata.size() - pos < 3 || metadata[pos + 1] != '=') return std::nullopt;
    const char key = metadata[pos];
    size_t end = metadata.find(':', pos + 2);
    if (end == std::string_view::npos) end = metadata.size();
    const std::string_view value = metadata.substr(pos + 2, end - pos - 2);
    if (value.empty()) return std::nullopt;
    // Steps past the colon, or past the end if there was none. For "t=q:" pos becomes 4, the full
    // size, so a single trailing colon is accepted; a second colon would start a malformed entry.
    pos = end + 1;
    switch (key) {
      case 'x':
      case 'y':
      case 'X':
      case 'Y': {
        const std::optional<int32_t> v = signedValue(value);
        if (!v) return std::nullopt;
        (key == 'x' ? c.x : key == 'y' ? c.y : key == 'X' ? c.X : c.Y) = *v;
        break;
      }
      case 'i':
      case 'o':
      case 'm': {
        const std::optional<uint32_t> v = unsignedValue(value);
        if (!v) return std::nullopt;
        if (key == 'i') c.i = *v;
        else if (key == 'o') c.o = *v;
        else c.m = *v != 0;
        break;
      }
      case 't':
        if (value.size() != 1 || std::string_view("AEMPRaekmopqr").find(value[0]) == std::string_view::npos)
          return std::nullopt;
        c.t = value[0];
        c.has_t = true;
        break;
      default:
        return std::nullopt;
    }
  }
  return c;
}

// Chunks collect in `registration`, and only the last one (`more` false) notifies. A chunk that is
// not a continuation discards what was collected before.
KittyDndResult KittyDndState::appendRegistration(std::string_view payload, bool continuation, bool more) {
  if (!continuation) registration.clear();
  if (registration.size() + payload.size() > kMaxBuffer) return {};
  registration.append(payload);
  if (more) return {};
  return {true, KittyDndNotification::registration};
}

KittyDndResult KittyDndState::appendMimeList(const KittyDndCommand& command, std::string_view payload) {
  // Only the first chunk of a list clears the old one and sets the operation. receiving_mime_list
  // stays set until a chunk without `m` arrives, so `o` on the later chunks is ignored.
  if (!receiving_mime_list) {
    mime_list.clear();
    operation = command.o == 1 ? 1 : command.o == 2 ? 2 : 0;
    mime_list_given = true;
    receiving_mime_list = true;
  }
  if (mime_list.size() + payload.size() > kMaxBuffer) return {};
  mime_list.append(payload);
  if (command.m) return {};
  receiving_mime_list = false;
  // Turns "text/plain text/html" into "text/plain\0text/html\0". An empty list stays empty instead
  // of becoming one empty type.
  if (!mime_list.empty()) {
    for (char& c : mime_list)
      if (c == ' ') c = '\0';
    mime_list.push_back('\0');
  }
  return {true, KittyDndNotification::mime_list};
}

// Leaves drop_active, operation and the MIME list alone; handleDataRequest resets those itself
// when a drop finishes.
void KittyDndState::clearDropData() {
  drop_offer = {};
  drop_data.clear();
}

// Y and y are refused first, then x == 0 ends the drop, and any other x asks for an entry. Errors
// go out as t=R replies and never notify; only the end of an active drop does. With a null state
// the id is 0, which the reply omits.
KittyDndResult KittyDndState::handleDataRequest(KittyDndState* state, Writer& w, const KittyDndCommand& c,
                                                bool bel, bool& write_failed) {
  const uint32_t id = state ? state->client_id : 0;
  write_failed = false;
  auto error = [&](int32_t x, int32_t y, int32_t Y, std::string_view kind, std::string_view message) {
    write_failed = !writeKittyDndError(w, 'R', x, y, Y, id, kind, message, bel);
    return KittyDndResult{};
  };
  if (c.Y != 0) return error(c.x, 0, c.Y, "EINVAL", "remote drop data is not supported");
  if (c.y != 0) return error(c.x, c.y, 0, "EINVAL", "remote drop data is not supported");
  if (c.x == 0) {
    if (!state) return {};
    // Read before the reset below, because the choice to notify depends on whether a drop was
    // active.
    const bool active = state->drop_active;
    state->clearDropData();
    // Swapping with a temporary gives the list's memory back, which clear() need not do.
    std::string().swap(state->mime_list);
    state->drop_active = false;
    state->operation = 0;
    state->mime_list_given = false;
    state->receiving_mime_list = false;
    if (!active) return {};
    return {true, c.o == 1   ? KittyDndNotification::drop_finished_copy
                  : c.o == 2 ? KittyDndNotification::drop_finished_move
                             : KittyDndNotification::drop_finished};
  }
  if (!state || state->drop_data.empty()) return error(c.x, 0, 0, "ENOENT", "no drop data available");
  // Entries are numbered from 1. Testing for x < 1 first keeps a negative x from turning into a
  // huge size_t in the comparison.
  if (c.x < 1 || static_cast<size_t>(c.x) > state->drop_data.size())
    return error(c.x, 0, 0, "ENOENT", "drop data request index out of bounds");
  const DropData& d = state->drop_data[static_cast<size_t>(c.x) - 1];
  std::string key = "t=r";
  StringWriter kw(key);
  // The data goes out first, then a reply with the same key and no payload that marks its end. The
  // && chain stops at the first failed write.
  write_failed = !(writeKittyDndCoordinates(kw, c.x, 0, 0) &&
                   writeKittyDndReply(w, key, id, d.data, true, bel) &&
                   writeKittyDndReply(w, key, id, std::nullopt, false, bel));
  return {};
}

bool writeKittyDndReply(Writer& w, std::string_view key, uint32_t id, std::optional<std::string_view> payload,
                        bool base64, bool bel) {
  const std::string_view term = bel ? "\x07" : "\x1b\\";
  // Repeated for every chunk, so each one is a complete OSC string with its own key and id.
  auto head = [&] {
    if (!w.write("\x1b]72;") || !w.write(key)) return false;
    if (id != 0 && !(w.write(":i=") && writeSignedNumber(w, id))) return false;
    return true;
  };
  if (!payload) return head() && w.write(term);
  // 3072 is a multiple of 3, so "=" padding can appear only in the last base64 chunk.
  const size_t chunk = base64 ? KittyDndState::kDataChunk : kReplyChunk;
  size_t off = 0;
  // The body runs at least once, so an empty payload still sends one ":m=0;" chunk, unlike an
  // absent payload, which has no "m" at all.
  do {
    const std::string_view part = payload->substr(off, chunk);
    off += part.size();
    const bool more = off < payload->size();
    if (!head() || !w.write(more ? ":m=1;" : ":m=0;")) return false;
    if (!(base64 ? writeBase64(w, part) : w.write(part))) return false;
    if (!w.write(term)) return false;
  } while (off < payload->size());
  return true;
}

// Zero coordinates are left out, so a missing one reads back as the parser's default of 0.
bool writeKittyDndCoordinates(Writer& w, int32_t x, int32_t y, int32_t Y) {
  if (x != 0 && !(w.write(":x=") && writeSignedNumber(w, x))) return false;
  if (y != 0 && !(w.write(":y=") && writeSignedNumber(w, y))) return false;
  if (Y != 0 && !(w.write(":Y=") && writeSignedNumber(w, Y))) return false;
  return true;
}

bool writeKittyDndError(Writer& w, char letter, int32_t x, int32_t y, int32_t Y, uint32_t id,
                        std::string_view kind, std::string_view message, bool bel) {
  // The longest key is "t=" and the letter (3 characters) plus three coordinates of at most 3 + 11
  // each, 45 in all, so it fits in 64.
  char key_buf[64];
  FixedBufferWriter key(key_buf);
  const char t[] = {'t', '=', letter};
  if (!key.write({t, 3}) || !writeKittyDndCoordinates(key, x, y, Y)) return false;
  std::string payload;
  payload.reserve(kind.size() + 1 + message.size());
  payload.append(kind).push_back(':');
  payload.append(message);
  return writeKittyDndReply(w, key.written(), id, payload, false, bel);
}

}  // namespace corvath
