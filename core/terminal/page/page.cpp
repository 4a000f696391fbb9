/*
 * Lays a terminal page out inside one memory block and keeps cells in step with the tables they
 * refer to. A capacity passes through layout, which sizes the managed area, and init turns those
 * sizes into descriptors holding block offsets. The grapheme and hyperlink maps are keyed by a
 * cell's own byte offset, so copying a cell's bits alone does not carry its extra data. Clearing,
 * cloning and moving therefore release, re-create or re-key entries along with the cell words. Row
 * flags act as hints that let these methods skip tables a row does not use, so a flag must be set
 * whenever a cell gains such data.
 */
#include "core/terminal/page/page.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

namespace corvath {

namespace {

// Works for any non-zero a, not just powers of two: alignUp(13, 8) is 20 / 8 * 8 = 16, and a value
// already aligned is unchanged.
size_t alignUp(size_t v, size_t a) { return (v + a - 1) / a * a; }
size_t nextPow2(size_t n) { return n <= 1 ? 1 : std::bit_ceil(n); }
size_t ceilDiv(size_t a, size_t b) { return (a + b - 1) / b; }

// The load factor 13/16 of the interning sets.
size_t setItems(size_t buckets) { return buckets * 13 / 16; }

}  // namespace

const char* errorName(PageError e) {
  switch (e) {
    case PageError::none: return "None";
    case PageError::OutOfMemory: return "OutOfMemory";
    case PageError::OutOfSpace: return "OutOfSpace";
    case PageError::GraphemeAllocOutOfMemory: return "GraphemeAllocOutOfMemory";
    case PageError::GraphemeMapOutOfMemory: return "GraphemeMapOutOfMemory";
    case PageError::StringAllocOutOfMemory: return "StringAllocOutOfMemory";
    case PageError::HyperlinkMapOutOfMemory: return "HyperlinkMapOutOfMemory";
    case PageError::HyperlinkSetOutOfMemory: return "HyperlinkSetOutOfMemory";
    case PageError::HyperlinkSetNeedsRehash: return "HyperlinkSetNeedsRehash";
    case PageError::StyleSetOutOfMemory: return "StyleSetOutOfMemory";
    case PageError::StyleSetNeedsRehash: return "StyleSetNeedsRehash";
    case PageError::StringsOutOfMemory: return "StringsOutOfMemory";
    case PageError::SetOutOfMemory: return "SetOutOfMemory";
    case PageError::SetNeedsRehash: return "SetNeedsRehash";
  }
  // The switch has no default case, so only a value outside the enumerators gets here.
  return "Unexpected";
}

// Scans cells in groups of eight by ORing their words, then handles the remaining cells singly: 20
// cells make two groups and four single checks.
bool cellsHaveText(const Cell* cells, size_t count) {
  // The 21 code point bits at their place in the cell word, just above the two tag bits.
  constexpr uint64_t cp_bits = uint64_t{0x1FFFFF} << 2;
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t any = 0;
    for (size_t k = 0; k < 8; ++k) any |= cells[i + k].raw;
    // No cell of the group has a code point bit set, so none can have text, whatever the tags are.
    if ((any & cp_bits) == 0) continue;
    // With tag bit 1 clear in all eight cells, the bits found must belong to a code point. If it
    // is set somewhere, they may come from a background colour cell, so each cell is checked by
    // itself.
    if ((any & 2) == 0) return true;
    for (size_t k = 0; k < 8; ++k)
      if (cells[i + k].hasText()) return true;
  }
  for (; i < count; ++i)
    if (cells[i].hasText()) return true;
  return false;
}

// Places the six stores one after another, rounding each start up to the alignment its contents
// need. The result does not depend on rows or cols, which adjust relies on. Capacity::standard()
// gives a total of 25708 bytes.
Page::Layout Page::layout(const Capacity& c) {
  Layout l;
  size_t off = 0;

  auto& ss = l.style_set;
  ss.start = off;
  if (c.styles != 0) {
    ss.buckets = nextPow2(c.styles);
    // Fewer items than buckets are provided, so the usable count can be below the number asked
    // for: 128 styles give 128 buckets and 128 * 13 / 16 = 104 items.
    ss.items = setItems(ss.buckets);
    ss.items_start = alignUp(ss.buckets * 2, 16);
    ss.size = ss.items_start + ss.items * 32;
    // Buckets are a power of two, so this mask reduces a hash to a bucket. Even the largest count,
    // 65536 buckets, gives 65535 and fits 16 bits.
    ss.mask = static_cast<uint16_t>(ss.buckets - 1);
  }
  off = alignUp(ss.start + ss.size, 8);

  auto& ga = l.grapheme_alloc;
  ga.start = off;
  // Rounded to whole 64-bit bitmap words: one requested byte already yields 64 chunks, while zero
  // bytes yield none.
  ga.chunks = alignUp(ceilDiv(c.grapheme_bytes, 16), 64);
  ga.words = ga.chunks / 64;
  ga.chunks_start = ga.chunks / 8;
  ga.size = ga.chunks / 8 + ga.chunks * 16;
  // No rounding is needed: chunks is a multiple of 64, so both the bitmap and the chunk area are
  // multiples of 8 bytes.
  off = ga.start + ga.size;

  auto& gm = l.grapheme_map;
  gm.start = off;
  // A map without capacity still takes up a few bytes, so its descriptor offsets stay inside the
  // block.
  if (c.grapheme_bytes == 0) {
    gm.size = 8;
    gm.metadata = 4;
    gm.keys = 4;
    gm.values = 8;
  } else {
    // One map bucket per 16-byte chunk, rounded up to a power of two: 8192 bytes give 512 buckets.
    gm.capacity = nextPow2(ceilDiv(c.grapheme_bytes, 16));
    gm.metadata = 4;
    gm.keys = alignUp(4 + gm.capacity, 4);
    gm.values = alignUp(gm.keys + 4 * gm.capacity, 8);
    gm.size = gm.values + 16 * gm.capacity;
  }
  off = alignUp(gm.start + gm.size, 8);

  auto& sa = l.string_alloc;
  sa.start = off;
  sa.chunks = alignUp(ceilDiv(c.string_bytes, 32), 64);
  sa.words = sa.chunks / 64;
  sa.chunks_start = sa.chunks / 8;
  sa.size = sa.chunks / 8 + sa.chunks * 32;
  off = alignUp(sa.start + sa.size, 8);

  auto& hs = l.hyperlink_set;
  hs.start = off;
  // Less than one entry's 48 bytes leaves the set with no buckets at all. Otherwise the division
  // rounds down, and 192 bytes give 4 buckets and 4 * 13 / 16 = 3 items.
  if (c.hyperlink_bytes >= 48) {
    hs.buckets = nextPow2(c.hyperlink_bytes / 48);
    hs.items = setItems(hs.buckets);
    hs.items_start = alignUp(hs.buckets * 2, 8);
    hs.size = hs.items_start + hs.items * 48;
    hs.mask = static_cast<uint16_t>(hs.buckets - 1);
  }
  off = alignUp(hs.start + hs.size, 4);

  auto& hm = l.hyperlink_map;
  hm.start = off;
  if (c.hyperlink_cells == 0) {
    hm.size = 4;
    hm.metadata = 4;
    hm.keys = 4;
    hm.values = 4;
  } else {
    // Sized so that the requested cells fill at most 80% of the map: 64 cells need 80 buckets,
    // which becomes 128.
    hm.capacity = nextPow2(ceilDiv(size_t{c.hyperlink_cells} * 100, 80));
    hm.metadata = 4;
    hm.keys = alignUp(4 + hm.capacity, 4);
    hm.values = hm.keys + 4 * hm.capacity;
    hm.size = alignUp(hm.values + 2 * hm.capacity, 4);
  }
  l.total = hm.start + hm.size;
  return l;
}

// For the standard capacity the cells end at 1792 + 369800 = 371592, which rounds to 371600.
// Adding 25708 gives 397308, and the next multiple of 16384 is 409600, equal to
// standard_page_size.
size_t Page::blockSize(const Capacity& c) {
  size_t cells_end = cellsStart(c.rows) + size_t{c.rows} * c.cols * 8;
  return alignUp(alignUp(cells_end, 16) + layout(c).total, 16384);
}

std::optional<Page::Capacity> Page::Capacity::adjust(const Capacity& c,
                                                     std::optional<uint16_t> new_cols) {
  if (!new_cols) return c;
  size_t size = blockSize(c);
  Capacity out = c;
  out.cols = *new_cols;
  // The managed area stays the same size while columns and rows change, so it can be subtracted
  // once.
  size_t total = layout(out).total;
  if (size <= total) return std::nullopt;
  size_t avail = size - total;
  size_t row_cost = size_t{*new_cols} * 8 + 8;
  if (row_cost > avail) return std::nullopt;
  // The division ignores alignment padding, so it is only an upper bound, and the loop steps down
  // until the real block size fits. The standard capacity at 80 columns has 383892 bytes left at
  // 648 per row, which gives 592 rows, and these fit at once. The cap keeps the count within 16
  // bits.
  for (size_t rows = std::min<size_t>(avail / row_cost, 65535); rows > 0; --rows) {
    out.rows = static_cast<uint16_t>(rows);
    if (blockSize(out) <= size) return out;
  }
  return std::nullopt;
}

// Writes only the row words into the block. The descriptors live in the returned record, and the
// stores themselves start from the block's zeroed bytes.
Page Page::init(uint8_t* memory, size_t memory_len, const Capacity& cap, uint16_t rows) {
  Page p;
  p.memory = memory;
  p.memory_len = memory_len;
  p.cols = cap.cols;
  p.rows = rows;
  p.capacity = cap;
  p.rows_offset = 0;
  size_t cells_start = cellsStart(cap.rows);
  p.cells_offset = static_cast<uint32_t>(cells_start);
  Row* row_words = reinterpret_cast<Row*>(memory);
  // Covers the full capacity, not just the rows in use, so the spare rows already point at their
  // cells. The offset fills the low 32 bits of the row word and leaves the flags clear.
  for (size_t y = 0; y < cap.rows; ++y)
    row_words[y].raw = cells_start + y * size_t{cap.cols} * 8;

  // Must round exactly as blockSize does, or the stores could run past the end of the block.
  size_t managed = alignUp(cells_start + size_t{cap.rows} * cap.cols * 8, 16);
  Layout l = layout(cap);
  auto u32 = [](size_t v) { return static_cast<uint32_t>(v); };

  p.styles.capacity = l.style_set.items;
  p.styles.buckets = l.style_set.buckets;
  p.styles.mask = l.style_set.mask;
  p.styles.table_offset = u32(managed + l.style_set.start);
  p.styles.items_offset = u32(managed + l.style_set.start + l.style_set.items_start);

  p.grapheme_alloc.bitmap_offset = u32(managed + l.grapheme_alloc.start);
  p.grapheme_alloc.chunks_offset = u32(managed + l.grapheme_alloc.start + l.grapheme_alloc.chunks_start);
  p.grapheme_alloc.bitmap_count = l.grapheme_alloc.words;

  p.grapheme_map.metadata_offset = u32(managed + l.grapheme_map.start + l.grapheme_map.metadata);
  p.grapheme_map.keys_offset = u32(managed + l.grapheme_map.start + l.grapheme_map.keys);
  p.grapheme_map.values_offset = u32(managed + l.grapheme_map.start + l.grapheme_map.values);
  p.grapheme_map.capacity = u32(l.grapheme_map.capacity);

  p.string_alloc.bitmap_offset = u32(managed + l.string_alloc.start);
  p.string_alloc.chunks_offset = u32(managed + l.string_alloc.start + l.string_alloc.chunks_start);
  p.string_alloc.bitmap_count = l.string_alloc.words;

  p.hyperlink_set.capacity = l.hyperlink_set.items;
  p.hyperlink_set.buckets = l.hyperlink_set.buckets;
  p.hyperlink_set.mask = l.hyperlink_set.mask;
  p.hyperlink_set.table_offset = u32(managed + l.hyperlink_set.start);
  p.hyperlink_set.items_offset =
      u32(managed + l.hyperlink_set.start + l.hyperlink_set.items_start);

  p.hyperlink_map.metadata_offset = u32(managed + l.hyperlink_map.start + l.hyperlink_map.metadata);
  p.hyperlink_map.keys_offset = u32(managed + l.hyperlink_map.start + l.hyperlink_map.keys);
  p.hyperlink_map.values_offset = u32(managed + l.hyperlink_map.start + l.hyperlink_map.values);
  p.hyperlink_map.capacity = u32(l.hyperlink_map.capacity);
  return p;
}

// The cell must be the one inside this block, not a copy, because its address gives the map key.
// The span covers only the code points after the first and points into the block, so it holds only
// while the entry exists.
std::optional<std::span<const uint32_t>> Page::lookupGrapheme(const Cell& c) const {
  const GraphemeValue* v = grapheme_map.lookup(memory, offsetOf(&c));
  if (v == nullptr) return std::nullopt;
  return std::span<const uint32_t>(reinterpret_cast<const uint32_t*>(memory + v->offset), v->len);
}

PageError Page::setGraphemes(Row& r, Cell& c, std::span<const uint32_t> cps) {
  if (cps.empty()) return PageError::none;
  // Code points beyond the limit of 64 are dropped without an error.
  size_t n = std::min(cps.size(), max_grapheme_extra);
  auto off = grapheme_alloc.alloc(memory, n * 4);
  if (!off) return PageError::GraphemeAllocOutOfMemory;
  // Checked before anything is written to the cell, so a full map only costs giving the chunks
  // back and leaves cell and row unchanged.
  if (grapheme_map.count(memory) >= grapheme_map.capacity) {
    grapheme_alloc.free(memory, *off, n * 4);
    return PageError::GraphemeMapOutOfMemory;
  }
  std::memcpy(memory + *off, cps.data(), n * 4);
  grapheme_map.insert(memory, offsetOf(&c), GraphemeValue{n, *off, 0});
  c.setTag(Cell::Tag::codepoint_grapheme);
  r.setGrapheme(true);
  return PageError::none;
}

// Takes no new reference; a caller that stores the id elsewhere must add one.
std::optional<uint16_t> Page::lookupHyperlink(const Cell& c) const {
  const uint16_t* v = hyperlink_map.lookup(memory, offsetOf(&c));
  if (v == nullptr) return std::nullopt;
  return *v;
}

PageError Page::setHyperlink(Row& r, Cell& c, uint16_t id) {
  auto slot = hyperlink_map.getOrPut(memory, offsetOf(&c));
  if (!slot) return PageError::HyperlinkMapOutOfMemory;
  uint16_t& value = hyperlink_map.values(memory)[slot->bucket];
  // The cell's old reference is given up here. If the old id equals the new one, the reference
  // brought by the caller replaces it and the count comes out right.
  if (slot->found) hyperlink_set.release(memory, value);
  value = id;
  c.setHyperlink(true);
  r.setHyperlink(true);
  return PageError::none;
}

std::optional<uint32_t> Page::allocString(const void* bytes, size_t len) {
  auto off = string_alloc.alloc(memory, len);
  if (!off) return std::nullopt;
  std::memcpy(memory + *off, bytes, len);
  return off;
}

// Copies the strings first, since the set entry holds only their offsets and lengths. Each failure
// frees what was copied before it, so an error leaves no strings behind.
Page::InsertResult Page::insertHyperlink(const Hyperlink& link) {
  HyperlinkEntry e;
  auto uri = allocString(link.uri.data(), link.uri.size());
  if (!uri) return {0, PageError::StringsOutOfMemory};
  e.uri_len = link.uri.size();
  e.uri_offset = *uri;
  if (link.implicit) {
    e.implicit = 1;
    e.id_len_or_number = link.implicit_id;
  } else {
    auto id = allocString(link.explicit_id.data(), link.explicit_id.size());
    if (!id) {
      string_alloc.free(memory, *uri, link.uri.size());
      return {0, PageError::StringsOutOfMemory};
    }
    e.id_len_or_number = link.explicit_id.size();
    e.id_offset = *id;
  }
  auto r = hyperlink_set.add(memory, e, ctx());
  if (r.error) {
    HyperlinkEntry::free(e, *this);
    return {0, *r.error == SetError::OutOfMemory ? PageError::SetOutOfMemory
                                                  : PageError::SetNeedsRehash};
  }
  return {r.id, PageError::none};
}

// The style ids stay in the cells after their references are released. The caller must overwrite
// or zero the run before it is cleared again, or the same references would be released twice.
void Page::clearManagedMemory(Row& r, Cell* run, size_t count, bool whole_row) {
  Cell* row_cells = cells(r);
  if (r.grapheme()) {
    for (size_t i = 0; i < count; ++i) {
      Cell& c = run[i];
      if (c.tag() != Cell::Tag::codepoint_grapheme) continue;
      auto b = grapheme_map.find(memory, offsetOf(&c));
      if (b) {
        const GraphemeValue& v = grapheme_map.values(memory)[*b];
        // The length must be read before removeAt drops the entry, and the byte count must match
        // the one passed to alloc in setGraphemes.
        grapheme_alloc.free(memory, v.offset, v.len * 4);
        grapheme_map.removeAt(memory, *b);
      }
      c.setTag(Cell::Tag::codepoint);
    }
    bool keep = false;
    // The run's own tags were reset above, so this scan finds only clusters elsewhere in the row.
    // A whole-row clear has none left to find.
    if (!whole_row && cols != 0)
      for (size_t x = 0; x < cols && !keep; ++x)
        keep = row_cells[x].tag() == Cell::Tag::codepoint_grapheme;
    r.setGrapheme(keep);
  }
  if (r.hyperlink()) {
    for (size_t i = 0; i < count; ++i) {
      Cell& c = run[i];
      if (!c.hyperlink()) continue;
      auto b = hyperlink_map.find(memory, offsetOf(&c));
      if (b) {
        hyperlink_set.release(memory, hyperlink_map.values(memory)[*b]);
        hyperlink_map.removeAt(memory, *b);
      }
      c.setHyperlink(false);
    }
    bool keep = false;
    if (!whole_row && cols != 0)
      for (size_t x = 0; x < cols && !keep; ++x) keep = row_cells[x].hyperlink();
    r.setHyperlink(keep);
  }
  if (r.styled()) {
    bool run_styled = false;
    size_t i = 0;
    // Releases neighbouring equal ids with one call. For ids 5, 5, 5, 0, 0, 7 it releases three
    // references of 5, skips the zeros, which mean no style, and releases one of 7.
    while (i < count) {
      uint16_t id = run[i].styleId();
      size_t j = i + 1;
      // Stretches of one id are found a group of eight at a time where possible.
      while (j + 8 <= count) {
        uint64_t diff = 0;
        // XOR leaves a bit set wherever a cell differs from the first one, and the mask drops
        // differences outside the style id.
        for (size_t k = 0; k < 8; ++k) diff |= (run[j + k].raw ^ run[i].raw) & Cell::style_mask;
        if (diff != 0) break;
        j += 8;
      }
      while (j < count && run[j].styleId() == id) ++j;
      if (id != 0) {
        run_styled = true;
        styles.release(memory, id, static_cast<uint16_t>(j - i));
      }
      i = j;
    }
    if (whole_row) {
      r.setStyled(false);
    } else if (!run_styled) {
      bool any = false;
      for (size_t x = 0; x < cols && !any; ++x) any = row_cells[x].styleId() != 0;
      r.setStyled(any);
    }
  }
}

// Takes one reference in this page's set, by reuse or by adding an entry, and then hands it to the
// cell through setHyperlink.
PageError Page::copyHyperlink(const Page& src, uint16_t src_id, Row& dr, Cell& d, bool same_page) {
  uint16_t id = src_id;
  if (same_page) {
    hyperlink_set.use(memory, id);
  } else {
    // Tested before any string is copied, so a map without room costs no string storage.
    if (hyperlink_map.capacity == 0 || hyperlink_map.count(memory) >= hyperlink_map.limit80())
      return PageError::HyperlinkMapOutOfMemory;
    const HyperlinkEntry& se = src.hyperlink_set.get(src.memory, id);
    // The entry's string offsets count from the source block, so the lookup needs both pages to
    // compare the text.
    if (auto found = hyperlink_set.lookup(memory, se, ctx(&src))) {
      id = *found;
      hyperlink_set.use(memory, id);
    } else {
      HyperlinkEntry copy;
      if (!HyperlinkEntry::clone(se, src, *this, copy)) return PageError::StringAllocOutOfMemory;
      // Asks for the id the source used. A returned id of 0 means that id was granted; any other
      // value is the one to use instead.
      auto r = hyperlink_set.addWithId(memory, copy, id, ctx());
      if (r.error) {
        HyperlinkEntry::free(copy, *this);
        return *r.error == SetError::OutOfMemory ? PageError::HyperlinkSetOutOfMemory
                                                 : PageError::HyperlinkSetNeedsRehash;
      }
      if (r.id != 0) id = r.id;
    }
  }
  PageError e = setHyperlink(dr, d, id);
  // setHyperlink does not take over the reference when it fails, so the one acquired above is
  // given back.
  if (e != PageError::none) hyperlink_set.release(memory, id);
  return e;
}

PageError Page::cloneRowFrom(const Page& src, size_t dst_y, size_t src_y, size_t x0, size_t x1,
                              size_t* reduced) {
  // A column past either page's width is never touched: cloning an 80-column row into a 100-column
  // page ends at 80, and the row does not count as whole.
  size_t end = std::min({x1, size_t{cols}, size_t{src.cols}});
  if (end <= x0) return PageError::none;
  size_t count = end - x0;
  Row& dr = row(dst_y);
  const Row& sr = src.row(src_y);
  Cell* dcells = cells(dr) + x0;
  const Cell* scells = src.cells(sr) + x0;
  const bool same_page = src.memory == memory;
  const bool whole = count == cols;

  if (dr.managedMemory() && !dr.blank()) {
    clearManagedMemory(dr, dcells, count, whole);
    // Zeroing straight after the release removes the stale style ids, so they cannot be released
    // again.
    std::memset(static_cast<void*>(dcells), 0, count * 8);
    if (whole) {
      dr.setKittyVirtualPlaceholder(false);
      dr.setBlank(true);
    }
  }

  if (whole) {
    uint64_t offset = dr.cells();
    // The low 32 bits locate this row's own cells and must survive; the flags above them come from
    // the source.
    dr.raw = (sr.raw & ~uint64_t{0xFFFFFFFF}) | offset;
  } else {
    Row out = dr;
    out.setDirty(dr.dirty() || sr.dirty());
    out.setBlank(dr.blank() && sr.blank());
    out.setSemanticPrompt(sr.semanticPrompt());
    out.setKittyVirtualPlaceholder(sr.kittyVirtualPlaceholder());
    dr = out;
  }

  if (!sr.managedMemory()) {
    std::memcpy(static_cast<void*>(dcells), scells, count * 8);
  } else {
    for (size_t i = 0; i < count; ++i) {
      const Cell& s = scells[i];
      Cell& d = dcells[i];
      d = s;
      // The copy first gives up all claims on stored data, and each is set again only once its
      // store has succeeded. An early error return thus leaves no cell naming an entry it does not
      // own.
      d.setStyleId(0);
      d.setHyperlink(false);
      if (d.tag() == Cell::Tag::codepoint_grapheme) d.setTag(Cell::Tag::codepoint);

      bool cell_reduced = false;
      // In reduced mode a store that has no room leaves the cell without that data.
      auto failed = [&](PageError e) {
        // Without a counter the error ends the clone; with one, the cell is marked and copying
        // goes on.
        if (reduced == nullptr) return true;
        (void)e;
        cell_reduced = true;
        return false;
      };

      if (s.tag() == Cell::Tag::codepoint_grapheme) {
        if (auto cps = src.lookupGrapheme(s)) {
          PageError e = setGraphemes(dr, d, *cps);
          if (e != PageError::none) {
            if (failed(e)) return e;
            d.setCodepoint(0xFFFD);
          }
        }
      }

      if (s.hyperlink()) {
        if (auto sid = src.lookupHyperlink(s)) {
          PageError e = copyHyperlink(src, *sid, dr, d, same_page);
          if (e != PageError::none && failed(e)) return e;
        }
      }

      if (uint16_t sid = s.styleId(); sid != 0) {
        if (same_page) {
          // Within one page the id stays valid, so another reference to it is enough.
          dr.setStyled(true);
          styles.use(memory, sid);
          d.setStyleId(sid);
        } else {
          auto r = styles.addWithId(memory, src.styles.get(src.memory, sid), sid, ctx());
          if (r.error) {
            PageError e = *r.error == SetError::OutOfMemory ? PageError::StyleSetOutOfMemory
                                                            : PageError::StyleSetNeedsRehash;
            if (failed(e)) return e;
          } else {
            dr.setStyled(true);
            d.setStyleId(r.id != 0 ? r.id : sid);
          }
        }
      }
      // Counts cells, not losses: a cell that loses both its hyperlink and its style adds one.
      if (cell_reduced) ++*reduced;

      // Tests the source cell because the copy may have become U+FFFD. The tag check matters since
      // colour cells use the same bits for other data.
      if ((s.tag() == Cell::Tag::codepoint || s.tag() == Cell::Tag::codepoint_grapheme) &&
          s.codepoint() == kitty_placeholder)
        dr.setKittyVirtualPlaceholder(true);
    }
  }

  // A spacer head in the source's last column no longer sits at the edge of a wider row, so it
  // becomes a narrow cell. From 80 to 100 columns this affects column 79.
  if (src.cols < cols && src.cols > 0) {
    size_t last = size_t{src.cols} - 1;
    if (last >= x0 && last < end) {
      Cell& c = cells(dr)[last];
      if (c.wide() == Cell::Wide::spacer_head) c.setWide(Cell::Wide::narrow);
    }
  }
  return PageError::none;
}

// Hands references over instead of taking new ones, so no count changes for the moved cells. Both
// ranges must lie within the row width.
void Page::moveCells(size_t src_y, size_t src_x, size_t dst_y, size_t dst_x, size_t count) {
  if (count == 0) return;
  const bool same_row = src_y == dst_y;
  if (same_row && src_x == dst_x) return;
  Row& sr = row(src_y);
  Row& dr = row(dst_y);
  Cell* srow = cells(sr);
  Cell* drow = cells(dr);
  const bool whole = count == cols;

  // Within one row the two ranges may overlap: only the destination cells outside the source
  // range hold data of their own to release, and only the source cells outside the destination
  // range are vacated.
  auto inDest = [&](size_t x) { return same_row && x >= dst_x && x < dst_x + count; };

  if (dr.blank()) {
    dr.setBlank(false);
  } else {
    // Moving 3 cells from column 2 to 4 raises lo to 5, so only columns 5 and 6 are released;
    // column 4 is also a source and its data is still needed. Moving from 4 to 2 lowers hi to 4
    // and releases columns 2 and 3.
    size_t lo = dst_x, hi = dst_x + count;
    if (same_row) {
      if (dst_x > src_x) lo = std::max(lo, src_x + count);
      else hi = std::min(hi, src_x);
    }
    if (lo < hi) {
      clearManagedMemory(dr, drow + lo, hi - lo, whole);
      std::memset(static_cast<void*>(drow + lo), 0, (hi - lo) * 8);
    }
    if (whole) dr.setKittyVirtualPlaceholder(false);
    dr.setBlank(false);
  }

  if (!sr.managedMemory()) {
    std::memmove(static_cast<void*>(drow + dst_x), srow + src_x, count * 8);
  } else {
    bool styled = false;
    auto moveOne = [&](size_t i) {
      Cell& s = srow[src_x + i];
      Cell& d = drow[dst_x + i];
      d = s;
      if (s.tag() == Cell::Tag::codepoint_grapheme) {
        if (auto b = grapheme_map.find(memory, offsetOf(&s))) {
          GraphemeValue v = grapheme_map.values(memory)[*b];
          // Removing before inserting means the map needs no spare room, even when full. The code
          // point array stays where it is; only the key changes.
          grapheme_map.removeAt(memory, *b);
          grapheme_map.insert(memory, offsetOf(&d), v);
        }
        s.setTag(Cell::Tag::codepoint);
        dr.setGrapheme(true);
      }
      if (s.hyperlink()) {
        if (auto b = hyperlink_map.find(memory, offsetOf(&s))) {
          uint16_t id = hyperlink_map.values(memory)[*b];
          hyperlink_map.removeAt(memory, *b);
          hyperlink_map.insert(memory, offsetOf(&d), id);
        }
        s.setHyperlink(false);
        dr.setHyperlink(true);
      }
      if (d.hasText() && d.codepoint() == kitty_placeholder) dr.setKittyVirtualPlaceholder(true);
      if (d.styleId() != 0) styled = true;
    };
    // Runs from the right when moving right, so no source cell is overwritten before it is read:
    // from column 2 to 4, cell 4 goes to 6 before cell 2 lands on 4.
    if (same_row && dst_x > src_x)
      for (size_t i = count; i-- > 0;) moveOne(i);
    else
      for (size_t i = 0; i < count; ++i) moveOne(i);
    if (!dr.styled() && styled) dr.setStyled(true);
  }

  // Plain zeroing is enough here because the references now belong to the destination cells;
  // releasing them would drop data still in use.
  for (size_t x = src_x; x < src_x + count; ++x)
    if (!inDest(x)) srow[x].raw = 0;
  // Only a fully vacated row can drop its hints without a scan. After a partial move they stay as
  // they were, since the remaining cells may still need them.
  if (whole && !same_row) {
    sr.setGrapheme(false);
    sr.setStyled(false);
    sr.setHyperlink(false);
    sr.setKittyVirtualPlaceholder(false);
  }
}

}  // namespace corvath
