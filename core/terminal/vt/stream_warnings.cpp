/*
 * Turns a warning id and the value that caused it into one log line. Most ids index a table of
 * Message entries, and shouldWrite() then decides by the log-once set and the output switch
 * whether the line is written. The ESC messages have a table of plain texts, and the remaining
 * functions carry their text themselves. The log-once set is the only mutable state here; it is a
 * process-wide array of atomics, so it needs no lock.
 */
#include "core/terminal/vt/stream_warnings.h"

#include <array>
#include <atomic>
#include <string>

#include "core/support/log.h"

namespace corvath {
namespace {

// All bits set: a slot that holds no key (keys are 16-bit, so no key can look like this).
constexpr uint32_t kEmptySlot = 0xFFFFFFFF;
// The number of distinct keys the once-per-key messages may ever use.
constexpr size_t kLogOnceSlots = 16;

// Slots fill from the front, and outside the test reset a filled slot never changes again. The
// search in claimLogOnceKey() relies on both: an empty slot means that no later slot holds a key.
std::atomic<uint32_t> g_log_once[kLogOnceSlots] = {
    kEmptySlot, kEmptySlot, kEmptySlot, kEmptySlot, kEmptySlot, kEmptySlot, kEmptySlot, kEmptySlot,
    kEmptySlot, kEmptySlot, kEmptySlot, kEmptySlot, kEmptySlot, kEmptySlot, kEmptySlot, kEmptySlot,
};

// The fixed part of a log line. `once` makes shouldWrite() claim a key before the line may appear.
struct Message {
  std::string_view text;
  std::string_view scope;
  log::Level level;
  bool once;
};

// Fixes scope "stream" and level warning; an entry that needs another scope or level is written
// out in braces.
constexpr Message warning(std::string_view text, bool once = false) {
  return {text, "stream", log::Level::warning, once};
}

// Indexed by the value of CsiWarning, so entries must stand in the order of the enumerators. Each
// text ends in a space because the formatted sequence follows it directly.
constexpr Message kCsiMessages[] = {
    warning("ignoring unimplemented CSI @: "),
    warning("invalid ICH command: "),
    warning("invalid cursor left command: "),
    warning("invalid HPA command: "),
    warning("invalid CUP command: "),
    warning("invalid VPR command: "),
    warning("invalid tab clear command: "),
    warning("invalid set mode command: "),
    warning("invalid setModifyKeyFormat: "),
    warning("invalid device status report command: "),
    warning("invalid DECSTR command: "),
    warning("invalid DECRQM command: "),
    warning("invalid set cursor style command: "),
    warning("invalid set protected mode command: "),
    warning("invalid DECSTBM command: "),
    warning("ignoring unimplemented CSI s with intermediates: "),
    warning("unknown CSI s with intermediate: "),
    warning("invalid DECSLRM command: "),
    warning("invalid XTSHIFTESCAPE command: "),
    warning("ignoring unimplemented CSI t with intermediates: "),
    {"ignoring CSI t with no parameters: ", "stream", log::Level::err, false},
    warning("ignoring CSI 8 t with extra parameters: "),
    warning("ignoring CSI 14 t with extra parameters: "),
    warning("ignoring CSI 16 t with extra parameters: "),
    warning("ignoring CSI 18 t with extra parameters: "),
    warning("ignoring CSI 19 t with extra parameters: "),
    warning("ignoring CSI 21 t with extra parameters: "),
    warning("ignoring CSI 22/23 t with extra parameters: ", true),
    warning("ignoring CSI t with unimplemented parameter: ", true),
    warning("ignoring unimplemented CSI u: "),
    warning("invalid setKittyKeyboard command: "),
    warning("invalid pushKittyKeyboard command: "),
    warning("ignoring unimplemented CSI y: "),
    warning("invalid XTCHECKSUM command: "),
    warning("invalid DECRQCRA command: "),
    warning("unimplemented CSI callback: "),
    warning("invalid DECIC command: "),
    warning("invalid DECDC command: "),
    warning("unimplemented CSI action: "),
    warning("invalid cursor up command: "),
    warning("invalid cursor down command: "),
    warning("invalid cursor right command: "),
    warning("invalid horizontal tab command: "),
    warning("invalid erase display command: "),
    warning("invalid erase line command: "),
    warning("invalid IL command: "),
    warning("invalid DL command: "),
    warning("invalid delete characters command: "),
    warning("invalid scroll up command: "),
    warning("invalid scroll down command: "),
    warning("invalid cursor tabulation control: "),
    warning("invalid erase characters command: "),
    warning("invalid horizontal tab back command: "),
    warning("invalid HPR command: "),
    warning("invalid print repeat command: "),
    warning("invalid device attributes command: "),
    warning("invalid VPA command: "),
};
// Catches a missing or surplus entry, but not two swapped ones. It names the last enumerator, so
// it has to be changed when one is added after that; otherwise the new id would index past the
// table unnoticed.
static_assert(std::size(kCsiMessages) == static_cast<size_t>(CsiWarning::invalid_vpa_command) + 1);

// Indexed by IntermediatesWarning, whose order is not alphabetical: A, D, G, H, then lower-case
// letters, then B. A new text has to go where its enumerator stands.
constexpr Message kIntermediatesMessages[] = {
    warning("ignoring unimplemented CSI A with intermediates: "),
    warning("ignoring unimplemented CSI D with intermediates: "),
    warning("ignoring unimplemented CSI G with intermediates: "),
    warning("ignoring unimplemented CSI H with intermediates: "),
    warning("ignoring unimplemented CSI d with intermediates: "),
    warning("ignoring unimplemented CSI e with intermediates: "),
    warning("ignoring unimplemented CSI g with intermediates: "),
    warning("ignoring unimplemented CSI m with intermediates: "),
    warning("ignoring unimplemented CSI n with intermediates: "),
    warning("ignoring unimplemented CSI p with intermediates: "),
    warning("ignoring unimplemented CSI q with intermediates: "),
    warning("ignoring unimplemented CSI B with intermediates: "),
    warning("ignoring unimplemented CSI C with intermediates: "),
    warning("ignoring unimplemented CSI E with intermediates: "),
    warning("ignoring unimplemented CSI F with intermediates: "),
    warning("ignoring unimplemented CSI I with intermediates: "),
    warning("ignoring unimplemented CSI L with intermediates: "),
    warning("ignoring unimplemented CSI M with intermediates: "),
    warning("ignoring unimplemented CSI P with intermediates: "),
    warning("ignoring unimplemented CSI S with intermediates: "),
    warning("ignoring unimplemented CSI T with intermediates: "),
    warning("ignoring unimplemented CSI W with intermediates: "),
    warning("ignoring unimplemented CSI X with intermediates: "),
    warning("ignoring unimplemented CSI Z with intermediates: "),
    warning("ignoring unimplemented CSI a with intermediates: "),
    warning("ignoring unimplemented CSI b with intermediates: "),
};
static_assert(
    std::size(kIntermediatesMessages) ==
    static_cast<size_t>(IntermediatesWarning::ignoring_unimplemented_csi_b_with_intermediates) + 1);

// Plain texts suffice here, since the EscWarning overload of logStreamWarning() gives them all the
// same level and scope and none is limited to once per key.
constexpr std::string_view kEscMessages[] = {
    "unimplemented ESC action: ",
    "invalid command: ",
    "unimplemented setMode: ",
    "invalid locking shift 3 right command: ",
    "invalid locking shift 2 right command: ",
    "invalid locking shift 1 right command: ",
    "invalid full reset command: ",
    "unimplemented ESC callback: ",
    "invalid single shift 3 command: ",
    "invalid single shift 2 command: ",
    "invalid reverse index command: ",
    "invalid tab set command: ",
    "invalid next line command: ",
    "invalid index command: ",
    "invalid forward index command: ",
    "invalid back index command: ",
};
static_assert(std::size(kEscMessages) ==
              static_cast<size_t>(EscWarning::invalid_back_index_command) + 1);

// Lower-case hexadecimal without leading zeros.
std::string hex(uint32_t v) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  // The body runs before the test so that zero still gives "0". Digits come lowest first and are
  // put in front: 0x1B adds "b", then "1", giving "1b".
  do {
    out.insert(out.begin(), kDigits[v & 0xF]);
    v >>= 4;
  } while (v != 0);
  return out;
}

// Indexed by NumberWarning. Only the unimplemented mode message is limited, with the mode number
// as its key.
constexpr Message kNumberMessages[] = {
    warning("invalid tab clear mode: "),     warning("unimplemented mode: ", true),
    warning("invalid cursor style value: "), warning("unimplemented restore mode: "),
    warning("unimplemented save mode: "),
};
static_assert(std::size(kNumberMessages) ==
              static_cast<size_t>(NumberWarning::unimplemented_save_mode) + 1);

// Indexed by ByteWarning. The CSI m message is written once per intermediate byte, the CSI n
// message each time.
constexpr Message kByteMessages[] = {
    warning("unknown CSI m with intermediate: ", true),
    warning("unknown CSI n with intermediate: "),
};
static_assert(std::size(kByteMessages) ==
              static_cast<size_t>(ByteWarning::unknown_csi_n_with_intermediate) + 1);

// Indexed by ErrorWarning. These entries are spelled out because their scopes differ from the one
// warning() sets.
constexpr Message kErrorMessages[] = {
    {"kitty graphics protocol error: ", "terminal_apc", log::Level::warning, false},
    {"glyph protocol error: ", "terminal_apc", log::Level::warning, false},
    {"error encoding size report err=", "stream_terminal", log::Level::warning, false},
    {"error encoding mode report err=", "stream_terminal", log::Level::warning, false},
};
static_assert(std::size(kErrorMessages) ==
              static_cast<size_t>(ErrorWarning::error_encoding_mode_report) + 1);

// The once-per-key test comes before anything else, so a key is used up even with outputs off.
bool shouldWrite(const Message& m, uint16_t key) {
  // The key does not say which message claimed it. Once CSI 22 t with extra parameters has claimed
  // 22, an unimplemented mode 22 finds the key taken and is not written.
  if (m.once && !claimLogOnceKey(key)) return false;
  return log::enabled();
}

constexpr std::string_view kColonWarning =
    "CSI colon or mixed separators only allowed for 'm' command, got: ";

}  // namespace

// Walks the slots until it meets the key, an empty slot or the end. Two threads claiming the same
// new key compete for the same first empty slot, so exactly one of them gets true.
bool claimLogOnceKey(uint16_t key) noexcept {
  const uint32_t k = key;
  for (auto& slot : g_log_once) {
    uint32_t seen = slot.load(std::memory_order_acquire);
    if (seen == k) return false;
    // Taken by another key, so the search goes on with the next slot.
    if (seen != kEmptySlot) continue;
    // The strong form does not fail spuriously: a failure means that the slot was filled in the
    // meantime, and `seen` then holds the key that is in it.
    if (slot.compare_exchange_strong(seen, k, std::memory_order_acq_rel,
                                     std::memory_order_acquire)) {
      return true;
    }
    // Another thread filled the slot first: with this key (already written) or another one.
    if (seen == k) return false;
  }
  // All 16 slots hold other keys, so a new key is refused and its message stays unwritten.
  return false;
}

// There is no value to format, so no output test is needed ahead of the call.
void logParserInvalidIntermediatesCount() { log::warn("parser", "invalid intermediates count"); }

void logParserCsiColonOrMixedSeparators(const Parser::Csi& csi) {
  // Tested first so that the sequence is not formatted when both outputs are off.
  if (!log::enabled()) return;
  log::warn("parser", kColonWarning, csi.formatted());
}

void logStreamCsiColonOrMixedSeparators(const Parser::Csi& csi) {
  if (!log::enabled()) return;
  log::warn("stream", kColonWarning, csi.formatted());
}

void logStreamWarning(CsiWarning id, const Parser::Csi& csi) {
  const Message& m = kCsiMessages[static_cast<size_t>(id)];
  // The first parameter is the log-once key, so CSI 22 t and CSI 23 t are each reported once. A
  // sequence without parameters uses key 0 instead of reading params[0]. Messages without the
  // `once` mark ignore the key.
  if (!shouldWrite(m, csi.params.empty() ? 0 : csi.params[0])) return;
  log::message(m.level, m.scope, m.text, csi.formatted());
}

void logStreamWarning(IntermediatesWarning id, std::span<const uint8_t> intermediates) {
  const Message& m = kIntermediatesMessages[static_cast<size_t>(id)];
  // No entry of this table is marked `once`, so the 0 is never claimed. Marking one would need a
  // real key here, or all of its values would share a single slot.
  if (!shouldWrite(m, 0)) return;
  // The view refers to the caller's bytes, with no conversion to numbers.
  log::message(
      m.level, m.scope, m.text,
      std::string_view(reinterpret_cast<const char*>(intermediates.data()), intermediates.size()));
}

void logStreamWarning(NumberWarning id, uint16_t value) {
  const Message& m = kNumberMessages[static_cast<size_t>(id)];
  if (!shouldWrite(m, value)) return;
  log::message(m.level, m.scope, m.text, static_cast<unsigned>(value));
}

void logStreamWarning(ByteWarning id, uint8_t byte) {
  const Message& m = kByteMessages[static_cast<size_t>(id)];
  // The byte is widened to the 16-bit key, so it shares its range with mode numbers and CSI
  // parameters below 256.
  if (!shouldWrite(m, byte)) return;
  // Without the cast the argument would have a character type; as a number, "$" appears as 36.
  log::message(m.level, m.scope, m.text, static_cast<unsigned>(byte));
}

void logStreamWarning(ErrorWarning id, std::string_view error_name) {
  const Message& m = kErrorMessages[static_cast<size_t>(id)];
  // As with the intermediates, no message in this table is marked `once` and the key has no
  // effect.
  if (!shouldWrite(m, 0)) return;
  log::message(m.level, m.scope, m.text, log::Err{error_name});
}

void logStreamUnknownTabClearMode(uint8_t mode) {
  if (!log::enabled()) return;
  // The two named modes print as tags; the dispatch only reports the others.
  if (mode == 0) return log::warn("stream", "unknown tab clear mode: ", log::Tag{"current"});
  if (mode == 3) return log::warn("stream", "unknown tab clear mode: ", log::Tag{"all"});
  // Other modes are shown by number, so mode 2 ends the line with "@fromBackingInt(2)".
  log::warn("stream", "unknown tab clear mode: ", "@fromBackingInt(", static_cast<unsigned>(mode),
            ")");
}

// Both separating spaces are added even without intermediates: "(" with final B gives "ESC ( B",
// while a lone final c gives "ESC  c" with two spaces.
std::string formatEsc(const Parser::Esc& esc) {
  std::string out = "ESC ";
  out.append(reinterpret_cast<const char*>(esc.intermediates.data()), esc.intermediates.size());
  out.push_back(' ');
  out.push_back(static_cast<char>(esc.final));
  return out;
}

void logStreamWarning(EscWarning id, const Parser::Esc& esc) {
  if (!log::enabled()) return;
  // The level and scope come from this call, because the table holds the text alone. `id` must be
  // a real enumerator, as the index is not checked.
  log::warn("stream", kEscMessages[static_cast<size_t>(id)], formatEsc(esc));
}

void logStreamInvalidCharsetIntermediate(std::span<const uint8_t> intermediates) {
  if (!log::enabled()) return;
  std::string list = "{ ";
  for (size_t i = 0; i < intermediates.size(); ++i) {
    // The comma goes before every element but the first, so the list has no trailing one. An empty
    // span gives "{  }".
    if (i != 0) list.append(", ");
    list.append(std::to_string(intermediates[i]));
  }
  list.append(" }");
  log::warn("stream", "invalid charset intermediate: ", list);
}

void logStreamInvalidC0(uint8_t byte) {
  // The claim stands on the left so that it happens even with outputs off. Swapping the two tests
  // would let a byte first met while logging was off be reported later.
  if (!claimLogOnceKey(byte) || !log::enabled()) return;
  log::warn("stream", "invalid C0 character, ignoring: 0x", hex(byte));
}

void logStreamExecutingC1(uint8_t byte) {
  if (!log::enabled()) return;
  // Subtracting 0x40 turns a C1 control into the final byte of its two-byte ESC form: 0x84 is
  // shown as ESC D and 0x9B as ESC [. This holds for bytes 0x80 to 0x9F.
  log::info("stream", "executing C1 0x", hex(byte), " as ESC ", static_cast<char>(byte - 0x40));
}

void logStreamIgnoringUtf8DecodedC1Controls(uint32_t codepoint) {
  // One key for every C1 code point: the first one met is the only one reported.
  if (!claimLogOnceKey(0x80) || !log::enabled()) return;
  // The key is fixed, but the text shows the code point that was actually met, such as 0x9b.
  log::warn("stream", "ignoring UTF-8-decoded C1 controls, first: 0x", hex(codepoint));
}

void logStreamTerminalErrorHandlingVtAction(std::string_view action_name,
                                            std::string_view error_name) {
  if (!log::enabled()) return;
  // The names are wrapped in Tag and Err, which add the "." and "error." prefixes, so callers pass
  // them bare.
  log::warn("stream_terminal", "error handling VT action action=", log::Tag{action_name}, " err=",
            log::Err{error_name});
}

namespace testing {
// Empties one slot at a time, not the set as a whole. A claim running at the same moment could be
// wiped out or repeated, so no other thread should be logging during the reset.
void resetLogOnceSetForTesting() noexcept {
  for (auto& s : g_log_once) s.store(kEmptySlot, std::memory_order_release);
}
}  // namespace testing

}  // namespace corvath
