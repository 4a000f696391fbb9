#pragma once
// One screen of a terminal: its page list, the cursor with its pen and hyperlink, the saved
// cursor, the character sets, the protected mode, the kitty keyboard flags, the selection and the
// kitty image storage.
//
// The cursor's pen and hyperlink live as reference-counted entries in the style and hyperlink
// sets of the page that holds the cursor's row, so printing stamps ids into cells without a
// lookup. Every change of the cursor's page releases them in the old page and adds them in the new
// one.
//
// No locking: every caller holds the terminal mutex.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/terminal/page/hyperlink.h"
#include "core/terminal/kitty/image_storage.h"
#include "core/terminal/page/page.h"
#include "core/terminal/page/page_list.h"
#include "core/terminal/sgr.h"
#include "core/terminal/page/style.h"

namespace corvath {

struct CharsetState {
  enum Charset : uint8_t { utf8 = 0, ascii = 1, british = 2, dec_special = 3 };
  std::array<uint8_t, 4> charsets{};  // G0-G3
  uint8_t gl = 0;
  uint8_t gr = 2;
  std::optional<uint8_t> single_shift;
  bool operator==(const CharsetState&) const = default;
};

enum class ProtectedMode : uint8_t { off, iso, dec };

enum class CursorShape : uint8_t { bar = 0, block = 1, underline = 2, block_hollow = 3 };

struct Cursor {
  uint16_t x = 0;
  uint16_t y = 0;
  CursorShape shape = CursorShape::block;
  bool pending_wrap = false;
  bool protected_ = false;
  Style style;
  uint16_t style_id = 0;
  std::unique_ptr<Hyperlink> hyperlink;
  uint16_t hyperlink_id = 0;
  uint32_t next_implicit_id = 0;
  uint8_t semantic_content = 0;
  bool semantic_flag = false;
  Pin* page_pin = nullptr;

  PageList::Node* node() const { return page_pin->node; }
  Page& page() const { return page_pin->node->data; }
  Row& row() const { return page_pin->rowRef(); }
  Cell& cell() const { return page_pin->cellRef(); }
  Cell* rowCells() const { return page().cells(row()); }
};

struct SavedCursor {
  uint16_t x = 0;
  uint16_t y = 0;
  Style style;
  bool protected_ = false;
  bool pending_wrap = false;
  bool origin = false;
  CharsetState charset;
};

class Screen;

struct Selection {
  enum class Order : uint8_t { forward, reverse, mirrored_forward, mirrored_reverse };
  // Keyboard moves of the selection's end (screen_selection.cpp).
  enum class Adjustment : uint8_t {
    left, right, up, down, page_up, page_down, home, end, beginning_of_line, end_of_line
  };
  Pin start;
  Pin end;
  bool rectangle = false;
  // The stored form holds tracked pins of the screen's page list.
  Pin* tracked_start = nullptr;
  Pin* tracked_end = nullptr;

  Pin startPin() const { return tracked_start ? *tracked_start : start; }
  Pin endPin() const { return tracked_end ? *tracked_end : end; }
  Order order(const PageList& pages) const;
  Pin topLeft(const PageList& pages) const;
  Pin bottomRight(const PageList& pages) const;
  // Same start and end pins (following tracked ones) and the same rectangle flag.
  static bool eql(const Selection& a, const Selection& b);
  // The part of a selection on one row, from its top-left and bottom-right pins and the screen
  // coordinates of those and of the row; none when the row is outside. Untracked.
  static std::optional<Selection> containedRow(bool rectangle, const Pin& top_left,
                                               const Pin& bottom_right, const Pin& row,
                                               const Point& tl, const Point& br, const Point& at,
                                               uint16_t cols);

  // Selection operations (screen_selection.cpp). Moves the end pin (the tracked one when stored)
  // within `screen` by one keyboard adjustment.
  void adjust(const Screen& screen, Adjustment adjustment);
  // Whether the pin lies inside, by the selection's shape.
  bool contains(const PageList& pages, const Pin& pin) const;
};

// The URI of the hyperlink of the pin's cell, a view into its page; none without one.
std::optional<std::string_view> hyperlinkUri(const Pin& pin);

class Screen {
 public:
  struct Options {
    std::optional<uint64_t> max_scrollback_bytes;
    std::optional<uint64_t> max_scrollback_lines;
    uint64_t image_limit = ImageStorage::default_limit;
    ImageLoadLimits image_load_limits;
    uint16_t cols = 80;
    uint16_t rows = 24;
    Allocator* page_allocator = nullptr;  // default: the system page allocator
  };

  Screen() = default;
  ~Screen() { deinit(); }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  [[nodiscard]] PageError init(const Options& options);
  void deinit();

  // Cursor position and page bookkeeping.
  void cursorAbsolute(uint16_t x, uint16_t y);
  void cursorDown(uint16_t n);
  void cursorReload();
  // Moves the cursor's pin, carrying the pen and hyperlink to another page when it changes page.
  // Moves within the page, by far the most frequent, stay inline.
  void cursorChangePin(const Pin& p) {
    Pin& cur = *cursor.page_pin;
    if (p.node != cur.node) {
      cursorChangePage(p);
      return;
    }
    // Row and column are compared one at a time: compared as one word, they would wait for a
    // column stored alone just before (by every run of text and carriage return) to reach the
    // cache.
    bool moved = p.y != cur.y;
    moved |= p.x != cur.x;
    if (moved) {
      cur.rowRef().setDirty(true);
      p.rowRef().setDirty(true);
    }
    cur.y = p.y;
    cur.x = p.x;
    cur.garbage = false;
  }
  // Moves the cursor within its row (after every run of text written, so it stays inline).
  void cursorHorizontal(uint16_t x) {
    cursor.x = x;
    Pin& cur = *cursor.page_pin;
    if (cur.x != x) cur.rowRef().setDirty(true);
    cur.x = x;
    cur.garbage = false;
  }
  [[nodiscard]] PageError updateCursorStyle();
  void cursorPageReplaced();
  [[nodiscard]] PageList::NodeResult increaseCapacity(PageList::Node* node,
                                                      std::optional<PageList::Adjustment> adjustment);
  [[nodiscard]] PageError startHyperlink(std::string_view uri, std::optional<std::string_view> id);
  void endHyperlink();
  [[nodiscard]] PageError cursorSetHyperlink(std::unique_ptr<Hyperlink> link);
  // Copies columns [x0, x1) of a row into `dst`, growing the page as needed. A cell whose data no
  // page can hold is kept reduced (U+FFFD, no link, default style) and logged.
  PageList::Node* cloneRowGrowing(PageList::Node* dst, size_t dst_y, const Page& src, size_t src_y,
                                  size_t x0, size_t x1);
  [[nodiscard]] PageError splitForCapacity(const Pin& pin);

  // Cells of a row.
  Cell blankCell() const;
  void clearCells(Page& page, Row& row, Cell* first, size_t count);
  void cursorResetWrap();
  void cursorClearWideBoundary(uint16_t x);

  // SGR on the pen, committed into the cursor's page.
  [[nodiscard]] PageError setAttributes(const SgrParams& params);

  // Print-path helpers.
  [[nodiscard]] PageError appendGrapheme(Cell& cell, uint32_t cp);
  // Adds code points to a cell of the cursor row's cluster, growing the page when it runs out of
  // room, exactly as appendGrapheme for each one in turn.
  [[nodiscard]] PageError appendGraphemes(Cell& cell, std::span<const uint32_t> cps);
  [[nodiscard]] PageError setGraphemes(Cell& cell, std::span<const uint32_t> cps);
  [[nodiscard]] PageError cursorSetCellHyperlink();
  [[nodiscard]] PageError cursorScrollAbove();
  void scrollRegionUpOne(uint16_t n);
  void fillCursorRowBackground();

  // Erases whole rows from `tl` to `br` (default: the end of tl's area).
  void eraseRows(const Point& tl, const std::optional<Point>& br, bool protected_only_unprotected);

  // Moves the contents of row `src` to row `dst` (which must be blank) and blanks `src`; tracked
  // pins on `src` (other than the cursor's) follow their row.
  void moveRow(const Pin& dst, const Pin& src);
  // moveRow from each active row top + 1 .. top + count to the row above it, in that order; the
  // row at `top` has been zeroed and ends at top + count.
  void moveRowsUp(uint16_t top, uint16_t count);
  // Blanks a whole row to zero cells.
  void zeroRow(Page& page, Row& row);
  std::optional<Pin> activePin(uint16_t x, uint32_t y) const {
    return pages.pin(Point{Point::active, x, y});
  }

  Cursor cursor;
  std::optional<SavedCursor> saved_cursor;
  PageList pages;
  std::optional<Selection> selection;
  ImageStorage images;
  bool no_scrollback = false;
  CharsetState charset;
  ProtectedMode protected_mode = ProtectedMode::off;
  std::array<uint8_t, 8> kitty_keyboard{};
  uint8_t kitty_keyboard_index = 0;
  bool semantic_prompts_seen = false;
  uint8_t semantic_options = 0;
  uint8_t dirty = 0;  // bit 0 selection changed, bit 1 mouse

  // The first row of the prompt the shell draws again after a resize (redraw setting 0 whole,
  // 1 none, 2 last line), and the clearing of those rows once the resize is done.
  std::optional<Pin> resizePromptPin(uint8_t redraw) const;
  void clearPromptRows(const Pin& pin, uint8_t redraw);

  // Drops the selection (untracking its pins) and marks the change.
  void clearSelection();

  // Selections made from the text (screen_selection.cpp); pins by value.
  // All text but leading and trailing blanks; none when the screen holds only blanks.
  std::optional<Selection> selectAll() const;
  // The soft-wrapped line around the pin, cut at changes of semantic content when asked, and
  // without leading and trailing `whitespace` when given.
  std::optional<Selection> selectLine(const Pin& pin, std::optional<std::span<const uint32_t>> whitespace,
                                      bool semantic_boundary) const;

 private:
  // By value: callers build the pin in registers, and a pin spilled field by field and read back
  // whole stalls the store buffer.
  void cursorChangePage(Pin p);
  // The rarer cases of cursorScrollAbove, kept out of its line so that the scroll at the bottom
  // row of a screen with history stays short: a row grown under a cursor above the bottom row,
  // and, without history, the top row recycled as the new bottom row.
  [[gnu::noinline]] void growUnderCursorRow(uint16_t rows);
  [[gnu::noinline]] void recycleTopRow(uint16_t rows);

  bool initialized_ = false;
  // The cursor's last link object, reused by the next startHyperlink.
  std::unique_ptr<Hyperlink> spare_hyperlink_;
};

}  // namespace corvath
