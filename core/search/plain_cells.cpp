// The plain-text inner loop compiled once per vector target.

#include "core/search/plain_cells.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <optional>
#include <span>

#include "core/support/utf8.h"
#include "core/support/vector_target.h"

#undef HWY_TARGET_INCLUDE
// foreach_target.h includes this path again for each extra target, so it must keep naming this
// very file; the part under HWY_ONCE is still compiled a single time.
#define HWY_TARGET_INCLUDE "core/search/plain_cells.cpp"
// The targets built: AVX2 and SSE4 where the processor has them, and the compiler's baseline.
#if defined(__x86_64__) || defined(__i386__)
#define HWY_TARGETS (HWY_AVX2 | HWY_SSE4 | HWY_STATIC_TARGET)
#endif
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

// Until HWY_AFTER_NAMESPACE, functions are compiled with the instruction set of the current
// target, so vector code has to stay between the two.
HWY_BEFORE_NAMESPACE();
namespace corvath::search {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR
// A coordinate as the 8 bytes of a CellCoordinate: the column, two zero bytes, the row.
HWY_INLINE uint64_t coordinateWord(uint32_t x, uint32_t y) { return x | uint64_t{y} << 32; }
// Stores n whole entries whatever the cell's byte count; the vector path passes 4 each time, so
// `at` needs room beyond the entries that count.
HWY_INLINE void putCoordinates(CellCoordinate* at, uint64_t word, size_t n) {
  for (size_t i = 0; i < n; ++i) std::memcpy(at + i, &word, sizeof word);
}
#endif

// Each pass takes the leading run of plain cells in one vector step, then tries the cell that
// ended the run as a short grapheme. The loop ends at the first cell neither can take, and x and
// the byte count then agree on whole cells.
PlainCells WritePlainCells(const Cell* cells, uint32_t x, uint32_t end, uint32_t lowest,
                           char* out, size_t room, CellCoordinate* coords, uint32_t y,
                           GraphemeIndex* graphemes) {
  size_t written = 0;
#if HWY_TARGET != HWY_SCALAR
  // coordinateWord puts the row in the upper 32 bits, which land at offset 4 in little-endian
  // memory; another layout would scramble the copied coordinates.
  static_assert(sizeof(CellCoordinate) == 8 && offsetof(CellCoordinate, row) == 4);
  // A step takes the cells of two vectors of 64-bit words: their low halves (tag and code point)
  // and high halves (width) each narrowed to one vector of 32-bit lanes.
  const hn::ScalableTag<int32_t> d;
  const hn::RebindToUnsigned<decltype(d)> du;
  const hn::Repartition<uint64_t, decltype(d)> d64;
  const hn::Rebind<uint32_t, decltype(d64)> dhalf;
  const hn::Rebind<uint8_t, decltype(du)> d8;
  const hn::ScalableTag<uint64_t> dc;  // coordinates
  // An upper bound for sizing the arrays; the lanes really used are counted next, 8 with AVX2 and
  // 4 with SSE4.
  constexpr size_t kMaxLanes = HWY_MAX_BYTES / sizeof(int32_t);
  const size_t lanes = hn::Lanes(d);
  const size_t half = hn::Lanes(d64);
  const auto zero = hn::Zero(d);
  const auto iota_c = hn::Iota(dc, 0);
  // The comparison is strictly greater, so the bound is one less: with `lowest` 0x21, a space
  // (0x20) ends the run.
  const auto below_lowest = hn::Set(d, static_cast<int32_t>(lowest) - 1);
  const auto cp_mask = hn::Set(d, 0x1FFFFF);
  const auto tag_mask = hn::Set(d, 3);
  const auto spacer_bit = hn::Set(d, 1 << (43 - 32));  // spacer_tail and spacer_head
  const auto six_bits = hn::Set(d, 0x3F);
  const auto below_80 = hn::Set(d, 0x7F), below_800 = hn::Set(d, 0x7FF);
  const auto below_10000 = hn::Set(d, 0xFFFF);
  // The room check comes before a step, not after, so the last step may run past `room` into the
  // slack.
  while (x < end && written <= room) {
    if (x + lanes <= end) {
      const auto* words64 = reinterpret_cast<const uint64_t*>(cells + x);
      const auto a = hn::LoadU(d64, words64);
      const auto b = hn::LoadU(d64, words64 + half);
      const auto lo = hn::BitCast(
          d, hn::Combine(du, hn::TruncateTo(dhalf, b), hn::TruncateTo(dhalf, a)));
      const auto hi = hn::BitCast(
          d, hn::Combine(du, hn::TruncateTo(dhalf, hn::ShiftRight<32>(b)),
                         hn::TruncateTo(dhalf, hn::ShiftRight<32>(a))));
      // The signed shift can copy the sign into the top bits; the 21-bit mask removes that along
      // with the fields above the code point.
      const auto cp = hn::And(hn::ShiftRight<2>(lo), cp_mask);
      const auto spacer = hn::Ne(hn::And(hi, spacer_bit), zero);
      // Spacers are accepted apart from the `lowest` test, since they write no bytes and their
      // code point doesn't matter.
      const auto text = hn::And(hn::Eq(hn::And(lo, tag_mask), zero),
                                hn::Or(hn::Gt(cp, below_lowest), spacer));
      // Gives -1 when every lane qualifies. With "ab" followed by a blank cell below `lowest`, k
      // is 2 and only those two cells are taken.
      const intptr_t first_other = hn::FindFirstTrue(d, hn::Not(text));
      const size_t k = first_other < 0 ? lanes : static_cast<size_t>(first_other);
      const auto ge80 = hn::Gt(cp, below_80);
      // Spacers must be excluded here, because this path writes exactly one byte for each lane.
      if (k == lanes && hn::AllFalse(d, hn::Or(ge80, spacer))) {
        // All ASCII: the code points are the bytes.
        hn::StoreU(hn::TruncateTo(d8, hn::BitCast(du, cp)), d8,
                   reinterpret_cast<uint8_t*>(out + written));
        if (coords != nullptr) {
          HWY_ALIGN uint64_t words[2 * kMaxLanes];
          // Adding to the word advances only the column in its low half: x 5, y 2 gives (5, 2),
          // (6, 2) and so on.
          const auto first = hn::Add(hn::Set(dc, coordinateWord(x, y)), iota_c);
          for (size_t i = 0; i < lanes; i += hn::Lanes(dc))
            hn::Store(hn::Add(first, hn::Set(dc, i)), dc, words + i);
          std::memcpy(coords + written, words, lanes * sizeof(uint64_t));
        }
        written += lanes;
        x += static_cast<uint32_t>(lanes);
        continue;
      }
      if (k != 0) {
        // Replacement happens before lengths are worked out, so 0x110000 counts as the three bytes
        // of U+FFFD, not four.
        const auto bad =
            hn::Or(hn::And(hn::Gt(cp, hn::Set(d, 0xD7FF)), hn::Lt(cp, hn::Set(d, 0xE000))),
                   hn::Gt(cp, hn::Set(d, 0x10FFFF)));
        const auto c = hn::IfThenElse(bad, hn::Set(d, 0xFFFD), cp);
        const auto c6 = hn::And(hn::ShiftRight<6>(c), six_bits);
        const auto c0 = hn::And(c, six_bits);
        // The lead byte sits lowest so that it comes first in memory: U+00E9 gives 0xA9C3, stored
        // as C3 A9. All widths are computed for every lane and the right one is picked below.
        const auto w2 =
            hn::Or(hn::Set(d, 0x80C0), hn::Or(hn::ShiftRight<6>(c), hn::ShiftLeft<8>(c0)));
        const auto w3 = hn::Or(hn::Or(hn::Set(d, 0x8080E0), hn::ShiftRight<12>(c)),
                               hn::Or(hn::ShiftLeft<8>(c6), hn::ShiftLeft<16>(c0)));
        const auto w4 = hn::Or(
            hn::Or(hn::Set(d, static_cast<int32_t>(0x808080F0u)), hn::ShiftRight<18>(c)),
            hn::Or(hn::ShiftLeft<8>(hn::And(hn::ShiftRight<12>(c), six_bits)),
                   hn::Or(hn::ShiftLeft<16>(c6), hn::ShiftLeft<24>(c0))));
        const auto ge800 = hn::Gt(c, below_800);
        const auto ge10000 = hn::Gt(c, below_10000);
        const auto ge80c = hn::Gt(c, below_80);
        const auto word =
            hn::IfThenElse(ge10000, w4, hn::IfThenElse(ge800, w3, hn::IfThenElse(ge80c, w2, c)));
        // 1 plus one per threshold passed (a true mask is -1); nothing for spacers.
        auto len = hn::Sub(hn::Sub(hn::Sub(hn::Set(d, 1), hn::VecFromMask(d, ge80c)),
                                   hn::VecFromMask(d, ge800)),
                           hn::VecFromMask(d, ge10000));
        // A spacer's word is still stored, but with length 0 the next cell overwrites it.
        len = hn::IfThenZeroElse(spacer, len);
        HWY_ALIGN int32_t words[kMaxLanes];
        HWY_ALIGN int32_t lens[kMaxLanes];
        hn::Store(word, d, words);
        hn::Store(len, d, lens);
        // Four bytes are stored per cell but `written` moves by the true length, so cells must go
        // in order: "q" then U+00E9 stores at 0 and 1 and ends at 3.
        for (size_t i = 0; i < k; ++i) {
          std::memcpy(out + written, &words[i], 4);
          if (coords != nullptr)
            putCoordinates(coords + written, coordinateWord(x + static_cast<uint32_t>(i), y), 4);
          written += static_cast<size_t>(lens[i]);
        }
        x += static_cast<uint32_t>(k);
        if (k == lanes) continue;
        // Without this check a grapheme could add up to 16 bytes to a step that has already used
        // the slack.
        if (written > room) break;
      }
    }
    // A grapheme cell of a few code points is written here too, so that text with combining
    // marks stays in this loop; anything else (and the last cells short of a step) is the
    // caller's.
    const uint64_t raw = cells[x].raw;
    const auto cp = static_cast<uint32_t>(raw >> 2) & 0x1FFFFF;
    // The cell at x is still below `end` here: either a step stopped short of its last lane, or
    // too few cells remained for one.
    if ((raw & 3) != 1 || cp == 0 || graphemes == nullptr) break;
    // A failed lookup counts as no extra code points, so the base is written alone.
    const std::optional<std::span<const uint32_t>> extra = graphemes->lookup(cells[x]);
    const size_t n = extra ? extra->size() : 0;
    if (n > 3) break;
    const size_t before = written;
    written += utf8::storeWord(out + written, cp);
    for (size_t i = 0; i < n; ++i) written += utf8::storeWord(out + written, (*extra)[i]);
    if (coords != nullptr) putCoordinates(coords + before, coordinateWord(x, y), written - before);
    ++x;
  }
#else
  (void)cells;
  (void)end;
  (void)lowest;
  (void)out;
  (void)room;
  (void)coords;
  (void)y;
  (void)graphemes;
#endif
  // On the scalar target x comes back unchanged with 0 bytes, and the caller handles the whole
  // stretch.
  return PlainCells{x, static_cast<uint32_t>(written)};
}

}  // namespace HWY_NAMESPACE
}  // namespace corvath::search
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace corvath::search {

namespace {

using WriteFn = plain_cells::testing::Implementation;

// Targets that weren't built have no case and fall to the baseline.
WriteFn implementation(uint32_t target) {
  switch (target) {
#if HWY_TARGETS & HWY_AVX2
    case vector_target::avx2:
      return &N_AVX2::WritePlainCells;
#endif
#if HWY_TARGETS & HWY_SSE4
    case vector_target::sse4:
      return &N_SSE4::WritePlainCells;
#endif
    default:
      return &HWY_STATIC_DISPATCH(WritePlainCells);
  }
}

PlainCells writeFirst(const Cell* cells, uint32_t x, uint32_t end, uint32_t lowest, char* out,
                      size_t room, CellCoordinate* coords, uint32_t y, GraphemeIndex* graphemes);

// The implementation for this processor, looked up at the first call. Racing first calls store
// the same pointer.
std::atomic<WriteFn> g_write{&writeFirst};

PlainCells writeFirst(const Cell* cells, uint32_t x, uint32_t end, uint32_t lowest, char* out,
                      size_t room, CellCoordinate* coords, uint32_t y, GraphemeIndex* graphemes) {
  const WriteFn fn = implementation(vector_target::best(vector_target::runnable()));
  // Relaxed order is enough, as the pointer publishes no other data; a thread that still sees
  // writeFirst repeats the lookup.
  g_write.store(fn, std::memory_order_relaxed);
  return fn(cells, x, end, lowest, out, room, coords, y, graphemes);
}

}  // namespace

PlainCells writePlainCells(const Cell* cells, uint32_t x, uint32_t end, uint32_t lowest,
                           char* out, size_t room, CellCoordinate* coords, uint32_t y,
                           GraphemeIndex* graphemes) noexcept {
  return g_write.load(std::memory_order_relaxed)(cells, x, end, lowest, out, room, coords, y,
                                                 graphemes);
}

std::vector<plain_cells::testing::Implementation> plain_cells::testing::implementations() {
  std::vector<Implementation> out;
  // Clears the lowest set bit each round, so a mask of 0b110 yields two entries.
  for (uint32_t targets = vector_target::runnable(); targets != 0; targets &= targets - 1)
    out.push_back(implementation(vector_target::best(targets)));
  return out;
}

}  // namespace corvath::search
#endif  // HWY_ONCE
