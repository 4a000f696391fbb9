#pragma once
// The complete state of one emulated terminal: its two screens, tab stops, palette and dynamic
// colours, modes, size, scroll region, title and working directory, the glyphs programs
// registered, and a word of flags other subsystems read; and every operation a control sequence can ask of it.
//
// The operations are split by area: terminal.cpp (record, modes, screens, resets),
// terminal_print.cpp (printing and index), terminal_cursor.cpp (cursor movement, margins, tabs,
// scrolling, insertion and deletion), terminal_erase.cpp (erasing, DECALN, checksum),
// terminal_osc.cpp (title, working directory, semantic prompts).
//
// No locking: every caller holds the terminal mutex.

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/support/color.h"
#include "core/terminal/kitty/glyph_store.h"
#include "core/terminal/osc/kitty_dnd.h"
#include "core/terminal/osc/semantic_prompt.h"
#include "core/terminal/screen.h"

namespace corvath {

// The known modes, by their bit in a `ModeState` set.
enum class Mode : uint8_t {
  keyboard_action,
  insert,
  send_receive,
  linefeed,
  cursor_keys,
  column_132,
  smooth_scroll,
  reverse_video,
  origin,
  wraparound,
  autorepeat,
  mouse_x10,
  cursor_blinking,
  cursor_visible,
  allow_column_switch,
  reverse_wrap,
  alt_screen_47,
  keypad_application,
  backarrow_sends_bs,
  left_right_margins,
  mouse_normal,
  mouse_button,
  mouse_any,
  focus_events,
  mouse_utf8,
  mouse_sgr,
  alternate_scroll,
  mouse_urxvt,
  mouse_sgr_pixels,
  numlock_keypad,
  meta_sends_escape,
  alt_sends_escape,
  reverse_wrap_extended,
  alt_screen_1047,
  save_cursor_1048,
  alt_screen_1049,
  bracketed_paste,
  synchronized_output,
  grapheme_clustering,
  color_scheme_reports,
  visibility_reports,
  in_band_size_reports,
  kitty_clipboard,
};
inline constexpr size_t mode_count = 43;
inline constexpr uint64_t mode_mask = (uint64_t{1} << mode_count) - 1;
// Modes on by default: ANSI 12; DEC 7, 25, 1007, 1035, 1036.
inline constexpr uint64_t builtin_default_modes = 0x64002204;

// The 16-bit tag of a mode: its number, | 0x8000 for ANSI modes.
uint16_t modeTag(Mode m);
std::optional<Mode> modeFromInt(uint16_t number, bool ansi);

struct ModeReport {
  uint16_t number = 0;
  bool ansi = false;
  uint8_t state = 0;  // 0 not recognised, 1 set, 2 reset, 4 permanently reset
};

struct ModeState {
  uint64_t current = 0;
  uint64_t saved = builtin_default_modes;
  uint64_t defaults = 0;

  static uint64_t bit(Mode m) { return uint64_t{1} << static_cast<unsigned>(m); }
  bool get(Mode m) const { return current & bit(m); }
  void set(Mode m, bool v) { current = v ? current | bit(m) : current & ~bit(m); }
  void save(Mode m) { saved = (saved & ~bit(m)) | (current & bit(m)); }
  bool restore(Mode m) {
    set(m, saved & bit(m));
    return get(m);
  }
  ModeReport report(uint16_t number, bool ansi) const;
};

using PaletteTable = std::array<Rgb, 256>;
const PaletteTable& builtinPalette();

struct DynamicPalette {
  const PaletteTable* defaults = &builtinPalette();
  std::unique_ptr<PaletteTable> owned;
  std::bitset<256> mask;
  PaletteTable current = builtinPalette();

  DynamicPalette() = default;
  DynamicPalette(const DynamicPalette& o) { *this = o; }
  DynamicPalette& operator=(const DynamicPalette& o);
  void changeDefault(const PaletteTable& table);
};

struct DynamicRGB {
  std::optional<Rgb> override_value;
  std::optional<Rgb> default_value;
};

struct ScrollingRegion {
  uint16_t top = 0, bottom = 0, left = 0, right = 0;
};

// Hooks of the stream handler that some mode changes call; each may be absent.
struct ModeEffectHooks {
  std::function<void(bool)> set_synchronized_output;
  std::function<void()> report_visibility;
  std::function<void()> send_in_band_size_report;
};

enum class EraseDisplayMode : uint8_t { below = 0, above = 1, complete = 2, scrollback = 3, scroll_complete = 22 };
enum class EraseLineMode : uint8_t { right = 0, left = 1, complete = 2, right_unless_pending_wrap = 4 };

struct ChecksumRequest {
  uint16_t id = 0;
  uint16_t top = 0, left = 0, bottom = 0, right = 0;  // 1-based; 0 = default
};

class Terminal {
 public:
  enum class InitError : uint8_t { none, InvalidValue, OutOfMemory };

  struct Options {
    std::optional<uint64_t> max_scrollback_bytes;
    std::optional<uint64_t> max_scrollback_lines;
    DynamicPalette palette;
    std::array<DynamicRGB, 3> colors;
    uint64_t default_modes = builtin_default_modes;
    uint64_t image_limit = ImageStorage::default_limit;
    ImageLoadLimits image_load_limits;
    uint16_t cols = 80;
    uint16_t rows = 24;
    CursorShape cursor_shape = CursorShape::block;
    std::optional<bool> cursor_blink;
    uint8_t checksum_extension = 0;
  };

  // Flags word bits.
  static constexpr uint32_t flag_modify_other_keys_2 = 1u << 2;
  static constexpr unsigned mouse_event_shift = 3, mouse_format_shift = 6,
                            mouse_shift_capture_shift = 9, checksum_extension_shift = 11;
  static constexpr uint32_t flag_focused = 1u << 16;
  static constexpr uint32_t flag_visible = 1u << 17;
  static constexpr uint32_t flag_reclaim_history = 1u << 18;
  static constexpr uint32_t flag_password_input = 1u << 19;
  static constexpr uint32_t flag_search_dirty = 1u << 21;
  static constexpr uint32_t dirty_palette = 1u << 22;
  static constexpr uint32_t dirty_reverse_colors = 1u << 23;
  static constexpr uint32_t dirty_clear = 1u << 24;
  static constexpr uint32_t dirty_preedit = 1u << 25;
  static constexpr uint32_t dirty_custom_glyphs = 1u << 26;

  // The shell's prompt-redraw setting (OSC 133 "redraw") in flag bits 0-1. A zeroed word holds
  // the default: the shell draws the whole prompt again after a resize.
  enum class PromptRedraw : uint8_t { whole = 0, none = 1, last = 2 };
  PromptRedraw promptRedraw() const { return static_cast<PromptRedraw>(flags & 3); }
  void setPromptRedraw(PromptRedraw v) { flags = (flags & ~3u) | static_cast<uint32_t>(v); }

  // A size change (terminal_resize.cpp). The cell size, when given, sets the pixel size.
  struct ResizeRequest {
    struct CellSize {
      uint32_t width = 0, height = 0;
    };
    std::optional<CellSize> cell_size;
    uint16_t cols = 0;
    uint16_t rows = 0;
  };
  enum class ResizeError : uint8_t { none, InvalidValue, OutOfMemory };

  enum class MouseEvent : uint8_t { none, x10, normal, button, any };
  enum class MouseFormat : uint8_t { x10, utf8, sgr, urxvt, sgr_pixels };
  enum class ScreenKey : uint8_t { primary, alternate };

  Terminal() = default;
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  [[nodiscard]] InitError init(const Options& options);

  Screen& screen() { return *active_; }
  const Screen& screen() const { return *active_; }
  Screen* primary() { return primary_.get(); }
  Screen* alternate() { return alternate_.get(); }
  ScreenKey activeKey() const { return active_key_; }
  uint64_t screenGeneration(ScreenKey k) const { return generations_[static_cast<size_t>(k)]; }

  MouseEvent mouseEvent() const { return static_cast<MouseEvent>((flags >> mouse_event_shift) & 7); }
  MouseFormat mouseFormat() const { return static_cast<MouseFormat>((flags >> mouse_format_shift) & 7); }
  uint8_t checksumExtension() const { return (flags >> checksum_extension_shift) & 31; }
  void setChecksumExtension(uint8_t v);
  bool tabstop(uint16_t col) const { return col < cols && (tabstops_[col / 8] >> (col % 8)) & 1; }
  ImageGrid imageGrid() const;

  // Sizes of zero, or past max_resize_cells, are InvalidValue and change nothing.
  [[nodiscard]] ResizeError resize(const ResizeRequest& request);

  // Modes and screens.
  [[nodiscard]] PageError deccolm(bool value);
  std::optional<Screen*> switchScreen(ScreenKey key, PageError* error = nullptr);
  [[nodiscard]] PageError switchScreenMode(uint16_t which, bool value);
  void saveCursor();
  void restoreCursor();
  void softReset();
  void fullReset();

  // Printing.
  [[nodiscard]] PageError print(uint32_t c);
  [[nodiscard]] PageError printSlice(std::span<const uint32_t> cps);
  [[nodiscard]] PageError printAsciiSlice(std::span<const uint8_t> bytes);
  [[nodiscard]] PageError index();
  void printCell(uint32_t cp, Cell::Wide wide);
  [[nodiscard]] PageError printWrap();

  // Cursor, margins, tabs, scrolling, insertion and deletion.
  void setCursorPos(uint16_t row, uint16_t col);
  void setCursorCol(uint16_t col);
  void setCursorRow(uint16_t row);
  void setCursorColRelative(uint16_t n);
  void setCursorRowRelative(uint16_t n);
  void cursorUp(uint16_t n);
  void cursorDown(uint16_t n);
  void cursorRight(uint16_t n);
  void cursorLeft(uint16_t n);
  void carriageReturn();
  void horizontalTab(uint16_t n);
  void tabSet();
  void tabClearCurrent();
  void tabClearAll();
  // Sets the stop at `col` (below the column count) without moving the cursor.
  void tabSetAt(uint16_t col);
  void tabReset();
  void reverseIndex();
  void forwardIndex();
  void backIndex();
  void setTopAndBottomMargin(uint16_t top, uint16_t bottom);
  void setLeftAndRightMargin(uint16_t left, uint16_t right);
  void setLeftAndRightMarginAmbiguous();
  void setCursorStyle(uint8_t v);
  [[nodiscard]] PageError scrollUp(uint16_t n);
  void scrollDown(uint16_t n);
  void insertLines(uint16_t n);
  void deleteLines(uint16_t n);
  void insertBlanks(uint16_t n);
  void deleteChars(uint16_t n);
  void insertColumns(uint16_t n);
  void deleteColumns(uint16_t n);

  // What OSC sequences change (terminal_osc.cpp). The title and the working directory hold the
  // text only; an empty text clears them. OutOfMemory leaves the old text.
  [[nodiscard]] PageError setTitle(std::string_view text);
  [[nodiscard]] PageError setPwd(std::string_view text);
  // An OSC 133 mark; fails only with the error of the line feed of a fresh line.
  [[nodiscard]] PageError semanticPrompt(SemanticPromptAction action, std::string_view options);

  // Erasing, alignment test, checksum.
  void eraseDisplay(EraseDisplayMode mode, bool protected_);
  void eraseDisplayBelow(bool protected_);
  void eraseDisplayAbove(bool protected_);
  void eraseLine(EraseLineMode mode, bool protected_);
  void eraseChars(uint64_t count);
  [[nodiscard]] PageError decaln();
  int32_t rectangleChecksum(const ChecksumRequest& request) const;

  // Fields other subsystems read and write.
  // Glyphs programs registered; shared by both screens, emptied by a full reset.
  GlyphStore glyphs;
  std::string pwd;
  std::string title;
  DynamicPalette palette;
  std::array<DynamicRGB, 3> colors;
  ModeState modes;
  uint32_t width_px = 0;
  uint32_t height_px = 0;
  std::optional<uint32_t> previous_char;
  uint32_t mouse_shape = 8;  // a `MouseShape`; 8, text, at creation
  uint32_t flags = 0;
  uint16_t rows = 0;
  uint16_t cols = 0;
  ScrollingRegion scrolling_region;
  uint8_t status_display = 0;
  bool cursor_style_default = true;
  CursorShape default_cursor_shape = CursorShape::block;
  std::optional<bool> default_cursor_blink;
  uint8_t default_checksum_extension = 0;
  // What a program told about itself as a drop target (OSC 72); made by its first registration.
  std::unique_ptr<KittyDndState> kitty_dnd;

 private:
  friend PageError terminal_set_mode_effects(Terminal&, Mode, bool, const ModeEffectHooks*);

  void layoutTabstops();
  [[nodiscard]] PageError resizeScreen(Screen& screen, const ResizeRequest& request, bool primary);
  Screen::Options screenOptions(bool alternate) const;
  void copyCursor(Screen& entered, const Screen& left);
  void homeCursor();
  void moveToColumn(uint16_t x);
  void setCursorAt(uint16_t x, uint16_t y);
  uint16_t rightLimit() const;
  // Before a wide character in the last column `r_limit` - 1: leaves a spacer head there (a blank
  // inside a right margin) and wraps.
  [[nodiscard]] PageError wrapBeforeWide(uint16_t r_limit);
  bool clusterJoin(uint32_t c, PageError& result, bool& done);
  uint32_t joinMarks(std::span<const uint32_t> cps, PageError& err);
  bool joinsCellBefore(uint32_t c);
  [[nodiscard]] PageError zeroWidth(uint32_t c);
  void writeCell(uint32_t cp, Cell::Wide wide);
  void clearWideCharsAtMargins(Page& page, Row& row);
  // One row of an insert or delete of lines: row `src_y`'s region cells move into row `dst_y`, or,
  // without a source (kNoSourceRow), row `dst_y`'s region cells are blanked. `full`: the region
  // spans every column. `first`: the pin of row `first_y` when every row involved lies in its page,
  // so that rows are found without a walk of the page list. The source is a plain number: an
  // optional built in place per row stalled on its own stores.
  static constexpr uint32_t kNoSourceRow = UINT32_MAX;
  void replaceRegionRow(uint32_t dst_y, uint32_t src_y, bool full, const std::optional<Pin>& first,
                        uint32_t first_y);
  // Inserting (rows move down) or deleting (rows move up) `n` lines at the cursor row.
  void shiftRegionLines(uint16_t n, bool insert);
  // Runs `scroll` with the image placements moved along with their rows. Every line feed at the
  // bottom comes through here, so it is a template: no function object is built per line.
  template <typename Scroll>
  void scrollWithPlacements(int32_t delta, bool region_only, Scroll&& scroll) {
    if (screen().images.placements.empty()) {
      scroll();
      return;
    }
    auto list = placementsBeforeScroll(delta, region_only);
    scroll();
    if (list) applyRepins(screen().pages, *list);
  }
  std::optional<std::vector<ImageStorage::Repin>> placementsBeforeScroll(int32_t delta,
                                                                         bool region_only);
  void fixCursorAfterScrollClear(PageList::Node* before);
  [[nodiscard]] PageError scrollClear();
  void emptyScreen(Screen& screen);
  void blankRun(Page& page, Row& row, Cell* cells, size_t start, size_t end, bool spare);
  uint32_t printAsciiChunk(std::span<const uint8_t> bytes, const uint16_t* translate);
  // Moves the cursor past a run of `columns` cells just written, up to the right limit.
  void advanceAfterRun(uint16_t columns, uint16_t r_limit);
  // Writes code points from the cursor along its row while each is a narrow or wide character
  // that fits and lands on a cell it can overwrite directly, or extends the cluster of a cell the
  // run wrote; returns how many it took (the rest is for print). `wide_text`: code points above
  // U+00FF may be taken. A failure to store a cluster comes back in `err`; `wide_at_edge` tells
  // that it stopped at a wide character with only the last column left.
  uint32_t printTextRun(std::span<const uint32_t> cps, const uint16_t* table, bool wide_text, PageError& err,
                        bool& wide_at_edge);

  std::unique_ptr<Screen> primary_;
  std::unique_ptr<Screen> alternate_;
  // The alternate screen a full reset took away, already emptied, kept for the next entry to the
  // alternate screen while the size stays the same: a program that enters the alternate screen
  // and resets in a loop then reuses its pages instead of mapping and unmapping them each time.
  // Not a screen of the terminal: nothing reads or draws it.
  std::unique_ptr<Screen> retired_alternate_;
  Screen* active_ = nullptr;
  ScreenKey active_key_ = ScreenKey::primary;
  std::array<uint64_t, 2> generations_{};
  std::vector<uint8_t> tabstops_;
};

[[nodiscard]] PageError terminal_set_mode_effects(Terminal& t, Mode mode, bool value,
                                                  const ModeEffectHooks* hooks = nullptr);

}  // namespace corvath
