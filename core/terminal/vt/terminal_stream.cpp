#include "core/terminal/vt/terminal_stream.h"

#include <bit>
#include <cassert>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/support/log.h"
#include "core/support/utf8.h"
#include "core/terminal/osc/mouse_shape.h"
#include "core/terminal/vt/stream_warnings.h"

namespace corvath {
namespace {

using State = Parser::State;
using Tag = StreamAction::Tag;

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kBel = 0x07;
constexpr uint8_t kCan = 0x18;
constexpr uint8_t kSub = 0x1A;
constexpr uint8_t kSt = 0x9C;

// The published UTF-8 decoding automaton (Björn Höhrmann): byte classes, then transitions by
// state (multiples of 12) plus class. 0 accepts, 12 rejects.
constexpr uint8_t kUtf8Classes[256] = {
    0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1,  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9,
    7,  7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    8,  8, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    10, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 3, 3, 11, 6, 6, 6, 5, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
};
constexpr uint8_t kUtf8Transitions[108] = {
    0,  12, 24, 36, 60, 96, 84, 12, 12, 12, 48, 72, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
    12, 0,  12, 12, 12, 12, 12, 0,  12, 0,  12, 12, 12, 24, 12, 12, 12, 12, 12, 24, 12, 24, 12, 12,
    12, 12, 12, 12, 12, 12, 12, 24, 12, 12, 12, 12, 12, 24, 12, 12, 12, 12, 12, 12, 12, 24, 12, 12,
    12, 12, 12, 12, 12, 12, 12, 36, 12, 36, 12, 12, 12, 36, 12, 12, 12, 12, 12, 36, 12, 36, 12, 12,
    12, 36, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
};
constexpr uint8_t kUtf8Accept = 0;
constexpr uint8_t kUtf8Reject = 12;

constexpr bool isPrintableCodepoint(uint32_t cp) {
  return cp >= 0x20 && (cp < 0x80 || cp > 0x9F);
}

constexpr bool isCsiFinal(uint8_t c) { return c >= 0x40 && c <= 0x7E; }
constexpr bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The end of the run of APC body bytes starting at `i`: everything but ESC, CAN, SUB and bytes
// from 0x80 up (which leave or may leave the string state).
size_t apcRunEnd(const uint8_t* b, size_t i, size_t n) {
  while (i + 8 <= n) {
    uint64_t w;
    std::memcpy(&w, b + i, 8);
    // A byte from 0x80 up, or one of 0x18, 0x1A, 0x1B, stops the word.
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    auto hasByte = [&](uint8_t v) {
      const uint64_t x = w ^ (kOnes * v);
      return ((x - kOnes) & ~x & kHigh) != 0;
    };
    if ((w & kHigh) != 0 || hasByte(kEsc) || hasByte(kCan) || hasByte(kSub)) break;
    i += 8;
  }
  while (i < n) {
    const uint8_t c = b[i];
    if (c == kEsc || c == kCan || c == kSub || c >= 0x80) break;
    ++i;
  }
  return i;
}

// The end of the run of DCS body bytes starting at `i`: everything but ESC, CAN and SUB (which
// leave the string) and DEL (which the body drops). Bytes from 0x80 up are body bytes.
size_t dcsRunEnd(const uint8_t* b, size_t i, size_t n) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  while (i + 8 <= n) {
    uint64_t w;
    std::memcpy(&w, b + i, 8);
    auto hasByte = [&](uint8_t v) {
      const uint64_t x = w ^ (kOnes * v);
      return ((x - kOnes) & ~x & kHigh) != 0;
    };
    if (hasByte(kEsc) || hasByte(kCan) || hasByte(kSub) || hasByte(0x7F)) break;
    i += 8;
  }
  while (i < n) {
    const uint8_t c = b[i];
    if (c == kEsc || c == kCan || c == kSub || c == 0x7F) break;
    ++i;
  }
  return i;
}

// The end of the run of printable ASCII bytes (0x20 to 0x7F) starting at `i`.
size_t printableAsciiRunEnd(const uint8_t* b, size_t i, size_t n) {
#if defined(__SSE2__)
  // Lines of text are tens of bytes: sixteen at a time. As signed bytes, controls and every byte
  // from 0x80 up are below 0x20.
  const __m128i spaces = _mm_set1_epi8(0x20);
  while (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, spaces)));
    if (stop != 0) return i + static_cast<size_t>(std::countr_zero(stop));
    i += 16;
  }
#endif
  constexpr uint64_t kSpaces = 0x2020202020202020ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  while (i + 8 <= n) {
    uint64_t w;
    std::memcpy(&w, b + i, 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    // A byte from 0x80 up has its top bit set; one below 0x20 borrows when 0x20 is taken away,
    // which sets it in the difference. Borrows only travel to later bytes, and only from a byte
    // that is flagged itself, so the first byte flagged is the first such byte.
    const uint64_t stop = ((w - kSpaces) | w) & kHigh;
    if (stop != 0) return i + (static_cast<size_t>(std::countr_zero(stop)) >> 3);
    i += 8;
  }
  while (i < n && b[i] >= 0x20 && b[i] < 0x80) ++i;
  return i;
}

// The end of the run of printable decoded code points starting at `k`.
size_t printableRunEnd(const uint32_t* cps, size_t k, size_t n) {
#if defined(__SSE2__)
  // Eight at a time: decoded code points are below 2^31, so signed compares order them, and
  // xor-ing 0x80 maps the C1 controls (0x80-0x9F), and only them, below 0x20 with the C0 ones.
  const __m128i limit = _mm_set1_epi32(0x20);
  const __m128i c1 = _mm_set1_epi32(0x80);
  while (k + 8 <= n) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cps + k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cps + k + 4));
    const __m128i stop =
        _mm_or_si128(_mm_or_si128(_mm_cmplt_epi32(a, limit), _mm_cmplt_epi32(_mm_xor_si128(a, c1), limit)),
                     _mm_or_si128(_mm_cmplt_epi32(b, limit), _mm_cmplt_epi32(_mm_xor_si128(b, c1), limit)));
    if (_mm_movemask_epi8(stop) != 0) break;
    k += 8;
  }
#endif
  while (k < n && isPrintableCodepoint(cps[k])) ++k;
  return k;
}

// The end of the run of OSC body bytes (0x20 and up) starting at `i`. Titles and links are
// hundreds of bytes: sixteen at a time.
size_t oscRunEnd(const uint8_t* b, size_t i, size_t n) {
#if defined(__SSE2__)
  const __m128i c0_max = _mm_set1_epi8(0x1F);
  while (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    // A byte is a control exactly when the unsigned minimum with 0x1F leaves it unchanged.
    const unsigned stop =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, c0_max), v)));
    if (stop != 0) return i + static_cast<size_t>(std::countr_zero(stop));
    i += 16;
  }
#endif
  while (i < n && b[i] >= 0x20) ++i;
  return i;
}

}  // namespace

TerminalStream::TerminalStream(StreamHandler& handler, Options options)
    : apc(options.apc),
      handler_(handler),
      tail_(options.tail_limit),
      tail_enabled_(options.tail_enabled) {
  parser.osc_parser.setOptions(options.osc);
}

void TerminalStream::nextSlice(std::span<const uint8_t> bytes) {
  for (size_t off = 0; off < bytes.size(); off += kBlockSize) {
    const size_t n = std::min(kBlockSize, bytes.size() - off);
    block(bytes.data() + off, n);
  }
  if (!tail_enabled_) return;
  if (parser.state != State::ground || utf8_state_ != 0)
    tail_.update(parser.state == State::ground, bytes);
  else
    tail_.clear();
}

void TerminalStream::block(const uint8_t* b, size_t n) {
  size_t i = 0;
  while (utf8_state_ != 0 && i < n) scalarUtf8(b[i++]);
  while (i < n) {
    if (parser.state != State::ground) {
      i = consumeSequence(b, i, n);
      continue;
    }
    if (b[i] == kEsc) {
      enterEscape();
      ++i;
      continue;
    }
    i = consumeText(b, i, n);
  }
}

size_t TerminalStream::consumeText(const uint8_t* b, size_t i, size_t n) {
  // Plain ASCII (lines of text, the short runs between sequences, their controls) is printed
  // straight from the bytes, as the decoder would have reported it; the vector decoder starts at
  // the first byte from 0x80 up.
  for (;;) {
    const size_t run = printableAsciiRunEnd(b, i, n);
    if (run > i) printAscii(b + i, run - i);
    i = run;
    while (i < n && b[i] < 0x20 && b[i] != kEsc) executeC0(b[i++]);
    if (i == n || b[i] == kEsc) return i;
    if (b[i] >= 0x80) break;
  }
  size_t produced = 0;
  bool all_ascii = false;
  const size_t consumed =
      simd_decode_utf8_until_esc(b + i, n - i, codepoints_.data(), &produced, &all_ascii);
  assert(!all_ascii);
  const uint32_t* cps = codepoints_.data();
  size_t k = 0;
  while (k < produced) {
    const size_t run = printableRunEnd(cps, k, produced);
    if (run > k) printCodepoints(cps + k, run - k);
    k = run;
    while (k < produced && !isPrintableCodepoint(cps[k])) {
      const uint32_t cp = cps[k++];
      if (cp < 0x20)
        executeC0(static_cast<uint8_t>(cp));
      else
        logStreamIgnoringUtf8DecodedC1Controls(cp);
    }
  }
  i += consumed;
  if (i < n && b[i] != kEsc) {
    // The start of a character that the block cut: the scalar decoder keeps it pending.
    while (i < n) scalarUtf8(b[i++]);
  }
  return i;
}

void TerminalStream::printAscii(const uint8_t* bytes, size_t n) {
  StreamAction a(Tag::print_slice);
  a.p.print_slice = {nullptr, bytes, n};
  emit(a);
}

void TerminalStream::printCodepoints(const uint32_t* cps, size_t n) {
  StreamAction a(Tag::print_slice);
  a.p.print_slice = {cps, nullptr, n};
  emit(a);
}

void TerminalStream::scalarUtf8(uint8_t c) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const uint8_t type = kUtf8Classes[c];
    utf8_codepoint_ = utf8_state_ != kUtf8Accept ? (c & 0x3Fu) | (utf8_codepoint_ << 6)
                                                 : (0xFFu >> type) & c;
    utf8_state_ = kUtf8Transitions[utf8_state_ + type];
    if (utf8_state_ == kUtf8Reject) {
      // The sequence so far is one maximal invalid subpart; the byte may start a new one.
      utf8_state_ = kUtf8Accept;
      utf8_codepoint_ = 0;
      StreamAction a(Tag::print);
      a.p.codepoint = utf8::kReplacementChar;
      emit(a);
      continue;
    }
    if (utf8_state_ == kUtf8Accept) handleDecoded(utf8_codepoint_);
    return;
  }
}

void TerminalStream::handleDecoded(uint32_t cp) {
  if (isPrintableCodepoint(cp)) {
    StreamAction a(Tag::print);
    a.p.codepoint = cp;
    emit(a);
  } else if (cp == kEsc) {
    enterEscape();
  } else if (cp >= 0x80) {
    logStreamIgnoringUtf8DecodedC1Controls(cp);
  } else {
    executeC0(static_cast<uint8_t>(cp));
  }
}

inline bool TerminalStream::csiEntryFast(uint8_t c) {
  if (c == ';' || isDigit(c)) {
    parser.param(c);
    parser.state = State::csi_param;
  } else if (c >= '<' && c <= '?') {
    parser.collect(c);
    parser.state = State::csi_param;
  } else if (isCsiFinal(c)) {
    csiDispatch(c);
  } else {
    return false;
  }
  return true;
}

size_t TerminalStream::consumeSequence(const uint8_t* b, size_t i, size_t n) {
  // Runs until the sequence is over (ground) or the block ends.
  while (i < n) {
    switch (parser.state) {
      case State::ground:
        return i;
      case State::escape:
        // The three introducers and terminators that follow ESC most often, as the parser's
        // table would take them: CSI, OSC and the second byte of ST (an ESC dispatch that does
        // nothing).
        if (b[i] == '[') {
          parser.state = State::csi_entry;
          parser.clear();
        } else if (b[i] == ']') {
          parser.state = State::osc_string;
          parser.osc_parser.reset();
        } else if (b[i] == '\\') {
          parser.state = State::ground;
        } else {
          next(b[i]);
        }
        ++i;
        break;
      case State::csi_entry:
        if (!csiEntryFast(b[i])) next(b[i]);
        ++i;
        break;
      case State::csi_param: {
        i = collectParams(b, i, n);
        if (i == n) return i;
        if (isCsiFinal(b[i]))
          csiDispatch(b[i]);
        else
          next(b[i]);
        ++i;
        break;
      }
      case State::sos_pm_apc_string: {
        const size_t end = apcRunEnd(b, i, n);
        if (end > i) {
          const std::span<const uint8_t> run(b + i, end - i);
          apc.feedSlice(run);
          StreamAction a(Tag::apc_put_slice);
          a.p.bytes = run;
          emit(a);
        }
        if (end == n) return end;
        const uint8_t c = b[end];
        if (c == kEsc) {
          enterEscape();
          apcEnd(true);
        } else if (c == kSt) {
          parser.state = State::ground;
          apcEnd(true);
        } else {
          next(c);
        }
        i = end + 1;
        break;
      }
      case State::dcs_passthrough: {
        const size_t end = dcsRunEnd(b, i, n);
        if (end > i) {
          StreamAction a(Tag::dcs_put_slice);
          a.p.bytes = std::span<const uint8_t>(b + i, end - i);
          emit(a);
        }
        if (end == n) return end;
        // ESC, CAN, SUB or DEL: the parser's table decides.
        next(b[end]);
        i = end + 1;
        break;
      }
      case State::osc_string: {
        const size_t end = oscRunEnd(b, i, n);
        if (end > i)
          parser.osc_parser.nextSlice({reinterpret_cast<const char*>(b + i), end - i});
        if (end == n) return end;
        const uint8_t c = b[end];
        if (c == kBel || c == kEsc) {
          OscCommand* cmd = parser.osc_parser.end(c);
          if (c == kBel)
            parser.state = State::ground;
          else
            enterEscape();
          if (cmd) oscDispatch(*cmd);
        } else {
          next(c);
        }
        i = end + 1;
        break;
      }
      default:
        next(b[i]);
        ++i;
        break;
    }
  }
  return i;
}

namespace {

// The number that the first `k` (1 to 8) bytes of `digits` spell, each byte already a digit value
// 0-9 and the first byte the most significant digit, little-endian: the bytes past `k` are
// shifted out and the empty places count as leading zeros.
static_assert(std::endian::native == std::endian::little);
inline uint64_t digitsValue(uint64_t digits, unsigned k) {
  uint64_t v = digits << (64 - 8 * k);
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFull;
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFull;
  return (v * 10000 + (v >> 32)) & 0xFFFFFFFFull;
}

// `value` (the parameter's digits so far) followed by the `k` digits at `p`, clamped as digit by
// digit. At least eight bytes must be readable at `p`.
inline uint32_t appendDigits(const uint8_t* p, unsigned k, uint32_t value) {
  if (k == 0) return value;
  if (k > 8) {
    for (unsigned j = 0; j < k; ++j) {
      value = value * 10 + (p[j] - '0');
      if (value > Parser::kMaxParamValue) value = Parser::kMaxParamValue;
    }
    return value;
  }
  static constexpr uint64_t kPow10[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000,
                                         100000000};
  uint64_t w;
  std::memcpy(&w, p, 8);
  // Past the clamp stays at the clamp (the sum fits 64 bits).
  const uint64_t v = digitsValue(w ^ 0x3030303030303030ull, k) + uint64_t{value} * kPow10[k];
  return v > Parser::kMaxParamValue ? Parser::kMaxParamValue : static_cast<uint32_t>(v);
}

}  // namespace

size_t TerminalStream::collectParams(const uint8_t* b, size_t i, size_t n) {
  // Parser::param for a run of digits, ";" and ":", kept in registers until the run ends.
  uint32_t value = parser.param_value;
  bool has_digits = parser.param_has_digits;
  uint8_t count = parser.params_count;
  uint32_t sep = parser.params_sep;
  auto separator = [&](uint8_t c) {
    // A 25th parameter is refused here; the final byte then drops the whole sequence.
    if (count >= Parser::kMaxParams) return;
    parser.params[count] = static_cast<uint16_t>(value);
    if (c == ':') sep |= uint32_t{1} << count;
    ++count;
    value = 0;
    has_digits = false;
  };
#if defined(__SSE2__)
  // Sixteen bytes at a time: the separators of the whole block are found at once, so that finding
  // the next parameter does not wait for the value of the one before; each value is then read from
  // its own eight bytes. (24 bytes must remain: a parameter's value is read eight bytes from its
  // first digit.) Blocks with few separators, and those that would pass the 24th parameter, are
  // left to the loops below.
  while (n - i >= 24) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
    const __m128i colon = _mm_cmpeq_epi8(v, _mm_set1_epi8(':'));
    const __m128i separator_bytes = _mm_or_si128(colon, _mm_cmpeq_epi8(v, _mm_set1_epi8(';')));
    const unsigned seps_all = static_cast<unsigned>(_mm_movemask_epi8(separator_bytes));
    const unsigned colons = static_cast<unsigned>(_mm_movemask_epi8(colon));
    const unsigned other =
        ~(static_cast<unsigned>(_mm_movemask_epi8(digit)) | seps_all) & 0xFFFFu;
    // The run ends at the first byte that is neither a digit nor a separator; a block without
    // one is taken up to its last separator, the digits after it going on in the next block.
    const unsigned end = other != 0 ? static_cast<unsigned>(std::countr_zero(other)) : 16;
    unsigned seps = seps_all & ((1u << end) - 1u);
    // Fewer than three separators in the block (a cursor position, the end of a longer sequence,
    // a run of sixteen digits): the loops below take those for less.
    const unsigned two_fewer = seps & (seps - 1u);
    if ((two_fewer & (two_fewer - 1u)) == 0) break;
    // (Counted only near the limit: a block holds at most sixteen.)
    if (count + 16u > Parser::kMaxParams &&
        count + static_cast<unsigned>(std::popcount(seps)) > Parser::kMaxParams) {
      break;
    }
    const unsigned stop = end == 16 ? 32 - static_cast<unsigned>(std::countl_zero(seps)) : end;
    unsigned start = 0;
    while (seps != 0) {
      const unsigned at = static_cast<unsigned>(std::countr_zero(seps));
      if (at > start) {
        value = appendDigits(b + i + start, at - start, value);
        has_digits = true;
      }
      parser.params[count] = static_cast<uint16_t>(value);
      sep |= ((colons >> at) & 1u) << count;
      ++count;
      value = 0;
      has_digits = false;
      start = at + 1;
      seps &= seps - 1;
    }
    if (stop > start) {
      value = appendDigits(b + i + start, stop - start, value);
      has_digits = true;
    }
    i += stop;
    if (end != 16) {
      parser.param_value = static_cast<uint16_t>(value);
      parser.param_has_digits = has_digits;
      parser.params_count = count;
      parser.params_sep = sep;
      return i;
    }
  }
#endif
  // Eight bytes at a time: one parameter's digits and the byte after them, without a branch per
  // digit. Parameters of SGR colours are one to three digits between separators.
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  while (n - i >= 8) {
    uint64_t w;
    std::memcpy(&w, b + i, 8);
    if (w & (kOnes * 0x80)) break;  // a byte from 0x80 up: left to the byte loop
    const uint64_t d = w ^ (kOnes * '0');
    // High bit of each byte that is not a digit (below 0x80, a byte is a digit when d < 10).
    const uint64_t other = (d + kOnes * (0x80 - 10)) & (kOnes * 0x80);
    const unsigned k = other == 0 ? 8 : static_cast<unsigned>(__builtin_ctzll(other)) / 8;
    if (k != 0) {
      uint64_t v = digitsValue(d, k);
      // A parameter begun in an earlier slice goes on; past the clamp stays at the clamp, as
      // digit by digit (the sum fits 64 bits).
      if (value != 0) {
        static constexpr uint64_t kPow10[9] = {1, 10, 100, 1000, 10000, 100000, 1000000,
                                               10000000, 100000000};
        v += uint64_t{value} * kPow10[k];
      }
      value = v > Parser::kMaxParamValue ? Parser::kMaxParamValue : static_cast<uint32_t>(v);
      has_digits = true;
    }
    i += k;
    if (k == 8) continue;
    const uint8_t c = b[i];
    if (c != ';' && c != ':') {
      parser.param_value = static_cast<uint16_t>(value);
      parser.param_has_digits = has_digits;
      parser.params_count = count;
      parser.params_sep = sep;
      return i;
    }
    separator(c);
    ++i;
  }
  for (; i < n; ++i) {
    const uint8_t c = b[i];
    if (isDigit(c)) {
      value = value * 10 + (c - '0');
      if (value > Parser::kMaxParamValue) value = Parser::kMaxParamValue;
      has_digits = true;
    } else if (c == ';' || c == ':') {
      separator(c);
    } else {
      break;
    }
  }
  parser.param_value = static_cast<uint16_t>(value);
  parser.param_has_digits = has_digits;
  parser.params_count = count;
  parser.params_sep = sep;
  return i;
}

void TerminalStream::next(uint8_t c) {
  switch (parser.state) {
    case State::escape:
      if (c == '[') {
        parser.state = State::csi_entry;
        parser.clear();
        return;
      }
      break;
    case State::csi_entry:
      if (csiEntryFast(c)) return;
      break;
    case State::csi_param:
      if (c >= '0' && c <= ';') {
        parser.param(c);
        return;
      }
      if (isCsiFinal(c)) {
        csiDispatch(c);
        return;
      }
      if (c < 0x20 || c == 0x7F) {
        switch (c) {
          case kEsc:
            break;  // starts a new sequence through the parser
          case kCan:
          case kSub:
            // The sequence is cancelled without executing the control.
            parser.state = State::ground;
            return;
          case 0x03:
          case 0x04:
          case 0x05:
          case 0x06:
          case kBel:
          case 0x08:
          case 0x09:
          case 0x0A:
          case 0x0B:
          case 0x0C:
          case 0x0D:
          case 0x0E:
          case 0x0F:
            executeC0(c);
            return;
          default:
            // NUL, SOH, STX, DLE-ETB, EM, FS-US and DEL: dropped inside a parameter run.
            return;
        }
      }
      break;
    default:
      break;
  }
  const Parser::Actions actions = parser.next(c);
  for (const auto& a : actions) {
    if (a) dispatch(*a, c);
  }
}

void TerminalStream::apcEnd(bool terminated) {
  const std::optional<ApcCommand> cmd = apc.end();
  StreamAction a(Tag::apc_end);
  a.p.apc_end = {terminated, cmd ? &*cmd : nullptr};
  emit(a);
}

void TerminalStream::dispatch(const Parser::Action& action, uint8_t byte) {
  using ATag = Parser::Action::Tag;
  switch (action.tag()) {
    case ATag::print: {
      StreamAction a(Tag::print);
      a.p.codepoint = action.codepoint();
      emit(a);
      return;
    }
    case ATag::execute:
      execute(action.byte());
      return;
    case ATag::csi_dispatch:
      applyCsi(action.csi());
      return;
    case ATag::esc_dispatch:
      escDispatch(action.esc());
      return;
    case ATag::osc_dispatch:
      if (action.osc()) oscDispatch(*action.osc());
      return;
    case ATag::dcs_hook: {
      StreamAction a(Tag::dcs_hook);
      a.p.dcs_hook = action.dcsHook();
      emit(a);
      return;
    }
    case ATag::dcs_put: {
      StreamAction a(Tag::dcs_put);
      a.p.byte = action.byte();
      emit(a);
      return;
    }
    case ATag::dcs_unhook:
      emit(StreamAction(Tag::dcs_unhook));
      return;
    case ATag::apc_start:
      apc.start();
      emit(StreamAction(Tag::apc_start));
      return;
    case ATag::apc_put: {
      apc.feed(action.byte());
      StreamAction a(Tag::apc_put);
      a.p.byte = action.byte();
      emit(a);
      return;
    }
    case ATag::apc_end:
      apcEnd(byte == kEsc || byte == kSt);
      return;
  }
}

void TerminalStream::execute(uint8_t c) {
  if (c < 0x80) return executeC0(c);
  // A raw C1 control inside a sequence acts as ESC and its 7-bit final.
  logStreamExecutingC1(c);
  escDispatch(Parser::Esc{{}, static_cast<uint8_t>(c - 0x40)});
}

// Inlined: line ends come with nearly every line of text.
[[gnu::always_inline]] inline void TerminalStream::executeC0(uint8_t c) {
  switch (c) {
    case 0x00:
    case 0x01:
    case 0x02:
      return;
    case 0x05:
      return emit(StreamAction(Tag::enquiry));
    case kBel:
      return emit(StreamAction(Tag::bell));
    case 0x08:
      return emit(StreamAction(Tag::backspace));
    case 0x09: {
      StreamAction a(Tag::horizontal_tab);
      a.p.count = 1;
      return emit(a);
    }
    case 0x0A:
    case 0x0B:
    case 0x0C:
      return emit(StreamAction(Tag::linefeed));
    case 0x0D:
      return emit(StreamAction(Tag::carriage_return));
    case 0x0E:
    case 0x0F: {
      StreamAction a(Tag::invoke_charset);
      a.p.invoke_charset = {StreamAction::CharsetBank::gl,
                            c == 0x0E ? StreamAction::CharsetSlot::g1 : StreamAction::CharsetSlot::g0,
                            false};
      return emit(a);
    }
    default:
      return logStreamInvalidC0(c);
  }
}

void TerminalStream::oscDispatch(const OscCommand& command) {
  using OTag = OscCommand::Tag;
  Tag tag;
  switch (command.tag) {
    case OTag::invalid:
      logInvalidOsc();
      return;
    case OTag::change_window_title: {
      const std::string_view title = command.change_window_title;
      if (!utf8::validate(reinterpret_cast<const uint8_t*>(title.data()), title.size()).ok) {
        log::warn("stream", "change title request: invalid utf-8, ignoring request");
        return;
      }
      tag = Tag::window_title;
      break;
    }
    case OTag::change_window_icon:
      log::warn("stream", "OSC 1 (change icon) received and ignored icon=",
                log::Escaped{command.change_window_icon});
      return;
    case OTag::mouse_shape: {
      const std::string_view name = command.mouse_shape.value;
      if (name.empty()) return emit(StreamAction(Tag::mouse_shape_reset));
      const std::optional<MouseShape> shape = mouseShapeFromName(name);
      if (!shape) {
        log::warn("stream", "unknown cursor shape: ", log::Escaped{name});
        return;
      }
      StreamAction a(Tag::mouse_shape);
      a.p.mouse_shape = static_cast<uint8_t>(*shape);
      return emit(a);
    }
    case OTag::semantic_prompt:
      tag = Tag::semantic_prompt;
      break;
    case OTag::clipboard_contents:
      tag = Tag::clipboard_contents;
      break;
    case OTag::report_pwd:
      tag = Tag::report_pwd;
      break;
    case OTag::color_operation:
      tag = Tag::color_operation;
      break;
    case OTag::kitty_color_protocol:
      tag = Tag::kitty_color_report;
      break;
    case OTag::show_desktop_notification:
      tag = Tag::show_desktop_notification;
      break;
    case OTag::hyperlink_start:
      tag = Tag::start_hyperlink;
      break;
    case OTag::hyperlink_end:
      tag = Tag::end_hyperlink;
      break;
    case OTag::conemu_progress_report:
      tag = Tag::progress_report;
      break;
    case OTag::kitty_clipboard_protocol:
      tag = Tag::kitty_clipboard;
      break;
    case OTag::kitty_dnd_protocol:
      tag = Tag::kitty_dnd;
      break;
    case OTag::program_status:
      tag = Tag::program_status;
      break;
    case OTag::unknown:
      tag = Tag::osc_unknown;
      break;
    default:
      // The other ConEmu commands, text sizing, hierarchical context and kitty notifications
      // change nothing in this terminal.
      return;
  }
  StreamAction a(tag);
  a.p.osc = &command;
  emit(a);
}

void logInvalidOsc() { log::warn("stream", "invalid OSC, should never happen"); }

void TerminalStream::escDispatch(const Parser::Esc& esc) {
  using Slot = StreamAction::CharsetSlot;
  using Bank = StreamAction::CharsetBank;
  const bool plain = esc.intermediates.empty();
  auto simple = [&](Tag tag, EscWarning otherwise) {
    if (!plain) return logStreamWarning(otherwise, esc);
    emit(StreamAction(tag));
  };
  auto invoke = [&](Bank bank, Slot slot, bool single, EscWarning otherwise) {
    if (!plain) return logStreamWarning(otherwise, esc);
    StreamAction a(Tag::invoke_charset);
    a.p.invoke_charset = {bank, slot, single};
    emit(a);
  };
  switch (esc.final) {
    case '0':
    case 'A':
    case 'B': {
      if (esc.intermediates.size() != 1)
        return logStreamInvalidCharsetIntermediate(esc.intermediates);
      Slot slot;
      switch (esc.intermediates[0]) {
        case '(':
          slot = Slot::g0;
          break;
        case ')':
          slot = Slot::g1;
          break;
        case '*':
          slot = Slot::g2;
          break;
        case '+':
          slot = Slot::g3;
          break;
        default:
          return logStreamInvalidCharsetIntermediate(esc.intermediates);
      }
      StreamAction a(Tag::configure_charset);
      a.p.configure_charset = {slot, esc.final == '0'   ? StreamAction::Charset::dec_special
                                     : esc.final == 'A' ? StreamAction::Charset::british
                                                        : StreamAction::Charset::ascii};
      return emit(a);
    }
    case '6':
      return simple(Tag::back_index, EscWarning::invalid_back_index_command);
    case '7':
      return simple(Tag::save_cursor, EscWarning::invalid_command);
    case '8':
      if (plain) return emit(StreamAction(Tag::restore_cursor));
      if (esc.intermediates.size() == 1 && esc.intermediates[0] == '#')
        return emit(StreamAction(Tag::decaln));
      return logStreamWarning(EscWarning::unimplemented_esc_action, esc);
    case '9':
      return simple(Tag::forward_index, EscWarning::invalid_forward_index_command);
    case '=':
    case '>': {
      if (!plain) return logStreamWarning(EscWarning::unimplemented_set_mode, esc);
      // DECKPAM / DECKPNM: the keypad application mode, DEC private 66.
      StreamAction a(esc.final == '=' ? Tag::set_mode : Tag::reset_mode);
      a.p.mode = {66, false};
      return emit(a);
    }
    case 'D':
      return simple(Tag::index, EscWarning::invalid_index_command);
    case 'E':
      return simple(Tag::next_line, EscWarning::invalid_next_line_command);
    case 'H':
      return simple(Tag::tab_set, EscWarning::invalid_tab_set_command);
    case 'M':
      return simple(Tag::reverse_index, EscWarning::invalid_reverse_index_command);
    case 'N':
      return invoke(Bank::gl, Slot::g2, true, EscWarning::invalid_single_shift_2_command);
    case 'O':
      return invoke(Bank::gl, Slot::g3, true, EscWarning::invalid_single_shift_3_command);
    case 'V':
      return simple(Tag::protected_mode_iso, EscWarning::unimplemented_esc_callback);
    case 'W':
      return simple(Tag::protected_mode_off, EscWarning::unimplemented_esc_callback);
    case 'Z': {
      if (!plain) return logStreamWarning(EscWarning::unimplemented_esc_callback, esc);
      StreamAction a(Tag::device_attributes);
      a.p.device_attributes = StreamAction::DeviceAttributes::primary;
      return emit(a);
    }
    case 'c':
      return simple(Tag::full_reset, EscWarning::invalid_full_reset_command);
    case 'n':
      return invoke(Bank::gl, Slot::g2, false, EscWarning::invalid_single_shift_2_command);
    case 'o':
      return invoke(Bank::gl, Slot::g3, false, EscWarning::invalid_single_shift_3_command);
    case '|':
      return invoke(Bank::gr, Slot::g3, false, EscWarning::invalid_locking_shift_3_right_command);
    case '}':
      return invoke(Bank::gr, Slot::g2, false, EscWarning::invalid_locking_shift_2_right_command);
    case '~':
      return invoke(Bank::gr, Slot::g1, false, EscWarning::invalid_locking_shift_1_right_command);
    case '\\':
      // The second byte of a string terminator.
      return;
    default:
      return logStreamWarning(EscWarning::unimplemented_esc_action, esc);
  }
}

void TerminalStream::csiDispatch(uint8_t final) {
  parser.state = State::ground;
  // A 25th parameter was refused at its separator: the sequence is not what was sent.
  if (parser.params_count >= Parser::kMaxParams) return;
  parser.storePendingParam();
  // Colours and cursor positions are most of dense output: without intermediates they go to the
  // handler directly, as applyCsi would send them.
  if (parser.intermediates_count == 0) {
    if (final == 'm') {
      StreamAction a(Tag::set_attributes);
      a.p.sgr = {{parser.params.data(), parser.params_count}, parser.params_sep};
      return emit(a);
    }
    if (final == 'H' && parser.params_sep == 0 && parser.params_count <= 2) {
      StreamAction a(Tag::cursor_pos);
      a.p.cursor_pos = {parser.params_count >= 1 ? parser.params[0] : uint16_t{1},
                        parser.params_count >= 2 ? parser.params[1] : uint16_t{1}};
      return emit(a);
    }
  }
  const Parser::Csi csi = parser.csi(final);
  if (csi.params_sep != 0 && final != 'm') return logStreamCsiColonOrMixedSeparators(csi);
  applyCsi(csi);
}

}  // namespace corvath
