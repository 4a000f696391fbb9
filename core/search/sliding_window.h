#pragma once
// The text of consecutive pages and a search through it.
//
// Each appended page is turned once into plain text (soft-wrapped rows joined, blank cells at line
// ends dropped) with one cell coordinate per byte, so the string search runs over copied text
// without the terminal mutex, and every match maps back to cells. Pages before the current match
// are dropped as the search moves on, so a window holds little more than the pages it is working
// on. A reverse window keeps every page's text backwards and is fed upwards through the history.
//
// Matching folds ASCII capitals only; every other byte must be equal. Matches may overlap.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/search/cell_map.h"
#include "core/terminal/page/page_list.h"

namespace corvath::search {

// The longest needle a search takes; the field the user types into never comes near it.
inline constexpr size_t max_needle_bytes = 4096;

struct HighlightChunk {
  PageList::Node* node = nullptr;
  uint64_t serial = 0;
  uint16_t start = 0;
  uint16_t end = 0;  // exclusive
  bool operator==(const HighlightChunk&) const = default;
};

// One match as cells: the rows of each page it touches, top to bottom, the first row from top_x
// and the last row up to bot_x.
struct Highlight {
  std::vector<HighlightChunk> chunks;
  uint16_t top_x = 0;
  uint16_t bot_x = 0;
  bool operator==(const Highlight&) const = default;
};

// The plain text of a page for searching, with its map, as a window stores it before reversal,
// and whether the page's last row is soft-wrapped (no line break is added then). A compressed
// page is read from a temporary copy and stays compressed. False when memory ran out.
bool pageSearchText(const PageList::Node& node, std::string& text,
                    std::vector<CellCoordinate>& map, bool& last_row_wrapped);

class SlidingWindow {
 public:
  enum class Direction : uint8_t { forward, reverse };

  SlidingWindow(Direction direction, std::string_view needle);

  // Appends a page's text; returns the bytes appended (0 for a page without text), or none when
  // memory ran out (the window is then unchanged). `wrapped` receives the soft-wrap flag of the
  // page's last row.
  std::optional<size_t> append(PageList::Node* node, bool* wrapped = nullptr);
  // Appends text already built for a page (tests, and callers holding a clone).
  std::optional<size_t> appendText(PageList::Node* node, uint16_t rows, std::string text,
                                   std::vector<CellCoordinate> map);
  // The next match, valid until the next call on the window.
  const Highlight* next();
  void clearAndRetainCapacity();
  // Makes room for one more page as large as the largest appended so far, with the memory
  // written once, so that the append that follows (under the terminal mutex) neither grows the
  // buffers (a copy of all held text) nor faults their fresh pages in: on a machine where faults
  // are dear, both took milliseconds. Called between appends, without the mutex. Best effort:
  // without memory for it, the append grows the buffers itself.
  void reserveNext() noexcept;

  size_t heldBytes() const { return data_.size() - head_; }
  size_t pageCount() const { return meta_.size() - meta_head_; }
  Direction direction() const { return direction_; }
  size_t needleLength() const { return needle_.size(); }

 private:
  struct Meta {
    PageList::Node* node = nullptr;
    uint64_t serial = 0;
    size_t bytes = 0;  // of text, and of coordinates
    uint16_t rows = 0;
  };
  // Takes the text and coordinates appended to data_ and coords_ from `at` on as one page:
  // folded (and reversed for a reverse window) in place.
  void takePage(PageList::Node* node, uint16_t rows, size_t at);
  // Drops the oldest `pages` pages and their bytes.
  void dropFront(size_t pages);
  void compact();
  std::optional<size_t> find(size_t from) const;
  void buildHighlight(size_t p);

  Direction direction_;
  std::string needle_;  // folded; reversed for a reverse window
  // The held pages' text and, byte for byte, the cell each byte came from (in a reverse window
  // each page's coordinates keep the page's order, mirrored against its reversed text): one
  // buffer each for all pages, so that appending a page allocates nothing once the window has
  // grown.
  std::string data_;
  std::vector<CellCoordinate> coords_;
  size_t head_ = 0;  // bytes (and coordinates) before head_ were dropped
  std::vector<Meta> meta_;
  size_t meta_head_ = 0;
  size_t resume_ = 0;  // relative to head_
  Highlight highlight_;
  // The most bytes a page has taken, or could have (a byte per cell and a line end per row).
  size_t page_bytes_ = 0;
  // How far the current buffers (known by their addresses) have been written: their pages up to
  // there are in memory.
  size_t touched_ = 0;
  const char* touched_data_ = nullptr;
  const CellCoordinate* touched_coords_ = nullptr;
};

}  // namespace corvath::search
