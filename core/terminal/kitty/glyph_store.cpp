/*
 * Keeps glyphs in one vector in registration order and finds them through a separate table of
 * hashed positions. Every change has to keep the two in step: put appends and fills one slot,
 * while remove shifts positions and so rebuilds the table. Memory is reserved before anything is
 * altered, so a failed put changes nothing.
 */
#include "core/terminal/kitty/glyph_store.h"

#include <algorithm>
#include <new>

namespace corvath {
namespace {

// The multiplication spreads a code point into the high bits, and the shift folds them down to
// where the mask picks. The mask must be a power of two less one.
size_t slotOf(uint32_t cp, size_t mask) {
  uint64_t v = uint64_t{cp} * 0x9E3779B97F4A7C15ull;
  v ^= v >> 32;
  return static_cast<size_t>(v) & mask;
}

// Index slots for `count` entries: a power of two at least twice the count.
size_t slotsFor(size_t count) {
  // For example, 8 entries get 16 slots and 9 get 32.
  size_t n = 16;
  while (n < count * 2) n *= 2;
  return n;
}

}  // namespace

size_t RegisteredGlyph::cost() const {
  return sizeof(RegisteredGlyph) + 2 * sizeof(uint32_t) + outline.byteSize();
}

uint32_t GlyphStore::find(uint32_t cp) const {
  if (index_.empty()) return kNone;
  const size_t mask = index_.size() - 1;
  // Ends because the table is at most half full, so a probe meets an empty slot.
  for (size_t s = slotOf(cp, mask);; s = (s + 1) & mask) {
    const uint32_t v = index_[s];
    if (v == 0) return kNone;
    if (entries_[v - 1].codepoint == cp) return v - 1;
  }
}

const RegisteredGlyph* GlyphStore::get(uint32_t cp) const {
  const uint32_t i = find(cp);
  return i == kNone ? nullptr : &entries_[i];
}

void GlyphStore::rebuildIndex() {
  std::fill(index_.begin(), index_.end(), 0);
  if (index_.empty()) return;
  const size_t mask = index_.size() - 1;
  for (size_t i = 0; i < entries_.size(); ++i) {
    size_t s = slotOf(entries_[i].codepoint, mask);
    while (index_[s] != 0) s = (s + 1) & mask;
    index_[s] = static_cast<uint32_t>(i + 1);
  }
}

bool GlyphStore::growFor(size_t count) {
  try {
    if (entries_.capacity() < count) entries_.reserve(std::max(count, entries_.capacity() * 2));
    const size_t slots = slotsFor(count);
    if (index_.size() < slots) {
      // Allocated apart and swapped in, so a throw leaves the old index usable.
      std::vector<uint32_t>(slots).swap(index_);
      rebuildIndex();
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

GlyphError GlyphStore::put(RegisteredGlyph&& glyph) {
  const uint32_t old = find(glyph.codepoint);
  const size_t old_cost = old == kNone ? 0 : entries_[old].cost();
  const size_t new_cost = glyph.cost();
  if (bytes_ - old_cost + new_cost > byte_limit_) return GlyphError::OutOfMemory;
  // Room for one more glyph first (within the limit and in memory); without it only a
  // replacement can go on, into the place its old glyph frees.
  const bool grown = bytes_ + new_cost <= byte_limit_ && growFor(entries_.size() + 1);
  if (!grown && old == kNone) return GlyphError::OutOfMemory;
  if (old != kNone) remove(glyph.codepoint);
  entries_.push_back(std::move(glyph));
  bytes_ += new_cost;
  const size_t mask = index_.size() - 1;
  size_t s = slotOf(entries_.back().codepoint, mask);
  while (index_[s] != 0) s = (s + 1) & mask;
  index_[s] = static_cast<uint32_t>(entries_.size());
  return GlyphError::none;
}

void GlyphStore::remove(uint32_t cp) {
  const uint32_t i = find(cp);
  if (i == kNone) return;
  bytes_ -= entries_[i].cost();
  // Erasing moves later entries down by one, which makes their stored positions wrong.
  entries_.erase(entries_.begin() + i);
  rebuildIndex();
}

void GlyphStore::deinit() {
  std::vector<RegisteredGlyph>().swap(entries_);
  std::vector<uint32_t>().swap(index_);
  bytes_ = 0;
}

}  // namespace corvath
