/*
 * Compares the vectorised UTF-8 decoder with a slow byte-at-a-time reference that shares no code
 * with it. Each input goes through `reference` and through `decodeWith`, both of which fill a
 * `Decoded`, and the two must be equal in bytes consumed, code points and the ASCII flag. The
 * hand-written edge cases pin down the reference as well, which is what lets the random and
 * exhaustive tests take their expected values from it. Those tests run one implementation after
 * another by walking the bits of `runnableTargets`. The last tests cover validation and the round
 * trip through `append` and `convert`.
 */
#include "core/support/utf8.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace corvath {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kFFFD = 0xFFFD;

// The defaulted comparison includes `cps`, so both producers must leave it empty when `all_ascii`
// is set, or equal results would compare as different.
struct Decoded {
  size_t consumed = 0;
  size_t produced = 0;
  bool all_ascii = false;
  std::vector<uint32_t> cps;  // only when not all_ascii
  bool operator==(const Decoded&) const = default;
};

// The reference: a plain byte-at-a-time reading of the well-formed sequences table, written
// without any of the production code's shortcuts.
struct Step {
  size_t length;      // bytes of the sequence or of the maximal invalid subpart
  bool valid;         // a complete well-formed sequence
  bool unfinished;    // a valid beginning cut off by the end of the input
  // Meaningful only when `valid`; the other outcomes carry 0.
  uint32_t cp;
};

// Classifies the sequence at `p`. Needs `avail` of at least 1, because the first byte is read
// unconditionally.
Step referenceStep(const uint8_t* p, size_t avail) {
  const uint8_t b = p[0];
  if (b < 0x80) return {1, true, false, b};
  size_t need;
  // The range allowed for the second byte; some lead bytes narrow it below, while later bytes may
  // be anything from 0x80 to 0xBF.
  uint8_t lo = 0x80, hi = 0xBF;
  uint32_t cp;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 2;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 3;
    cp = b & 0x0F;
    // E0 9F would encode a value below 0x800 (overlong), and ED A0 would begin the surrogates at
    // 0xD800.
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 4;
    cp = b & 0x07;
    // F0 8F would stay below 0x10000 (overlong), and F4 90 would give 0x110000, past the last code
    // point.
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    // Continuation bytes, C0, C1 and F5 to FF start no sequence, so each is a subpart of its own.
    return {1, false, false, 0};
  }
  size_t k = 1;
  for (; k < need; ++k) {
    // Tested before `p[k]` is read, which keeps the read in bounds and tells a cut-off sequence
    // from a wrong byte.
    if (k >= avail) return {k, false, true, 0};
    const uint8_t c = p[k];
    const uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    // The offending byte is not counted, so the next step starts at it. ED A0 80 fails at k = 1
    // and returns length 1; A0 and 80 then fail alone, giving three subparts.
    if (c < l || c > h) return {k, false, false, 0};
    // For E2 82 AC the value grows from 0x2 to 0x82 to 0x20AC.
    cp = cp << 6 | (c & 0x3F);
  }
  return {need, true, false, cp};
}

// Produces the expected result for a whole input: cut at the first ESC, then one `referenceStep`
// after another.
Decoded reference(const Bytes& in) {
  Decoded d;
  size_t end = 0;
  while (end < in.size() && in[end] != 0x1B) ++end;
  // Stays true when there is nothing before the ESC or the input is empty, so those cases report
  // all ASCII with zero bytes.
  bool ascii = true;
  for (size_t i = 0; i < end; ++i) ascii = ascii && in[i] < 0x80;
  if (ascii) return {end, end, true, {}};
  const bool esc = end < in.size();
  size_t i = 0;
  while (i < end) {
    // The step sees only the bytes before the ESC, so a character cut by it also comes back as
    // unfinished.
    const Step s = referenceStep(&in[i], end - i);
    // Only the end of the input can wait for more bytes; before an ESC the beginning is replaced
    // instead. Breaking here leaves `i` on the lead byte, so 'x' E2 82 consumes 1.
    if (s.unfinished && !esc) break;  // left for the next chunk
    d.cps.push_back(s.valid ? s.cp : kFFFD);
    i += s.length;
  }
  d.consumed = i;
  d.produced = d.cps.size();
  return d;
}

// Target 0 stands for the public entry point with its own choice of implementation; other values
// name one target bit.
Decoded decodeWith(uint32_t target, const Bytes& in) {
  // The filler is no code point, so a slot counted in `produced` but never written shows up as a
  // mismatch.
  std::vector<uint32_t> out(in.size() + 1, 0xDEADBEEF);
  Decoded d;
  d.consumed = target == 0
                   ? simd_decode_utf8_until_esc(in.data(), in.size(), out.data(), &d.produced,
                                                &d.all_ascii)
                   : utf8::testing::decodeWithTarget(target, in.data(), in.size(), out.data(),
                                                     &d.produced, &d.all_ascii);
  // With `all_ascii` set the decoder writes nothing to `out`, so copying it would only pick up
  // filler.
  if (!d.all_ascii) d.cps.assign(out.begin(), out.begin() + static_cast<ptrdiff_t>(d.produced));
  return d;
}

// Takes ints so that values from 0x80 up and character literals can share one list without
// narrowing errors.
Bytes bytes(std::initializer_list<int> l) {
  Bytes b;
  for (int v : l) b.push_back(static_cast<uint8_t>(v));
  return b;
}

Bytes fromString(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(Utf8DecodeUntilEsc, EdgeCases) {
  struct Case {
    const char* name;
    Bytes in;
    Decoded want;
  };
  // Two bytes for U+00E9 and twenty letters: 22 bytes consumed, 21 code points produced.
  Bytes e_acute_then_ascii = bytes({0xC3, 0xA9});
  std::vector<uint32_t> e_cps = {0xE9};
  for (int i = 0; i < 20; ++i) {
    e_acute_then_ascii.push_back('a');
    e_cps.push_back('a');
  }
  const Case cases[] = {
      {"ascii then ESC", bytes({'a', 'b', 'c', 0x1B, 'x'}), {3, 3, true, {}}},
      {"empty", {}, {0, 0, true, {}}},
      {"lone continuation", bytes({0x80}), {1, 1, false, {kFFFD}}},
      {"E0 80 is two subparts", bytes({0xE0, 0x80}), {2, 2, false, {kFFFD, kFFFD}}},
      {"surrogate is three subparts", bytes({0xED, 0xA0, 0x80}),
       {3, 3, false, {kFFFD, kFFFD, kFFFD}}},
      {"truncated four-byte then A", bytes({0xF0, 0x90, 0x80, 'A'}), {4, 2, false, {kFFFD, 'A'}}},
      {"unfinished character at the end waits", bytes({'x', 0xE2, 0x82}), {1, 1, false, {'x'}}},
      {"only an unfinished character", bytes({0xE2, 0x82}), {0, 0, false, {}}},
      {"invalid ending is replaced", bytes({0xE0, 0x80}), {2, 2, false, {kFFFD, kFFFD}}},
      {"unfinished before ESC is replaced", bytes({0xE2, 0x82, 0x1B}), {2, 1, false, {kFFFD}}},
      {"four trailing continuations", bytes({'a', 0x80, 0x80, 0x80, 0x80}),
       {5, 5, false, {'a', kFFFD, kFFFD, kFFFD, kFFFD}}},
      {"e acute and twenty ASCII", e_acute_then_ascii, {22, 21, false, e_cps}},
      {"euro sign", bytes({0xE2, 0x82, 0xAC}), {3, 1, false, {0x20AC}}},
      {"emoji", bytes({0xF0, 0x9F, 0x98, 0x80}), {4, 1, false, {0x1F600}}},
      {"overlong lead", bytes({0xC0, 0xAF}), {2, 2, false, {kFFFD, kFFFD}}},
      {"past U+10FFFF", bytes({0xF4, 0x90, 0x80, 0x80}),
       {4, 4, false, {kFFFD, kFFFD, kFFFD, kFFFD}}},
      {"F5 and up", bytes({0xF5, 'a'}), {2, 2, false, {kFFFD, 'a'}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeWith(0, c.in), c.want) << c.name;
    // Holds the reference to the same literal answers, since the later tests have no other source
    // of truth.
    EXPECT_EQ(reference(c.in), c.want) << c.name << " (reference)";
  }
}

// Random inputs drawn mostly from the bytes where decoders go wrong, on every implementation this
// processor runs, at lengths around the vector widths.
TEST(Utf8DecodeUntilEsc, EveryImplementationMatchesTheReference) {
  // Mostly the edges of the lead and continuation ranges, with ESC and a few ASCII bytes among
  // them.
  const uint8_t interesting[] = {'a',  ' ',  0x7F, 0x1B, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE2, 0xED, 0xEF, 0xF0, 0xF3,
                                 0xF4, 0xF5, 0xFF, 0x00, 0x0A};
  // A fixed seed makes the round number in a failure message enough to reproduce the input.
  std::mt19937 rng(1234);
  const uint32_t targets = utf8::testing::runnableTargets();
  // With no target bits the inner loop would compare nothing.
  ASSERT_NE(targets, 0u);
  int compared = 0;
  for (int round = 0; round < 20000; ++round) {
    const size_t len = rng() % 80;
    Bytes in(len);
    const bool mostly_ascii = round % 3 == 0;
    for (auto& b : in) {
      if (mostly_ascii && rng() % 8 != 0)
        b = static_cast<uint8_t>('a' + rng() % 26);
      else if (rng() % 4 == 0)
        b = static_cast<uint8_t>(rng());
      else
        b = interesting[rng() % std::size(interesting)];
    }
    const Decoded want = reference(in);
    // Each pass clears the lowest set bit, and `bits & (~bits + 1)` isolates it: 0b110 yields
    // 0b010, then 0b100.
    for (uint32_t bits = targets; bits != 0; bits &= bits - 1) {
      const uint32_t target = bits & (~bits + 1);
      ASSERT_EQ(decodeWith(target, in), want) << "target bit " << target << " round " << round;
      ++compared;
    }
  }
  // One target gives exactly 20000 comparisons, so this holds only where at least two
  // implementations ran.
  EXPECT_GT(compared, 20000);
}

TEST(Utf8DecodeUntilEsc, LongMixedTextWithSparseFaultsMatchesTheReference) {
  // Long runs of well-formed sequences of every length, where the decoder reads whole windows of
  // sequences at once, with now and then a fault inside them: each must end the fast reading at
  // the right byte and be replaced by one U+FFFD per maximal invalid subpart.
  const std::vector<std::string> good = {"a", "hello ", "\xC3\xA9", "\xDF\xBF", "\xC2\x80",
                                         "\xE4\xB8\xAD", "\xE0\xA0\x80", "\xED\x9F\xBF",
                                         "\xEF\xBF\xBD", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF",
                                         "\xCC\x81", "\r\n"};
  const std::vector<std::string> faults = {"\x80", "\xBF", "\xC0", "\xC1\x80", "\xE0\x80\x80",
                                           "\xE4\xB8", "\xED\xA0\x80", "\xF0\x9F\x98",
                                           "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5",
                                           "\xFF", "\xC3\xA9\xA9", "\x1B"};
  std::mt19937 rng(99);
  const uint32_t targets = utf8::testing::runnableTargets();
  for (int round = 0; round < 3000; ++round) {
    std::string s;
    const size_t len = 60 + rng() % 400;
    // From one fault in 4 pieces to one in 63, so some rounds are dense with faults and others
    // have long clean runs.
    const unsigned fault_odds = 4 + rng() % 60;
    while (s.size() < len)
      s += rng() % fault_odds == 0 ? faults[rng() % faults.size()] : good[rng() % good.size()];
    const Bytes in = fromString(s);
    // The expected result cannot be summed from the pieces, because neighbours may join: E4 B8
    // followed by the fault 80 is a valid character.
    const Decoded want = reference(in);
    for (uint32_t bits = targets; bits != 0; bits &= bits - 1) {
      const uint32_t target = bits & (~bits + 1);
      ASSERT_EQ(decodeWith(target, in), want) << "target bit " << target << " round " << round;
    }
  }
}

TEST(Utf8DecodeUntilEsc, VectorBlocksMatchTheReferenceAtEveryAlignmentFaultAndCut) {
  // Well-formed text long enough to be read in whole vector blocks: characters of every length,
  // the edges of every lead byte's range, and ASCII letters (whose bit 6 a sloppy packing would
  // carry into the character before) right after multi-byte characters. It is shifted against
  // the blocks, cut at every length, and given a fault at every position of its first blocks.
  const std::vector<std::string> pieces = {
      "a", "Zz~", "\xC2\x80", "\xC2\x9B", "\xC3\xA9q", "\xDF\xBF", "\xE0\xA0\x80", "\xE4\xB8\xADw",
      "\xED\x9F\xBF", "\xEE\x80\x80", "\xEF\xBF\xBFy", "\xF0\x90\x80\x80", "\xF0\x9F\x98\x80m",
      "\xF3\xBF\xBF\xBF", "\xF4\x8F\xBF\xBF", "\x7F", "\r\n", "\xCC\x81@"};
  const std::vector<std::string> faults = {"\x80", "\xBF", "\xC0\x80", "\xC1", "\xE0\x9F\x80",
                                           "\xE4\xB8", "\xED\xA0\x80", "\xF0\x8F\xBF\xBF",
                                           "\xF0\x9F\x98", "\xF4\x90\x80\x80", "\xF5", "\xFF",
                                           "\x1B",
                                           // A character cut short by a lead byte that is itself
                                           // out of range: the fault starts at the first.
                                           "\xE4\xB8\xC0\x80", "\xF0\x9F\x98\xF5",
                                           "\xC3\xE0\x80\x80"};
  std::mt19937 rng(5);
  std::string text;
  while (text.size() < 200) text += pieces[rng() % pieces.size()];
  const uint32_t targets = utf8::testing::runnableTargets();
  // Returns false at the first mismatch so that the callers stop instead of flooding the log with
  // related failures.
  const auto check = [&](const std::string& s, const char* what, size_t at) {
    const Bytes in = fromString(s);
    const Decoded want = reference(in);
    for (uint32_t bits = targets; bits != 0; bits &= bits - 1) {
      const uint32_t target = bits & (~bits + 1);
      const Decoded got = decodeWith(target, in);
      if (got != want) {
        ADD_FAILURE() << what << " " << at << ", target bit " << target << ", length "
                      << s.size();
        return false;
      }
    }
    return true;
  };
  // More shifts than the 32 bytes of the widest block, so the first non-ASCII byte meets the ASCII
  // scan at every offset within a vector.
  for (size_t shift = 0; shift < 34; ++shift) {
    const std::string base = std::string(shift, 'x') + text;
    // Runs from the empty string to the full text; cuts inside a character exercise the bytes left
    // for the next chunk.
    for (size_t cut = 0; cut <= base.size(); ++cut)
      if (!check(base.substr(0, cut), "cut at", cut)) return;
    // An insertion may land inside a character and split it, which adds faults beyond the inserted
    // one. The text has at least 200 bytes after the shift, so `pos` stays within the string.
    for (size_t pos = shift; pos < shift + 40; ++pos) {
      for (const std::string& f : faults) {
        std::string s = base;
        s.insert(pos, f);
        if (!check(s, "fault at", pos)) return;
      }
    }
  }
}

// 1000 + 2 + 100 bytes make 1101 code points. Indexes 999 and 1000 lie on either side of the
// handover from the widened ASCII prefix to the converted rest.
TEST(Utf8DecodeUntilEsc, LongAsciiRunWithLateNonAscii) {
  std::string s(1000, 'x');
  s += "\xC3\xA9";
  s += std::string(100, 'y');
  const Bytes in = fromString(s);
  const Decoded d = decodeWith(0, in);
  EXPECT_EQ(d, reference(in));
  // Fatal, because the indexing below needs that many elements.
  ASSERT_EQ(d.produced, 1101u);
  EXPECT_EQ(d.cps[999], uint32_t{'x'});
  EXPECT_EQ(d.cps[1000], 0xE9u);
}

TEST(Utf8Validate, ReportsTheFirstIllFormedPosition) {
  const Bytes ok = fromString("h\xC3\xA9llo \xF0\x9F\x98\x80");
  EXPECT_TRUE(utf8::validate(ok.data(), ok.size()).ok);
  const Bytes bad = fromString("abcdefghij\xED\xA0\x80z");
  const utf8::Result r = utf8::validate(bad.data(), bad.size());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error_position, 10u);
  // Validation has no next chunk, so a cut-off character is an error at its lead byte, position 2.
  const Bytes cut = fromString("ab\xE2\x82");
  EXPECT_EQ(utf8::validate(cut.data(), cut.size()).error_position, 2u);
}

TEST(Utf8Append, EncodesEveryLengthAndConvertsBack) {
  // Both sides of each change in length: 0x7F and 0x80, 0x7FF and 0x800, 0xFFFF and 0x10000.
  // `lengths` runs parallel to it.
  const uint32_t cps[] = {0x0, 0x41, 0x7F, 0x80, 0x7FF, 0x800, 0xFFFD, 0xFFFF, 0x10000, 0x1F600,
                          0x10FFFF};
  const size_t lengths[] = {1, 1, 1, 2, 2, 3, 3, 3, 4, 4, 4};
  for (size_t i = 0; i < std::size(cps); ++i) {
    std::string out;
    utf8::append(out, cps[i]);
    EXPECT_EQ(out.size(), lengths[i]) << std::hex << cps[i];
    // `convert` wants room for one code point per input byte, and the longest encoding has four.
    uint32_t back[4] = {};
    utf8::Result r =
        utf8::convert(reinterpret_cast<const uint8_t*>(out.data()), out.size(), back);
    EXPECT_TRUE(r.ok) << std::hex << cps[i];
    EXPECT_EQ(r.written, 1u);
    EXPECT_EQ(back[0], cps[i]);
  }
}

}  // namespace
}  // namespace corvath
