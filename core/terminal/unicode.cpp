/*
 * Turns the rules for grapheme cluster breaks into a lookup table at compile time and runs that
 * table over stored clusters. `step` decides a single pair of classes, handing the extending
 * classes to `joinState`, and packs the break flag and the next state into one byte.
 * `buildBreakTable` stores those bytes at the index that `graphemeBreak` reads. `continuesCluster`
 * then carries class and state from pair to pair in local variables, so nothing mutable is shared
 * between calls.
 */
#include "core/terminal/unicode.h"

#include <array>

namespace corvath::unicode {
namespace {

constexpr bool in(GraphemeClass c, std::initializer_list<GraphemeClass> set) {
  for (GraphemeClass s : set) {
    if (s == c) return true;
  }
  return false;
}

// The state after a pair that does not break, for the pairs that continue a cluster with an
// extending class (SpacingMark, ZWJ, ZWNJ, Extend, Linker); 0 for every other pair.
constexpr uint8_t joinState(GraphemeClass prev, uint8_t state, GraphemeClass next) {
  const bool zwj_or_extend = in(next, {gc_zwj, gc_extend});
  const bool extending = in(next, {gc_zwj, gc_zwnj, gc_extend, gc_indic_conjunct_linker});
  if (in(prev, {gc_extended_pictographic, gc_extended_pictographic_base})) return extending ? 2 : 0;
  if (prev == gc_indic_conjunct_special) return zwj_or_extend ? 1 : 0;
  if (prev == gc_indic_conjunct_linker) {
    // State 3 remembers two things at once: the emoji sequence is still open and a linker was just
    // seen. ZWNJ or a second linker drops the linker half and goes back to 2.
    if (state == 2 || state == 3) {
      if (zwj_or_extend) return 3;
      if (in(next, {gc_zwnj, gc_indic_conjunct_linker})) return 2;
      return 0;
    }
    return zwj_or_extend ? 1 : 0;
  }
  if (state == 1 && in(prev, {gc_zwj, gc_extend}) && zwj_or_extend) return 1;
  if (state == 2 && in(prev, {gc_zwnj, gc_emoji_modifier, gc_extend}) && extending) return 2;
  if (state == 3) {
    if (in(prev, {gc_zwnj, gc_emoji_modifier}) && extending) return 2;
    if (prev == gc_extend) {
      if (zwj_or_extend) return 3;
      if (in(next, {gc_zwnj, gc_indic_conjunct_linker})) return 2;
    }
    if (prev == gc_zwj && zwj_or_extend) return 1;
  }
  return 0;
}

constexpr uint8_t step(GraphemeClass prev, uint8_t state, GraphemeClass next) {
  constexpr auto join = [](uint8_t next_state) { return static_cast<uint8_t>(next_state << 1); };
  const bool emoji_seq = state == 2 || state == 3;
  if (in(next, {gc_spacing_mark, gc_zwj, gc_zwnj, gc_extend, gc_indic_conjunct_linker})) {
    return join(joinState(prev, state, next));
  }
  if (prev == gc_prepend) return join(0);
  if (prev == gc_l && in(next, {gc_l, gc_v, gc_lv, gc_lvt})) return join(0);
  if (in(prev, {gc_v, gc_lv}) && in(next, {gc_v, gc_t})) return join(0);
  if (in(prev, {gc_t, gc_lvt}) && next == gc_t) return join(0);
  // The first pair joins and moves to state 4, so a third indicator breaks with state 0, and a
  // fourth can pair with the third.
  if (prev == gc_regional_indicator && next == gc_regional_indicator && state != 4) return join(4);
  if (prev == gc_extended_pictographic_base && next == gc_emoji_modifier) return join(2);
  if (prev == gc_zwj && emoji_seq && in(next, {gc_extended_pictographic, gc_extended_pictographic_base})) {
    return join(0);
  }
  if (next == gc_indic_conjunct_consonant) {
    if (in(prev, {gc_indic_conjunct_linker, gc_indic_conjunct_special})) return join(0);
    if (in(prev, {gc_zwj, gc_extend}) && (state == 1 || state == 3)) return join(0);
  }
  if (in(prev, {gc_extended_pictographic, gc_extended_pictographic_base}) && emoji_seq &&
      in(next, {gc_extended_pictographic, gc_extended_pictographic_base, gc_emoji_modifier})) {
    // A break that still carries state 2, giving the byte 5; the other breaking pairs reset the
    // state to 0.
    return 1 | (2 << 1);
  }
  return 1;
}

constexpr std::array<uint8_t, grapheme_class_count * 256> buildBreakTable() {
  std::array<uint8_t, grapheme_class_count * 256> t{};
  for (unsigned prev = 0; prev < grapheme_class_count; prev++) {
    for (unsigned state = 0; state < 8; state++) {
      for (unsigned next = 0; next < grapheme_class_count; next++) {
        // The state field is three bits wide, but only 0 to 4 are in use; rows 5 to 7 hold a plain
        // break with state 0.
        t[prev * 8 + state + next * 256] = state <= 4 ? step(static_cast<GraphemeClass>(prev),
                                                             static_cast<uint8_t>(state),
                                                             static_cast<GraphemeClass>(next))
                                                      : 1;
      }
    }
  }
  return t;
}

}  // namespace

constinit const std::array<uint8_t, grapheme_class_count * 256> break_table = buildBreakTable();

bool continuesCluster(const uint32_t* cps, unsigned count, uint32_t next) {
  if (count == 0) return false;
  GraphemeClass prev = properties(cps[0]).graphemeClass();
  uint8_t state = 0;
  // The break flag of these inner steps is ignored: the code points must already form one cluster,
  // and only the state they leave behind matters.
  for (unsigned i = 1; i < count; i++) {
    GraphemeClass c = properties(cps[i]).graphemeClass();
    state = graphemeBreak(prev, state, c).state;
    prev = c;
  }
  return !graphemeBreak(prev, state, properties(next).graphemeClass()).breaks;
}

}  // namespace corvath::unicode
