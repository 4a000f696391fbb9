/*
 * Collects the body of an APC sequence, a byte or a slice at a time, and turns it into at most one
 * command. start() clears what came before, feed() or feedSlice() add bytes, and end() checks the
 * result, hands it out and frees the buffers. The first bytes choose between Kitty graphics, the
 * glyph protocol and raw bytes, and the state kept between calls holds that choice until the end.
 * A Kitty or glyph failure logs a warning and drops the rest of the sequence, while raw bytes are
 * cut at a limit and marked as truncated.
 */
#include "core/terminal/vt/apc_handler.h"

#include <algorithm>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "core/support/base64.h"
#include "core/support/log.h"
#include "core/terminal/vt/stream_warnings.h"

namespace corvath {
namespace {

using Error = KittyCommandParser::Error;
using KState = KittyCommandParser::State;

// a to z take slots 0 to 25 and A to Z 26 to 51, so V is 47 and all slots fit the 64 bits of the
// presence mask. Other keys give -1, which callers must test before indexing.
int slotOf(uint8_t key) {
  if (key >= 'a' && key <= 'z') return key - 'a';
  if (key >= 'A' && key <= 'Z') return key - 'A' + 26;
  return -1;
}

bool isSignedKey(uint8_t key) { return key == 'H' || key == 'V' || key == 'z'; }

// A decimal number with optional sign and underscores between digits.
Error parseNumber(std::string_view text, bool is_signed, uint32_t& out) {
  if (text.empty()) return Error::InvalidCharacter;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Checked after the sign is removed: "-", "_1" and "1_" fail, while "1_000" is 1000.
  if (text.empty() || text.front() == '_' || text.back() == '_') return Error::InvalidCharacter;
  uint64_t magnitude = 0;
  for (char c : text) {
    if (c == '_') continue;
    if (c < '0' || c > '9') return Error::InvalidCharacter;
    magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
    // At most 11 characters: no overflow of 64 bits; stop early anyway.
    if (magnitude > 0xFFFFFFFFull + 1) return Error::Overflow;
  }
  // -2147483648 is allowed and +2147483648 is not. The result travels as the bits of a 32-bit
  // signed number, so -1 is stored as 0xFFFFFFFF.
  if (is_signed) {
    if (negative ? magnitude > 0x80000000ull : magnitude > 0x7FFFFFFFull) return Error::Overflow;
    const int64_t v = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    out = static_cast<uint32_t>(static_cast<int32_t>(v));
    return Error::none;
  }
  // "-0" passes as zero for an unsigned key. The limit in the loop lets 4294967296 through, so the
  // exact bound is tested below.
  if (negative && magnitude != 0) return Error::Overflow;
  if (magnitude > 0xFFFFFFFFull) return Error::Overflow;
  out = static_cast<uint32_t>(magnitude);
  return Error::none;
}

// Grows `buf` to hold `needed` bytes: the needed length plus half of it plus 128, never above
// `max`. False when memory cannot be had.
// Past this size a kitty payload reserves its whole limit (see appendPayload).
constexpr size_t kPayloadReserveAll = size_t{1} << 20;

// Asks for the part of [p, p + n) not yet written to be backed by huge pages: a 60 MiB payload
// then costs tens of page faults instead of fifteen thousand. Only a hint.
void adviseHugePages(uint8_t* p, size_t n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  // The start is rounded up and the end down to 2 MiB boundaries, so nothing outside the range is
  // advised: a range from 1 MiB to 4 MiB gives 2 to 4, and one without a whole huge page makes no
  // call.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(kHuge - 1);
  if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p;
  (void)n;
#endif
}

bool reserveFor(std::vector<uint8_t>& buf, size_t needed, uint64_t max) {
  if (needed <= buf.capacity()) return true;
  uint64_t want = needed + needed / 2 + 128;
  // 1000 bytes ask for 1628. Near the limit the request is cut to max, and needed wins over max so
  // that a true result means there is room.
  if (want > max) want = std::max<uint64_t>(max, needed);
  try {
    buf.reserve(static_cast<size_t>(want));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

std::string_view errorName(KittyCommandParser::Error e) {
  switch (e) {
    case Error::none:
      return "none";
    case Error::InvalidCharacter:
      return "InvalidCharacter";
    case Error::Overflow:
      return "Overflow";
    case Error::OutOfMemory:
      return "OutOfMemory";
  }
  return "";
}

bool KittyCommandParser::has(char key) const {
  const int s = slotOf(static_cast<uint8_t>(key));
  return s >= 0 && (present_ >> s & 1) != 0;
}

uint32_t KittyCommandParser::value(char key) const {
  const int s = slotOf(static_cast<uint8_t>(key));
  return s >= 0 ? values_[static_cast<size_t>(s)] : 0;
}

Error KittyCommandParser::feed(uint8_t c) {
  switch (state_) {
    case KState::control_key:
      if (c == ';') {
        state_ = KState::data;
      } else if (c == '=') {
        // Keys are one character; an empty or longer key is skipped with its value and raises no
        // error.
        if (text_len_ == 1) {
          key_ = static_cast<uint8_t>(text_[0]);
          state_ = KState::control_value;
        } else {
          state_ = KState::control_value_ignore;
        }
        clearText();
      } else if (text_len_ < kMaxText) {
        text_[text_len_++] = static_cast<char>(c);
      } else {
        clearText();
        state_ = KState::control_key_ignore;
      }
      return Error::none;
    case KState::control_key_ignore:
      if (c == '=') state_ = KState::control_value_ignore;
      return Error::none;
    case KState::control_value:
      if (c == ',') return finishValue(KState::control_key);
      if (c == ';') return finishValue(KState::data);
      if (text_len_ < kMaxText) {
        text_[text_len_++] = static_cast<char>(c);
      } else {
        clearText();
        state_ = KState::control_value_ignore;
      }
      return Error::none;
    case KState::control_value_ignore:
      if (c == ',') state_ = KState::control_key_ignore;
      if (c == ';') state_ = KState::data;
      return Error::none;
    case KState::data:
      return appendPayload({&c, 1});
  }
  return Error::none;
}

Error KittyCommandParser::finishValue(State next) {
  state_ = next;
  const std::string_view text(text_.data(), text_len_);
  uint32_t v = 0;
  // One character that is no digit stands for its own byte: "T" gives 84, while "5" is parsed as
  // the number 5.
  if (text.size() == 1 && (text[0] < '0' || text[0] > '9')) {
    v = static_cast<uint8_t>(text[0]);
  } else {
    const Error e = parseNumber(text, isSignedKey(key_), v);
    if (e != Error::none) return e;
  }
  // A key that is no letter is dropped here, after its value was parsed, so a malformed value
  // still fails the command. A repeated key keeps the last value.
  const int s = slotOf(key_);
  if (s >= 0) {
    values_[static_cast<size_t>(s)] = v;
    present_ |= uint64_t{1} << s;
  }
  clearText();
  return Error::none;
}

Error KittyCommandParser::appendPayload(std::span<const uint8_t> bytes) {
  const uint64_t len = payload_.size();
  // Subtracting from the limit avoids a sum that could wrap, and the first test keeps that
  // subtraction from going below zero. With a limit of 100 and 90 held, 10 bytes fit and 11 do
  // not.
  if (bytes.size() > payload_max_ || len > payload_max_ - bytes.size()) return Error::OutOfMemory;
  const size_t needed = payload_.size() + bytes.size();
  if (needed > kPayloadReserveAll && needed > payload_.capacity()) {
    // A large image: the room for the largest payload allowed is taken at once. Only the pages
    // written are ever backed, and the payload is never copied again as it grows.
    try {
      payload_.reserve(static_cast<size_t>(payload_max_));
      adviseHugePages(payload_.data() + payload_.size(), payload_.capacity() - payload_.size());
    } catch (const std::bad_alloc&) {
    }
  }
  // When the large reservation above failed, this tries again with the ordinary growth step, and
  // an error is reported only if that fails too.
  if (!reserveFor(payload_, needed, payload_max_)) return Error::OutOfMemory;
  payload_.insert(payload_.end(), bytes.begin(), bytes.end());
  return Error::none;
}

void ApcHandler::deinit() {
  kitty_.reset();
  // The swap gives the memory back; clear() would keep the capacity of a large sequence. The state
  // is left for the caller to set.
  std::vector<uint8_t>().swap(buffer_);
  truncated_ = false;
}

void ApcHandler::start() {
  deinit();
  state_ = State::identifying;
  prefix_len_ = 0;
}

void ApcHandler::kittyError(KittyCommandParser::Error e) {
  logStreamWarning(ErrorWarning::kitty_graphics_protocol_error, errorName(e));
  // The parser goes away, so the state must leave kitty_graphics in the same step: the next byte
  // would otherwise be fed to an empty kitty_.
  kitty_.reset();
  state_ = State::ignoring;
}

void ApcHandler::appendGlyph(std::span<const uint8_t> bytes) {
  const uint64_t max = options_.glyph_max.value_or(kDefaultGlyphMax);
  const bool fits = bytes.size() <= max && buffer_.size() <= max - bytes.size();
  if (!fits || !reserveFor(buffer_, buffer_.size() + bytes.size(), max)) {
    logStreamWarning(ErrorWarning::glyph_protocol_error, "OutOfMemory");
    // A glyph command is kept whole or not at all, so what was collected is freed and the rest
    // ignored.
    std::vector<uint8_t>().swap(buffer_);
    state_ = State::ignoring;
    return;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void ApcHandler::startOther(std::span<const uint8_t> prefix, std::span<const uint8_t> further) {
  if (options_.other_max == 0) {
    state_ = State::ignoring;
    return;
  }
  state_ = State::other;
  buffer_.clear();
  truncated_ = false;
  appendOther(prefix);
  appendOther(further);
}

void ApcHandler::appendOther(std::span<const uint8_t> bytes) {
  const uint64_t max = options_.other_max;
  const uint64_t room = buffer_.size() < max ? max - buffer_.size() : 0;
  // With a limit of 8 and 6 bytes held, 5 more keep 2 and set the flag.
  const size_t take = static_cast<size_t>(std::min<uint64_t>(bytes.size(), room));
  if (take < bytes.size()) truncated_ = true;
  if (take == 0) return;
  const size_t needed = buffer_.size() + take;
  if (needed > buffer_.capacity()) {
    const uint64_t want = std::min<uint64_t>(std::max<uint64_t>(buffer_.capacity() * 2, needed), max);
    try {
      buffer_.reserve(static_cast<size_t>(want));
    } catch (const std::bad_alloc&) {
      truncated_ = true;
      return;
    }
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(take));
}

void ApcHandler::feed(uint8_t c) {
  static constexpr uint8_t kGlyphPrefix[4] = {'2', '5', 'a', '1'};
  switch (state_) {
    case State::inactive:
    case State::identifying: {
      const std::span<const uint8_t> prefix(prefix_.data(), prefix_len_);
      if (prefix_len_ == 0 && c == 'G') {
        if (options_.kitty_enabled) {
          kitty_.emplace(options_.kitty_max.value_or(kDefaultKittyMax));
          state_ = State::kitty_graphics;
        } else {
          state_ = State::ignoring;
        }
        return;
      }
      if (c == ';') {
        if (prefix_len_ == 4 && std::equal(prefix.begin(), prefix.end(), kGlyphPrefix)) {
          buffer_.clear();
          state_ = options_.glyph_enabled ? State::glyph_protocol : State::ignoring;
        } else {
          startOther(prefix, {&c, 1});
        }
        return;
      }
      // Four bytes are held and a fifth arrives that is not ';', so this cannot be the glyph
      // prefix; the held bytes go first, then this one.
      if (prefix_len_ >= 4) {
        startOther(prefix, {&c, 1});
        return;
      }
      prefix_[prefix_len_++] = c;
      // The first byte that departs from the prefix settles the matter, so "2x" starts the raw
      // route at once with both bytes. With raw sequences turned off, bytes are just collected
      // until ';' or a fifth one.
      if (options_.other_max != 0 && c != kGlyphPrefix[prefix_len_ - 1])
        startOther({prefix_.data(), prefix_len_}, {});
      return;
    }
    case State::ignoring:
      return;
    case State::kitty_graphics: {
      const Error e = kitty_->feed(c);
      if (e != Error::none) kittyError(e);
      return;
    }
    case State::glyph_protocol:
      appendGlyph({&c, 1});
      return;
    case State::other:
      appendOther({&c, 1});
      return;
  }
}

void ApcHandler::feedSlice(std::span<const uint8_t> bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    switch (state_) {
      case State::inactive:
      case State::identifying:
        feed(bytes[i++]);
        continue;
      case State::ignoring:
        return;
      case State::kitty_graphics:
        // Control data needs the state machine byte by byte; once ';' has moved it to data, the
        // rest of the slice is payload and is added in one call.
        if (kitty_->state() != KState::data) {
          feed(bytes[i++]);
          continue;
        }
        if (const Error e = kitty_->appendPayload(bytes.subspan(i)); e != Error::none) kittyError(e);
        return;
      case State::glyph_protocol:
        appendGlyph(bytes.subspan(i));
        return;
      case State::other:
        appendOther(bytes.subspan(i));
        return;
    }
  }
}

std::optional<ApcCommand> ApcHandler::end() {
  std::optional<ApcCommand> out;
  switch (state_) {
    case State::inactive:
    case State::identifying:
    case State::ignoring:
      break;
    case State::kitty_graphics: {
      KittyCommandParser& k = *kitty_;
      // The sequence ended where a key was expected, as in "Ga" or "Ga=1,".
      if (k.state() == KState::control_key || k.state() == KState::control_key_ignore) {
        logStreamWarning(ErrorWarning::kitty_graphics_protocol_error, "InvalidFormat");
        break;
      }
      // "Ga=d" has no ';' to close the last value, so the end of the sequence does it and the
      // payload stays empty.
      if (k.state() == KState::control_value) {
        if (const Error e = k.finishValue(KState::data); e != Error::none) {
          logStreamWarning(ErrorWarning::kitty_graphics_protocol_error, errorName(e));
          break;
        }
      }
      ApcCommand cmd;
      cmd.kind = ApcCommand::Kind::kitty_graphics;
      cmd.kitty.present = k.present();
      cmd.kitty.values = k.values();
      // Decoded where it was collected (the output never overtakes the input): a payload of tens
      // of megabytes is neither copied nor held twice.
      std::vector<uint8_t>& b64 = k.payload();
      const char* text = reinterpret_cast<const char*>(b64.data());
      const size_t max = simd_base64_max_length(text, b64.size());
      if (max != 0) {
        const ptrdiff_t n = simd_base64_decode(text, b64.size(), b64.data());
        if (n < 0) {
          log::warn("kitty_gfx", "failed to decode base64 payload data: ",
                    log::Err{"Base64Invalid"});
          logStreamWarning(ErrorWarning::kitty_graphics_protocol_error, "InvalidData");
          break;
        }
        b64.resize(static_cast<size_t>(n));
        cmd.kitty.payload = std::move(b64);
        b64 = {};
      }
      out = std::move(cmd);
      break;
    }
    case State::glyph_protocol: {
      ApcCommand cmd;
      cmd.kind = ApcCommand::Kind::glyph_protocol;
      if (const GlyphError e = frameGlyphCommand(std::move(buffer_), cmd.glyph); e != GlyphError::none) {
        logStreamWarning(ErrorWarning::glyph_protocol_error, errorName(e));
        break;
      }
      out = std::move(cmd);
      break;
    }
    case State::other: {
      ApcCommand cmd;
      cmd.kind = ApcCommand::Kind::other;
      cmd.bytes = std::move(buffer_);
      cmd.truncated = truncated_;
      out = std::move(cmd);
      break;
    }
  }
  // Each case leaves by break, so this cleanup runs after failures as well as after a command.
  deinit();
  state_ = State::inactive;
  return out;
}

}  // namespace corvath
