/*
 * Carries out the terminal-wide state changes: modes and their side effects, palette defaults,
 * switching between the primary and alternate screens, saving and restoring the cursor, and the
 * soft and full resets. A mode change enters through terminal_set_mode_effects, which stores the
 * bit and then calls the Terminal method that does the work. Screens hold their own cursor, saved
 * cursor and charset, while modes, margins, flags and palette belong to the terminal and are
 * shared by both screens. init must succeed before the other operations, since they work through
 * the active screen pointer it sets.
 */
#include "core/terminal/terminal.h"

#include <algorithm>

#include "core/support/log.h"
#include "core/terminal/page/page_error_log.h"

namespace corvath {
namespace {

// Number and kind together identify a mode: 4 stands in the table once as an ANSI mode and once as
// a private one. An entry's position is its Mode value, so the table and the enum must change
// together.
struct ModeInfo {
  uint16_t number;
  bool ansi;
};
// In bit order.
constexpr ModeInfo mode_table[mode_count] = {
    {2, true},     {4, true},     {12, true},    {20, true},    {1, false},    {3, false},
    {4, false},    {5, false},    {6, false},    {7, false},    {8, false},    {9, false},
    {12, false},   {25, false},   {40, false},   {45, false},   {47, false},   {66, false},
    {67, false},   {69, false},   {1000, false}, {1002, false}, {1003, false}, {1004, false},
    {1005, false}, {1006, false}, {1007, false}, {1015, false}, {1016, false}, {1035, false},
    {1036, false}, {1039, false}, {1045, false}, {1047, false}, {1048, false}, {1049, false},
    {2004, false}, {2026, false}, {2027, false}, {2031, false}, {2033, false}, {2048, false},
    {5522, false},
};

// Fills 256 entries: 16 base colours, a 6x6x6 colour cube from 16, and 24 greys from 232. Index
// 196 is 16 + 36 * 5, so red is at level 255 and the others at 0; the last grey, k = 23, is 8 +
// 230 = 238.
PaletteTable makeBuiltinPalette() {
  static constexpr uint32_t base16[16] = {
      0x1d1f21, 0xcc6666, 0xb5bd68, 0xf0c674, 0x81a2be, 0xb294bb, 0x8abeb7, 0xc5c8c6,
      0x666666, 0xd54e53, 0xb9ca4a, 0xe7c547, 0x7aa6da, 0xc397d8, 0x70c0b1, 0xeaeaea,
  };
  static constexpr uint8_t levels[6] = {0, 95, 135, 175, 215, 255};
  PaletteTable t{};
  for (size_t i = 0; i < 16; i++) {
    t[i] = Rgb{static_cast<uint8_t>(base16[i] >> 16), static_cast<uint8_t>(base16[i] >> 8),
               static_cast<uint8_t>(base16[i])};
  }
  for (size_t r = 0; r < 6; r++) {
    for (size_t g = 0; g < 6; g++) {
      for (size_t b = 0; b < 6; b++) t[16 + 36 * r + 6 * g + b] = Rgb{levels[r], levels[g], levels[b]};
    }
  }
  for (size_t k = 0; k < 24; k++) {
    const auto v = static_cast<uint8_t>(8 + 10 * k);
    t[232 + k] = Rgb{v, v, v};
  }
  return t;
}

// An unset preference counts as blinking; only an explicit false turns it off.
bool blinkOption(const std::optional<bool>& b) { return !b.has_value() || *b; }

}  // namespace

// The table is built on the first call and keeps one address for the life of the program, so a
// DynamicPalette can point at it without owning it.
const PaletteTable& builtinPalette() {
  static const PaletteTable table = makeBuiltinPalette();
  return table;
}

// When the source owns its table, defaults points into that table. Copying the pointer alone would
// leave this palette tied to memory the source frees, so the table is cloned and defaults aimed at
// the clone. A table that is not owned is shared by pointer.
DynamicPalette& DynamicPalette::operator=(const DynamicPalette& o) {
  if (this == &o) return *this;
  if (o.owned) {
    owned = std::make_unique<PaletteTable>(*o.owned);
    defaults = owned.get();
  } else {
    owned.reset();
    defaults = o.defaults;
  }
  mask = o.mask;
  current = o.current;
  return *this;
}

// A table equal to the built-in one is not stored: the private copy is dropped and the shared
// table used.
void DynamicPalette::changeDefault(const PaletteTable& table) {
  if (table == builtinPalette()) {
    owned.reset();
    defaults = &builtinPalette();
  } else {
    if (!owned) owned = std::make_unique<PaletteTable>();
    *owned = table;
    defaults = owned.get();
  }
  // Entries with their mask bit set hold an override and keep it; the rest follow the new defaults
  // at once.
  for (size_t i = 0; i < 256; i++) {
    if (!mask[i]) current[i] = (*defaults)[i];
  }
}

// Packs the kind into the top bit: ANSI mode 4 becomes 0x8004 and private mode 4 stays 0x0004.
uint16_t modeTag(Mode m) {
  const ModeInfo& info = mode_table[static_cast<size_t>(m)];
  return static_cast<uint16_t>(info.number | (info.ansi ? 0x8000 : 0));
}

std::optional<Mode> modeFromInt(uint16_t number, bool ansi) {
  // The top bit is the ANSI marker in modeTag, so such a number cannot name a mode.
  if (number >= 0x8000) return std::nullopt;
  for (size_t i = 0; i < mode_count; i++) {
    if (mode_table[i].number == number && mode_table[i].ansi == ansi) return static_cast<Mode>(i);
  }
  return std::nullopt;
}

// States are 1 for set and 2 for reset; a number that matches nothing keeps 0. State 4 goes to
// listed numbers that have no bit here. The ANSI ranges leave out 12 because that mode is in the
// table and must report its real value.
ModeReport ModeState::report(uint16_t number, bool ansi) const {
  ModeReport r{number, ansi, 0};
  if (!ansi && number == 117) {
    r.state = 4;
  } else if (ansi && (number == 1 || number == 5 || number == 7 || (number >= 10 && number <= 11) ||
                      (number >= 13 && number <= 19))) {
    r.state = 4;
  } else if (std::optional<Mode> m = modeFromInt(number, ansi)) {
    r.state = get(*m) ? 1 : 2;
  }
  return r;
}

Terminal::~Terminal() {
  retired_alternate_.reset();
  alternate_.reset();
  primary_.reset();
}

// The alternate screen gets no scrollback. Image limits come from the primary screen as it is now,
// so changes made to them after init carry over.
Screen::Options Terminal::screenOptions(bool alt) const {
  Screen::Options o;
  o.cols = cols;
  o.rows = rows;
  if (alt) {
    o.max_scrollback_bytes = 0;
  }
  if (primary_) {
    o.image_limit = primary_->images.limit;
    o.image_load_limits = primary_->images.load_limits;
  }
  return o;
}

Terminal::InitError Terminal::init(const Options& o) {
  // Rejected before any member changes. A zero size would also make the rows - 1 and cols - 1
  // bounds below wrap around.
  if (o.cols == 0 || o.rows == 0) return InitError::InvalidValue;
  cols = o.cols;
  rows = o.rows;
  Screen::Options so;
  so.cols = cols;
  so.rows = rows;
  so.max_scrollback_bytes = o.max_scrollback_bytes;
  so.max_scrollback_lines = o.max_scrollback_lines;
  so.image_limit = o.image_limit;
  so.image_load_limits = o.image_load_limits;
  primary_ = std::make_unique<Screen>();
  if (primary_->init(so) != PageError::none) {
    primary_.reset();
    return InitError::OutOfMemory;
  }
  active_ = primary_.get();
  active_key_ = ScreenKey::primary;
  generations_ = {0, 0};
  layoutTabstops();
  palette = o.palette;
  colors = o.colors;
  modes.defaults = o.default_modes & mode_mask;
  modes.current = modes.defaults;
  // Set only in the current modes, after they are copied from the defaults. Both resets therefore
  // have to apply the blink preference again.
  modes.set(Mode::cursor_blinking, blinkOption(o.cursor_blink));
  modes.saved = builtin_default_modes;
  flags = flag_focused | flag_visible | flag_reclaim_history;
  // The value lives inside flags, so it must be written after the assignment above or it would be
  // lost.
  setChecksumExtension(o.checksum_extension);
  // Bounds are inclusive, in the order top, bottom, left, right: 80 columns give a right edge of
  // 79.
  scrolling_region = {0, static_cast<uint16_t>(rows - 1), 0, static_cast<uint16_t>(cols - 1)};
  status_display = 0;
  cursor_style_default = true;
  default_cursor_shape = o.cursor_shape;
  default_cursor_blink = o.cursor_blink;
  default_checksum_extension = o.checksum_extension & 31;
  primary_->cursor.shape = o.cursor_shape;
  return InitError::none;
}

// Replaces a five-bit field inside flags and leaves the other bits alone. Higher bits of the
// argument are dropped, so 33 is stored as 1.
void Terminal::setChecksumExtension(uint8_t v) {
  flags = (flags & ~(31u << checksum_extension_shift)) | (uint32_t{v & 31u} << checksum_extension_shift);
}

ImageGrid Terminal::imageGrid() const {
  return ImageGrid{width_px, height_px, cols, rows, scrolling_region.top, scrolling_region.bottom,
                   scrolling_region.left, scrolling_region.right};
}

// One bit per column, with a stop at every eighth. The last column gets none: 80 columns take 10
// bytes with stops at 8 to 72, and 9 columns have no stop at all. Stops set earlier are discarded.
void Terminal::layoutTabstops() {
  tabstops_.assign((cols + 7u) / 8u, 0);
  for (uint32_t c = 8; c + 1 < cols; c += 8) tabstops_[c / 8] |= static_cast<uint8_t>(1u << (c % 8));
}

// With origin mode on, home is the top left corner of the scrolling region, not of the screen. The
// pending wrap belongs to the old position and is dropped.
void Terminal::homeCursor() {
  Screen& s = screen();
  s.cursor.pending_wrap = false;
  const bool origin = modes.get(Mode::origin);
  const uint16_t x = origin ? scrolling_region.left : 0;
  const uint16_t y = origin ? scrolling_region.top : 0;
  setCursorAt(x, y);
}

// Coordinates are absolute and must lie on the screen; callers clamp them or take them from the
// region. A move within the row takes the horizontal path.
void Terminal::setCursorAt(uint16_t x, uint16_t y) {
  Screen& s = screen();
  if (y != s.cursor.y) {
    s.cursorAbsolute(x, y);
  } else {
    s.cursorHorizontal(x);
  }
}

PageError Terminal::deccolm(bool value) {
  if (!modes.get(Mode::allow_column_switch)) {
    // The caller has already stored the new bit, so a refused switch must turn it off again.
    modes.set(Mode::column_132, false);
    return PageError::none;
  }
  modes.set(Mode::column_132, value);
  ResizeRequest request;
  request.cols = value ? 132 : 80;
  request.rows = rows;
  // A failed resize returns here, before anything is erased or the cursor moves.
  if (resize(request) != ResizeError::none) return PageError::OutOfMemory;
  eraseDisplay(EraseDisplayMode::complete, false);
  homeCursor();
  return PageError::none;
}

// Returns the screen that was left, so the caller can copy its cursor. An empty result means
// either that the screen was already active or that creating it failed; only a failure writes to
// error, so callers must set it to none first.
std::optional<Screen*> Terminal::switchScreen(ScreenKey key, PageError* error) {
  if (key == active_key_) return std::nullopt;
  Screen& from = screen();
  from.endHyperlink();
  std::unique_ptr<Screen>& slot = key == ScreenKey::primary ? primary_ : alternate_;
  if (!slot && key == ScreenKey::alternate && retired_alternate_) {
    // Emptied by the reset that retired it; it takes the primary screen's image settings as a
    // new screen would.
    const Screen::Options o = screenOptions(true);
    slot = std::move(retired_alternate_);
    slot->images.setLimit(slot->pages, o.image_limit);
    slot->images.load_limits = o.image_load_limits;
  }
  if (!slot) {
    auto made = std::make_unique<Screen>();
    PageError e = made->init(screenOptions(key == ScreenKey::alternate));
    if (e != PageError::none) {
      if (error) *error = e;
      return std::nullopt;
    }
    // The slot is filled only after init succeeds, so a failed attempt leaves it empty and the
    // next switch tries again.
    slot = std::move(made);
  }
  Screen& to = *slot;
  to.charset = from.charset;
  to.clearSelection();
  // The entered screen's counter ends up above both: 3 and 7 give 8. Anyone comparing it with the
  // last value seen on either screen notices the change.
  to.images.change_counter = std::max(to.images.change_counter, from.images.change_counter) + 1;
  flags |= dirty_clear;
  // The key and the pointer describe the same choice and must change together.
  active_key_ = key;
  active_ = &to;
  return &from;
}

// Carries the pen, shape, wrap state, protection, semantic state and position across, but no
// hyperlink. The old values are remembered first because committing the pen can fail, and then the
// entered screen keeps its own cursor and position.
void Terminal::copyCursor(Screen& entered, const Screen& left) {
  entered.endHyperlink();
  const Style saved_style = entered.cursor.style;
  const CursorShape saved_shape = entered.cursor.shape;
  const bool saved_wrap = entered.cursor.pending_wrap, saved_prot = entered.cursor.protected_;
  const uint8_t saved_sc = entered.cursor.semantic_content;
  const bool saved_sf = entered.cursor.semantic_flag;
  const uint32_t saved_next = entered.cursor.next_implicit_id;

  Cursor& c = entered.cursor;
  c.style = left.cursor.style;
  c.shape = left.cursor.shape;
  c.pending_wrap = left.cursor.pending_wrap;
  c.protected_ = left.cursor.protected_;
  c.semantic_content = left.cursor.semantic_content;
  c.semantic_flag = left.cursor.semantic_flag;
  c.next_implicit_id = left.cursor.next_implicit_id;
  if (c.semantic_content != 0) entered.semantic_prompts_seen = true;
  if (PageError e = entered.updateCursorStyle(); e != PageError::none) {
    // The failed commit released the old id: commit the remembered pen again.
    c.style = saved_style;
    // That id is already released, so the cursor must not hold on to it during the second commit.
    c.style_id = 0;
    (void)entered.updateCursorStyle();
    c.shape = saved_shape;
    c.pending_wrap = saved_wrap;
    c.protected_ = saved_prot;
    c.semantic_content = saved_sc;
    c.semantic_flag = saved_sf;
    c.next_implicit_id = saved_next;
    log::warn("terminal", "cursor copy failed entering alt screen err=", errOf(e));
    return;
  }
  entered.cursorAbsolute(left.cursor.x, left.cursor.y);
}

PageError Terminal::switchScreenMode(uint16_t which, bool value) {
  // saveCursor writes to the active screen, so it must run before the switch to store the position
  // in the screen being left.
  if (which == 1049 && value) saveCursor();
  // The alternate screen is cleared while it is still active; after the switch the same call would
  // erase the primary screen.
  if (which == 1047 && !value && active_key_ == ScreenKey::alternate) {
    eraseDisplay(EraseDisplayMode::complete, false);
  }
  PageError error = PageError::none;
  std::optional<Screen*> left = switchScreen(value ? ScreenKey::alternate : ScreenKey::primary, &error);
  if (error != PageError::none) return error;
  // Leaving through 1049 restores the saved cursor instead of copying the alternate screen's, even
  // if the primary was already active. Entering erases the alternate screen each time, but copies
  // the cursor only if a switch took place.
  if (which == 1049) {
    if (!value) {
      restoreCursor();
      return PageError::none;
    }
    eraseDisplay(EraseDisplayMode::complete, false);
    if (left) copyCursor(screen(), **left);
    return PageError::none;
  }
  // 47 and 1047 carry the cursor over in both directions.
  if (left) copyCursor(screen(), **left);
  return PageError::none;
}

// One slot per screen, overwritten by each save. Origin mode is a terminal mode but is stored with
// the cursor, so a restore can change it.
void Terminal::saveCursor() {
  Screen& s = screen();
  s.saved_cursor = SavedCursor{s.cursor.x,           s.cursor.y,           s.cursor.style,
                               s.cursor.protected_,  s.cursor.pending_wrap, modes.get(Mode::origin),
                               s.charset};
}

void Terminal::restoreCursor() {
  Screen& s = screen();
  // With nothing saved, the default values are restored. The slot is not emptied, so the same
  // state can be restored repeatedly.
  const SavedCursor v = s.saved_cursor.value_or(SavedCursor{});
  s.cursor.style = v.style;
  if (PageError e = s.updateCursorStyle(); e != PageError::none) {
    log::warn("terminal", "restoreCursor error updating style err=", errOf(e));
    // If the saved pen cannot be committed, the default pen takes its place and the rest of the
    // restore goes on.
    s.cursor.style = Style{};
    (void)s.updateCursorStyle();
  }
  s.charset = v.charset;
  modes.set(Mode::origin, v.origin);
  s.cursor.pending_wrap = v.pending_wrap;
  s.cursor.protected_ = v.protected_;
  // The screen may have shrunk since the save: column 100 on an 80-column screen becomes 79.
  setCursorAt(std::min<uint16_t>(v.x, static_cast<uint16_t>(cols - 1)),
              std::min<uint16_t>(v.y, static_cast<uint16_t>(rows - 1)));
  // Written again after the move, so the saved value holds whatever the move did to it.
  s.cursor.pending_wrap = v.pending_wrap;
}

// Resets a chosen set of modes and the active screen's pen, charset and saved cursor. Text and
// cursor position stay. The bits are set directly, so turning off origin mode here does not home
// the cursor as a mode change would.
void Terminal::softReset() {
  for (Mode m : {Mode::cursor_visible, Mode::insert, Mode::origin, Mode::wraparound, Mode::reverse_wrap,
                 Mode::reverse_wrap_extended, Mode::keyboard_action, Mode::cursor_keys,
                 Mode::keypad_application, Mode::left_right_margins}) {
    modes.set(m, modes.defaults & ModeState::bit(m));
  }
  scrolling_region = {0, static_cast<uint16_t>(rows - 1), 0, static_cast<uint16_t>(cols - 1)};
  Screen& s = screen();
  s.cursor.style = Style{};
  (void)s.updateCursorStyle();
  s.cursor.protected_ = false;
  s.protected_mode = ProtectedMode::off;
  s.charset = CharsetState{};
  s.saved_cursor.reset();
  status_display = 0;
  cursor_style_default = true;
  flags &= ~flag_modify_other_keys_2;
  setChecksumExtension(default_checksum_extension);
  modes.set(Mode::cursor_blinking, blinkOption(default_cursor_blink));
  s.cursor.shape = default_cursor_shape;
  // Without overrides the current colours need no change, and the palette is not marked dirty.
  if (palette.mask.any()) {
    palette.current = *palette.defaults;
    palette.mask.reset();
    flags |= dirty_palette;
  }
}

// A screen emptied in place: fresh pages, the cursor home with the default pen and no link, an
// empty image storage with the same limit and settings, and none of its saved or mode state.
void Terminal::emptyScreen(Screen& p) {
  // Kept across the storage reset and raised by one, so the counter moves forward and the emptied
  // storage counts as a change.
  const uint64_t change_counter = p.images.change_counter;
  p.images.deinit(p.pages);
  p.images.next_image_id = ImageStorage::first_terminal_id;
  p.images.animation_generation.reset();
  p.images.bumpGeneration();
  p.images.change_counter = change_counter + 1;
  // The images and the selection refer to the pages, so both are released before the pages are
  // reset.
  p.clearSelection();
  p.pages.reset();
  // Assigning a fresh Cursor would lose the pointer to this pin, so it is set aside and put back,
  // with its garbage mark cleared.
  Pin* cursor_pin = p.cursor.page_pin;
  cursor_pin->garbage = false;
  p.cursor = Cursor{};
  p.cursor.page_pin = cursor_pin;
  p.saved_cursor.reset();
  p.charset = CharsetState{};
  p.protected_mode = ProtectedMode::off;
  p.kitty_keyboard = {};
  p.kitty_keyboard_index = 0;
  p.semantic_prompts_seen = false;
  p.semantic_options = 0;
}

void Terminal::fullReset() {
  if (alternate_) {
    generations_[1]++;
    // The alternate screen is gone for the terminal (its generation says so); its pages wait,
    // emptied, for the next time the alternate screen is entered at this size.
    retired_alternate_ = std::move(alternate_);
    emptyScreen(*retired_alternate_);
  }
  // Moving the owner does not move the Screen, so active_ may still point at the retired one and
  // has to be set back to the primary.
  active_ = primary_.get();
  active_key_ = ScreenKey::primary;

  emptyScreen(*primary_);

  // Visibility and history reclaiming survive, focus is forced on, and everything else in flags
  // drops to zero, mouse reporting included. The checksum value and dirty_clear share this word,
  // so they are written afterwards.
  flags = flag_focused | (flags & (flag_visible | flag_reclaim_history));
  setChecksumExtension(default_checksum_extension);
  modes.current = modes.defaults;
  modes.set(Mode::cursor_blinking, blinkOption(default_cursor_blink));
  modes.saved = builtin_default_modes;
  layoutTabstops();
  previous_char.reset();
  pwd.clear();
  title.clear();
  status_display = 0;
  cursor_style_default = true;
  scrolling_region = {0, static_cast<uint16_t>(rows - 1), 0, static_cast<uint16_t>(cols - 1)};
  primary_->cursor.shape = default_cursor_shape;
  // Only the overrides go; the configured default table stays.
  palette.current = *palette.defaults;
  palette.mask.reset();
  glyphs.deinit();
  // A registration outlives a reset; only a chunked command in progress is forgotten.
  if (kitty_dnd) kitty_dnd->clearPending();
  flags |= dirty_clear;
}

PageError terminal_set_mode_effects(Terminal& t, Mode mode, bool value, const ModeEffectHooks* hooks) {
  // Repeating the current value does nothing, so the hook hears only real changes.
  if (mode == Mode::synchronized_output) {
    if (t.modes.get(mode) == value) return PageError::none;
    t.modes.set(mode, value);
    if (hooks && hooks->set_synchronized_output) hooks->set_synchronized_output(value);
    return PageError::none;
  }
  // Stored before the effects run: homeCursor reads the origin bit, and deccolm may overwrite the
  // column bit.
  t.modes.set(mode, value);
  // Replaces a three-bit field in flags, so v must be at most 7. Mouse modes share one field for
  // events and one for format, and the last change wins: turning 1003 on and then 1000 off leaves
  // no event reporting.
  auto setField = [&](unsigned shift, unsigned v) {
    t.flags = (t.flags & ~(7u << shift)) | (v << shift);
  };
  using ME = Terminal::MouseEvent;
  using MF = Terminal::MouseFormat;
  switch (mode) {
    case Mode::column_132: return t.deccolm(value);
    case Mode::origin: t.homeCursor(); break;
    // Every cell's default colours swap: the next frame is rebuilt whole, not only changed rows.
    case Mode::reverse_video: t.flags |= Terminal::dirty_reverse_colors; break;
    case Mode::mouse_x10: setField(Terminal::mouse_event_shift, unsigned(value ? ME::x10 : ME::none)); break;
    case Mode::mouse_normal:
      setField(Terminal::mouse_event_shift, unsigned(value ? ME::normal : ME::none));
      break;
    case Mode::mouse_button:
      setField(Terminal::mouse_event_shift, unsigned(value ? ME::button : ME::none));
      break;
    case Mode::mouse_any: setField(Terminal::mouse_event_shift, unsigned(value ? ME::any : ME::none)); break;
    case Mode::mouse_utf8: setField(Terminal::mouse_format_shift, unsigned(value ? MF::utf8 : MF::x10)); break;
    case Mode::mouse_sgr: setField(Terminal::mouse_format_shift, unsigned(value ? MF::sgr : MF::x10)); break;
    case Mode::mouse_urxvt:
      setField(Terminal::mouse_format_shift, unsigned(value ? MF::urxvt : MF::x10));
      break;
    case Mode::mouse_sgr_pixels:
      setField(Terminal::mouse_format_shift, unsigned(value ? MF::sgr_pixels : MF::x10));
      break;
    case Mode::alt_screen_47: return t.switchScreenMode(47, value);
    case Mode::alt_screen_1047: return t.switchScreenMode(1047, value);
    case Mode::alt_screen_1049: return t.switchScreenMode(1049, value);
    case Mode::save_cursor_1048:
      if (value) {
        t.saveCursor();
      } else {
        t.restoreCursor();
      }
      break;
    case Mode::left_right_margins:
      // Turning the mode off restores full-width margins; turning it on keeps the current ones.
      if (!value) {
        t.scrolling_region.left = 0;
        t.scrolling_region.right = static_cast<uint16_t>(t.cols - 1);
      }
      break;
    case Mode::visibility_reports:
      // Reports go out only when the mode is turned on, and both the hook table and the single
      // hook may be absent.
      if (value && hooks && hooks->report_visibility) hooks->report_visibility();
      break;
    case Mode::in_band_size_reports:
      if (value && hooks && hooks->send_in_band_size_report) hooks->send_in_band_size_report();
      break;
    default: break;
  }
  return PageError::none;
}

}  // namespace corvath
