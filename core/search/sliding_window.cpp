#include "core/search/sliding_window.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/search/page_formatter.h"
#include "core/support/page_allocator.h"

namespace corvath::search {
namespace {

inline char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; }

}  // namespace

namespace {

// The page text of a node appended to `text` and `map`; false when memory ran out (what was
// appended stays, for the caller to cut off).
bool appendPageText(const PageList::Node& node, std::string& text,
                    std::vector<CellCoordinate>& map, bool& last_row_wrapped) {
  std::optional<PageView> view = node.clone(generalAllocator());
  if (!view) return false;
  const Page& page = view->page;
  last_row_wrapped = page.rows > 0 && page.row(page.rows - 1).wrap();
  const size_t base = map.size();
  // Room for a byte per cell and a line end per row (ASCII text), grown by doubling past that.
  const size_t cells = size_t{page.rows} * (size_t{page.cols} + 1) + 1;
  if (text.capacity() < text.size() + cells)
    text.reserve(std::max(text.size() + cells, 2 * text.capacity()));
  if (map.capacity() < map.size() + cells)
    map.reserve(std::max(map.size() + cells, 2 * map.capacity()));
  PageFormatter::Options o;
  o.page = &view->page;
  o.format = Format::plain;
  o.unwrap = true;
  o.trim = true;
  o.cell_map = &map;
  o.map_base = base;
  StringWriter w(text);
  if (!PageFormatter::format(o, w)) return false;
  if (!last_row_wrapped) {
    text.push_back('\n');
    map.push_back(map.size() == base ? CellCoordinate{} : map.back());
  }
  return true;
}

}  // namespace

bool pageSearchText(const PageList::Node& node, std::string& text,
                    std::vector<CellCoordinate>& map, bool& last_row_wrapped) {
  try {
    text.clear();
    map.clear();
    return appendPageText(node, text, map, last_row_wrapped);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

SlidingWindow::SlidingWindow(Direction direction, std::string_view needle)
    : direction_(direction), needle_(needle.substr(0, max_needle_bytes)) {
  for (char& c : needle_) c = fold(c);
  if (direction_ == Direction::reverse) std::reverse(needle_.begin(), needle_.end());
}

std::optional<size_t> SlidingWindow::append(PageList::Node* node, bool* wrapped) {
  const size_t at = data_.size();
  try {
    meta_.reserve(meta_.size() + 1);
    bool last_row_wrapped = false;
    if (!appendPageText(*node, data_, coords_, last_row_wrapped)) {
      data_.resize(at);
      coords_.resize(at);
      return std::nullopt;
    }
    if (wrapped) *wrapped = last_row_wrapped;
  } catch (const std::bad_alloc&) {
    data_.resize(at);
    coords_.resize(at);
    return std::nullopt;
  }
  const size_t n = data_.size() - at;
  // A page's room is reckoned on its capacity in rows: the first page a window takes is often
  // the partly filled last one, and the pages above it are full.
  const Page& page = node->data;
  const size_t rows = std::max(page.rows, page.capacity.rows);
  page_bytes_ = std::max({page_bytes_, n, rows * (size_t{page.cols} + 1) + 1});
  if (n > 0) takePage(node, node->data.rows, at);
  return n;
}

void SlidingWindow::reserveNext() noexcept {
  const size_t want = data_.size() + page_bytes_;
  try {
    // The same growth as an append's, so that the append finds the room it asks for.
    if (data_.capacity() < want) data_.reserve(std::max(want, 2 * data_.capacity()));
    if (coords_.capacity() < want) coords_.reserve(std::max(want, 2 * coords_.capacity()));
  } catch (const std::bad_alloc&) {
    return;
  }
  // A buffer just moved is written only as far as what it holds.
  if (data_.data() != touched_data_ || coords_.data() != touched_coords_) {
    touched_ = data_.size();
    touched_data_ = data_.data();
    touched_coords_ = coords_.data();
  }
  if (touched_ >= want) return;
  // Within capacity: neither allocates.
  const size_t size = data_.size();
  data_.resize(want);
  coords_.resize(want);
  data_.resize(size);
  coords_.resize(size);
  touched_ = want;
}

std::optional<size_t> SlidingWindow::appendText(PageList::Node* node, uint16_t rows,
                                                std::string text,
                                                std::vector<CellCoordinate> map) {
  if (text.empty()) return 0;
  const size_t at = data_.size();
  try {
    meta_.reserve(meta_.size() + 1);
    data_.append(text);
    coords_.insert(coords_.end(), map.begin(), map.end());
  } catch (const std::bad_alloc&) {
    data_.resize(at);
    coords_.resize(at);
    return std::nullopt;
  }
  takePage(node, rows, at);
  return text.size();
}

void SlidingWindow::takePage(PageList::Node* node, uint16_t rows, size_t at) {
  char* text = data_.data() + at;
  const size_t n = data_.size() - at;
  // Sixteen bytes at a time: capitals get 0x20 added (bytes from 0x80 on compare below 'A' as
  // signed chars, so they stay as they are).
  using Bytes = signed char __attribute__((vector_size(16)));
  const auto fold16 = [](Bytes v) -> Bytes { return v + ((v >= 'A') & (v <= 'Z') & 0x20); };
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    Bytes v;
    std::memcpy(&v, text + i, 16);
    v = fold16(v);
    std::memcpy(text + i, &v, 16);
  }
  for (; i < n; ++i) text[i] = fold(text[i]);
  // A reverse window's coordinates stay in the page's order: byte k of the reversed text is
  // read at the mirrored position (see buildHighlight).
  if (direction_ == Direction::reverse) {
    // Eight bytes from each end swapped, each word turned round with one byte swap.
    size_t lo = 0, hi = n;
    for (; lo + 16 <= hi; lo += 8, hi -= 8) {
      uint64_t a, b;
      std::memcpy(&a, text + lo, 8);
      std::memcpy(&b, text + hi - 8, 8);
      a = __builtin_bswap64(a);
      b = __builtin_bswap64(b);
      std::memcpy(text + lo, &b, 8);
      std::memcpy(text + hi - 8, &a, 8);
    }
    std::reverse(text + lo, text + hi);
  }
  // Room was reserved by the caller.
  meta_.push_back(Meta{node, node ? node->serial : 0, n, rows});
}

void SlidingWindow::clearAndRetainCapacity() {
  data_.clear();
  coords_.clear();
  head_ = 0;
  meta_.clear();
  meta_head_ = 0;
  resume_ = 0;
}

void SlidingWindow::compact() {
  if (head_ > 65536 && head_ > data_.size() / 2) {
    data_.erase(0, head_);
    coords_.erase(coords_.begin(), coords_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
  if (meta_head_ > 16 && meta_head_ > meta_.size() / 2) {
    meta_.erase(meta_.begin(), meta_.begin() + static_cast<std::ptrdiff_t>(meta_head_));
    meta_head_ = 0;
  }
}

void SlidingWindow::dropFront(size_t pages) {
  for (size_t i = 0; i < pages; ++i) {
    head_ += meta_[meta_head_].bytes;
    ++meta_head_;
  }
  compact();
}

std::optional<size_t> SlidingWindow::find(size_t from) const {
  const std::string_view held(data_.data() + head_, data_.size() - head_);
  const size_t n = needle_.size();
  if (from + n > held.size()) return std::nullopt;
  // The text is stored folded, so the search compares bytes as they are.
  const size_t at = held.find(needle_, from);
  if (at == std::string_view::npos) return std::nullopt;
  return at;
}

const Highlight* SlidingWindow::next() {
  const size_t n = needle_.size();
  const size_t held = heldBytes();
  if (n == 0 || n > held) return nullptr;
  if (std::optional<size_t> p = find(resume_)) {
    buildHighlight(*p);
    // Drop every page before the one holding the match's first byte.
    size_t pages = 0, bytes = 0;
    for (size_t i = meta_head_; i < meta_.size(); ++i) {
      const size_t len = meta_[i].bytes;
      if (bytes + len > *p) break;
      bytes += len;
      ++pages;
    }
    dropFront(pages);
    resume_ = *p - bytes + 1;
    return &highlight_;
  }
  if (n == 1) {
    clearAndRetainCapacity();
    return nullptr;
  }
  // Keep the pages that hold the last n - 1 bytes, for a match that ends in a later page.
  size_t keep_from = meta_.size();
  size_t tail = 0;
  while (keep_from > meta_head_ && tail < n - 1) {
    --keep_from;
    tail += meta_[keep_from].bytes;
  }
  dropFront(keep_from - meta_head_);
  resume_ = heldBytes() - n + 1;
  return nullptr;
}

void SlidingWindow::buildHighlight(size_t p) {
  const size_t e = p + needle_.size() - 1;
  struct Located {
    size_t page;
    CellCoordinate at;
  };
  // Text and coordinates run in step, so a position's coordinate is found directly; only its
  // page is looked for.
  const bool reverse = direction_ == Direction::reverse;
  auto locate = [&](size_t pos, size_t from_page, size_t from_bytes) -> std::pair<Located, size_t> {
    size_t bytes = from_bytes;
    for (size_t i = from_page; i < meta_.size(); ++i) {
      const size_t len = meta_[i].bytes;
      if (pos < bytes + len) {
        const size_t k = reverse ? bytes + len - 1 - (pos - bytes) : pos;
        return {Located{i, coords_[head_ + k]}, bytes};
      }
      bytes += len;
    }
    const size_t last = reverse ? coords_.size() - meta_.back().bytes : coords_.size() - 1;
    return {Located{meta_.size() - 1, coords_[last]}, bytes};
  };
  const auto [first, first_bytes] = locate(p, meta_head_, 0);
  const auto [last, last_bytes] = locate(e, first.page, first_bytes);
  (void)last_bytes;
  Highlight& h = highlight_;
  h.chunks.clear();
  auto chunk = [&](size_t page, uint32_t start, uint32_t end) {
    h.chunks.push_back(HighlightChunk{meta_[page].node, meta_[page].serial,
                                      static_cast<uint16_t>(start), static_cast<uint16_t>(end)});
  };
  if (first.page == last.page) {
    // The usual match, in one page: its chunk written once, already mirrored for a reverse
    // window (changing it after the write stalls the read that follows on the halves written).
    if (reverse)
      chunk(first.page, last.at.row, first.at.row + 1);
    else
      chunk(first.page, first.at.row, last.at.row + 1);
    h.top_x = reverse ? last.at.column : first.at.column;
    h.bot_x = reverse ? first.at.column : last.at.column;
    return;
  }
  chunk(first.page, first.at.row, meta_[first.page].rows);
  for (size_t i = first.page + 1; i < last.page; ++i) chunk(i, 0, meta_[i].rows);
  chunk(last.page, 0, last.at.row + 1);
  h.top_x = first.at.column;
  h.bot_x = last.at.column;
  if (direction_ == Direction::reverse) {
    std::reverse(h.chunks.begin(), h.chunks.end());
    HighlightChunk& top = h.chunks.front();
    top.start = static_cast<uint16_t>(top.end - 1);
    top.end = meta_[last.page].rows;
    HighlightChunk& bottom = h.chunks.back();
    bottom.end = static_cast<uint16_t>(bottom.start + 1);
    bottom.start = 0;
    std::swap(h.top_x, h.bot_x);
  }
}

}  // namespace corvath::search
