// OSC 7501: the report grammar and its validation, the base64 texts and the sub-parser.

#include "core/terminal/osc/program_status.h"

#include <array>
#include <optional>

#include "core/support/log.h"
#include "core/terminal/osc/escape_code_safe.h"
#include "core/terminal/osc/osc_parser.h"

namespace corvath {
namespace {

using Error = ProgramStatusError;

constexpr size_t kKeyMax = 16;
// The total is tighter than the segment limits together: 8 segments of 32 characters would make
// 256, but the id stops at 128.
constexpr size_t kIdMax = 128;
constexpr size_t kIdSegments = 8;
constexpr size_t kIdSegmentMax = 32;
constexpr size_t kAppMax = 32;
// Counted in base64 characters: 256 of them decode to at most 192 bytes, the decoded title limit.
constexpr size_t kTitleChars = 256;
// 2048 bytes take 683 groups of four characters when padded, which makes 2732.
constexpr size_t kMessageChars = 2732;

constexpr std::string_view kStatusSpace = " \t\n\v\f\r";

std::string_view trim(std::string_view s) {
  const size_t a = s.find_first_not_of(kStatusSpace);
  if (a == std::string_view::npos) return {};
  const size_t b = s.find_last_not_of(kStatusSpace);
  return s.substr(a, b - a + 1);
}

bool isAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool isIdChar(char c) { return isAlnum(c) || c == '_' || c == '.' || c == '+' || c == '-'; }
// Covers the base64 alphabet with its padding, so encoded titles and messages pass.
bool isValueChar(char c) { return isIdChar(c) || c == ',' || c == '/' || c == '='; }
// An empty value passes; callers that need content have to check for it themselves.
bool isValue(std::string_view v) {
  for (char c : v)
    if (!isValueChar(c)) return false;
  return true;
}

// Both fields view the report text, already trimmed, and own nothing.
struct Entry {
  std::string_view key;
  std::string_view value;
};

// Calls `f` for every "key=value" entry in order; entries without "=" are passed over. Stops at
// the first error `f` returns.
template <typename F>
std::optional<Error> eachEntry(std::string_view text, F f) {
  size_t pos = 0;
  // The "<=" lets the empty piece after a final ":" be visited too. After the last piece pos
  // becomes size + 1, which ends the loop.
  while (pos <= text.size()) {
    const size_t colon = text.find(':', pos);
    const std::string_view e =
        text.substr(pos, colon == std::string_view::npos ? std::string_view::npos : colon - pos);
    pos = colon == std::string_view::npos ? text.size() + 1 : colon + 1;
    // Only the first "=" separates, so "title=eA==" keeps the value "eA==".
    const size_t eq = e.find('=');
    if (eq == std::string_view::npos) continue;
    if (const std::optional<Error> err = f(Entry{trim(e.substr(0, eq)), trim(e.substr(eq + 1))}))
      return err;
  }
  return std::nullopt;
}

// Checks an id of segments separated by "/". Lengths are tested before characters, so an overlong
// segment with a bad character is TooLong. An empty id, "a//b" and "a/" each contain an empty
// segment and are InvalidId.
std::optional<Error> checkId(std::string_view v) {
  if (v.size() > kIdMax) return Error::TooLong;
  size_t segments = 0;
  size_t pos = 0;
  for (;;) {
    const size_t slash = v.find('/', pos);
    const std::string_view seg =
        v.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    if (++segments > kIdSegments) return Error::TooLong;
    if (seg.size() > kIdSegmentMax) return Error::TooLong;
    if (seg.empty()) return Error::InvalidId;
    for (char c : seg)
      if (!isIdChar(c)) return Error::InvalidId;
    if (slash == std::string_view::npos) return std::nullopt;
    pos = slash + 1;
  }
}

// The last entry with `key` whose value uses only the value alphabet.
std::optional<std::string_view> lastValue(std::string_view text, std::string_view key) {
  std::optional<std::string_view> found;
  (void)eachEntry(text, [&](Entry e) -> std::optional<Error> {
    // A later entry with a forbidden character does not displace an earlier good one:
    // "state=idle:state=b ad" still gives idle.
    if (e.key == key && isValue(e.value)) found = e.value;
    return std::nullopt;
  });
  return found;
}

// The order must match the ProgramState values, because the index is cast to the enum when parsing
// and the enum is used as the index when naming.
constexpr std::array<std::string_view, 6> kProgressStateNames = {"idle",    "working", "done",
                                                         "blocked", "error",   "clear"};

int8_t base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<int8_t>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<int8_t>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<int8_t>(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string_view programStateName(ProgramState s) {
  const auto i = static_cast<size_t>(s);
  return i < kProgressStateNames.size() ? kProgressStateNames[i] : "?";
}

std::string_view errorName(ProgramStatusError e) {
  switch (e) {
    case Error::TooLong:
      return "TooLong";
    case Error::InvalidId:
      return "InvalidId";
    case Error::InvalidText:
      return "InvalidText";
    case Error::InvalidState:
      return "InvalidState";
  }
  return "?";
}

// The decoded size is worked out and checked before the first write, so out cannot be overrun.
// After a failure out may hold part of the text.
DecodedText decodeProgramStatusText(std::string_view text,
                                    std::span<uint8_t, kProgramStatusTextMax> out) {
  const size_t n = text.size();
  const bool padded = n > 0 && text.back() == '=';
  size_t size = 0;
  size_t pad = 0;
  if (padded) {
    if (n % 4 != 0) return {0, false, Error::InvalidText};
    // n is a multiple of 4 and not zero here, so text[n - 2] exists. For "eA==" the padding is 2
    // and the size 1.
    pad = (text[n - 1] == '=') + (text[n - 2] == '=');
    size = n / 4 * 3 - pad;
  } else {
    // A single left-over character carries 6 bits, too few for a byte. Two left over give one byte
    // and three give two.
    if (n % 4 == 1) return {0, false, Error::InvalidText};
    size = n / 4 * 3 + (n % 4 == 0 ? 0 : n % 4 - 1);
  }
  if (size > kProgramStatusTextMax) return {0, false, Error::TooLong};
  // Everything before the padding must be alphabet characters.
  const size_t chars = n - pad;
  uint32_t acc = 0;
  int bits = 0;
  size_t len = 0;
  for (size_t i = 0; i < chars; ++i) {
    const int8_t v = base64Value(text[i]);
    if (v < 0) return {0, false, Error::InvalidText};
    // For "eA" the values 30 and 0 make 12 bits; the upper 8 are 0x78, "x", and the 4 left over
    // are dropped. Masking after each byte keeps acc small.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out[len++] = static_cast<uint8_t>(acc >> bits);
      acc &= (1u << bits) - 1;
    }
  }
  if (len != size) return {0, false, Error::InvalidText};
  if (!isEscapeCodeSafeUtf8({reinterpret_cast<const char*>(out.data()), len}))
    return {0, false, Error::InvalidText};
  // The error has no meaning when ok is true.
  return {len, true, Error::InvalidText};
}

// Each rule makes its own pass over the text, so the order of the rules and not of the entries
// decides which error is reported: an overlong app before a bad id still gives InvalidId. The
// length and id rules apply to repeated entries too, while decoding and state look only at the
// value lastValue() picks.
ProgramStatusParse parseProgramStatusReport(std::string_view text) {
  auto fail = [](Error e) { return ProgramStatusParse{false, ProgramState::idle, e}; };
  auto lengthOf = [&](std::string_view key, size_t max) {
    return eachEntry(text, [&](Entry e) -> std::optional<Error> {
      if (e.key == key && e.value.size() > max) return Error::TooLong;
      return std::nullopt;
    });
  };
  if (auto e = eachEntry(text, [](Entry e) -> std::optional<Error> {
        if (e.key.size() > kKeyMax) return Error::TooLong;
        return std::nullopt;
      }))
    return fail(*e);
  if (auto e = eachEntry(text, [](Entry e) -> std::optional<Error> {
        if (e.key == "id") return checkId(e.value);
        return std::nullopt;
      }))
    return fail(*e);
  if (auto e = lengthOf("app", kAppMax)) return fail(*e);
  if (auto e = lengthOf("title", kTitleChars)) return fail(*e);
  if (auto e = lengthOf("msg", kMessageChars)) return fail(*e);
  // Shared by both texts, because the decoding only validates; the result carries just the state.
  std::array<uint8_t, kProgramStatusTextMax> buf;
  if (const std::optional<std::string_view> title = lastValue(text, "title")) {
    const DecodedText d = decodeProgramStatusText(*title, buf);
    if (!d.ok) return fail(d.error);
    if (d.len > kProgramStatusTitleMax) return fail(Error::TooLong);
  }
  if (const std::optional<std::string_view> msg = lastValue(text, "msg")) {
    const DecodedText d = decodeProgramStatusText(*msg, buf);
    if (!d.ok) return fail(d.error);
  }
  const std::optional<std::string_view> state = lastValue(text, "state");
  if (!state || state->empty()) return fail(Error::InvalidState);
  // Names must match exactly, including case, and the position in the table becomes the state.
  for (size_t i = 0; i < kProgressStateNames.size(); ++i)
    if (*state == kProgressStateNames[i])
      return {true, static_cast<ProgramState>(i), Error::InvalidState};
  return fail(Error::InvalidState);
}

OscCommand* OscParser::parseProgramStatus(Terminator t) noexcept {
  constexpr std::string_view kScope = "osc_program_status";
  if (!capturing_) return invalidate();
  const std::string_view p = payload();
  if (p.size() > kProgramStatusMaxPayload) {
    log::warn(kScope, "OSC 7501 sequence too long len=", p.size());
    return invalidate();
  }
  command_.tag = OscCommand::Tag::program_status;
  // Only a lone "?" is a query; with anything around it the payload is read as a report.
  if (p == "?") {
    command_.program_status = {true, t, {}};
    return &command_;
  }
  const ProgramStatusParse r = parseProgramStatusReport(p);
  if (!r.ok) {
    log::warn(kScope, "invalid OSC 7501 report err=", log::Err{errorName(r.error)});
    // The tag was set before validation, so it is taken back here and a rejected report leaves no
    // program_status tag.
    command_.tag = OscCommand::Tag::invalid;
    return invalidate();
  }
  // The text views the parser's capture, without a NUL added here, so use its size and read it
  // before the parser is reset.
  command_.program_status = {false, t, {p, r.state}};
  return &command_;
}

}  // namespace corvath
