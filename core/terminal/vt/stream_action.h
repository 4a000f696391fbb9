#pragma once
// The vocabulary between a VT stream and its handler: every control, sequence, OSC command, DCS or
// APC event and printed text becomes one of these actions. The tag numbers and names are fixed:
// logs print the names, and recorders store the numbers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/terminal/vt/parser.h"
#include "core/support/writer.h"

namespace corvath {

struct ApcCommand;

struct StreamAction {
  // Fits in 7 bits.
  enum class Tag : uint8_t {
    print,
    print_slice,
    print_repeat,
    bell,
    backspace,
    horizontal_tab,
    horizontal_tab_back,
    linefeed,
    carriage_return,
    enquiry,
    invoke_charset,
    cursor_up,
    cursor_down,
    cursor_left,
    cursor_right,
    cursor_col,
    cursor_row,
    cursor_col_relative,
    cursor_row_relative,
    cursor_pos,
    cursor_style,
    erase_display_below,
    erase_display_above,
    erase_display_complete,
    erase_display_scrollback,
    erase_display_scroll_complete,
    erase_line_right,
    erase_line_left,
    erase_line_complete,
    erase_line_right_unless_pending_wrap,
    delete_chars,
    erase_chars,
    insert_lines,
    insert_blanks,
    delete_lines,
    scroll_up,
    scroll_down,
    tab_clear_current,
    tab_clear_all,
    tab_set,
    tab_reset,
    index,
    next_line,
    reverse_index,
    full_reset,
    set_mode,
    reset_mode,
    save_mode,
    restore_mode,
    request_mode,
    request_mode_unknown,
    top_and_bottom_margin,
    left_and_right_margin,
    left_and_right_margin_ambiguous,
    save_cursor,
    restore_cursor,
    modify_key_format,
    mouse_shift_capture,
    protected_mode_off,
    protected_mode_iso,
    protected_mode_dec,
    size_report,
    title_push,
    title_pop,
    xtversion,
    device_attributes,
    device_status,
    kitty_keyboard_query,
    kitty_keyboard_push,
    kitty_keyboard_pop,
    kitty_keyboard_set,
    kitty_keyboard_set_or,
    kitty_keyboard_set_not,
    dcs_hook,
    dcs_put,
    dcs_unhook,
    apc_start,
    apc_end,
    apc_put,
    apc_put_slice,
    end_hyperlink,
    active_status_display,
    decaln,
    window_title,
    report_pwd,
    show_desktop_notification,
    progress_report,
    start_hyperlink,
    clipboard_contents,
    mouse_shape,
    configure_charset,
    set_attributes,
    kitty_color_report,
    color_operation,
    semantic_prompt,
    kitty_clipboard,
    kitty_dnd,
    resize_window,
    osc_unknown,
    mouse_shape_reset,
    request_xt_checksum,
    xt_checksum_extension,
    program_status,
    soft_reset,
    back_index,
    forward_index,
    insert_columns,
    delete_columns,
    // A run of DCS body bytes taken at once (`bytes`); the same as one dcs_put per byte.
    dcs_put_slice,
  };
  static constexpr size_t kTagCount = 109;

  // Payload types. Rows and columns are one-based as the sequence gave them; counts are passed
  // unchanged (the terminal operation decides what 0 means) unless a row of the dispatch says
  // otherwise.
  enum class CharsetSlot : uint8_t { g0, g1, g2, g3 };
  enum class CharsetBank : uint8_t { gl, gr };
  enum class Charset : uint8_t { utf8, ascii, british, dec_special };
  struct InvokeCharset {
    CharsetBank bank;
    CharsetSlot slot;
    // A single shift applies to the next printed character only (always into GL).
    bool single_shift;
  };
  struct ConfigureCharset {
    CharsetSlot slot;
    Charset charset;
  };
  struct CursorMovement {
    uint16_t count;
    bool carriage_return;
  };
  struct CursorPos {
    uint16_t row;
    uint16_t col;
  };
  // top and bottom rows, or left and right columns; 0 means the default.
  struct Margins {
    uint16_t first;
    uint16_t second;
  };
  // A mode by number and kind; for every tag but request_mode_unknown one the terminal knows.
  struct Mode {
    uint16_t value;
    bool ansi;
  };
  // The five CSI t reports, in this order; the first four name the size kinds one position
  // further on (in-band report first) and the fifth is the title report.
  enum class SizeReport : uint8_t { csi_14_t, csi_16_t, csi_18_t, csi_19_t, csi_21_t };
  enum class DeviceAttributes : uint8_t { primary, secondary, tertiary };
  enum class StatusDisplay : uint8_t { main, status_line };
  // DECRQCRA: identifier and rectangle (the page parameter is not used).
  struct ChecksumRequest {
    uint16_t id;
    uint16_t top;
    uint16_t left;
    uint16_t bottom;
    uint16_t right;
  };
  struct ResizeWindow {
    uint16_t rows;
    uint16_t cols;
  };
  // A run of printable text: code points, or ASCII bytes 0x20-0x7F when `ascii` is set.
  struct PrintSlice {
    const uint32_t* codepoints;
    const uint8_t* ascii;
    size_t length;
  };
  struct Sgr {
    std::span<const uint16_t> params;
    uint32_t params_sep;
  };
  // The end of an APC string: whether it ended with ESC or ST, and the command made of it (only
  // when it did; nullptr when the string gives no command).
  struct ApcEnd {
    bool terminated;
    const ApcCommand* command;
  };
  // The device-status request: the number in the low 15 bits, the "?" marker in the top bit.
  static constexpr uint16_t kDeviceStatusDec = 0x8000;

  union Payload {
    Payload() : codepoint(0) {}
    uint32_t codepoint;            // print
    PrintSlice print_slice;        // print_slice
    uint16_t count;                // counts, cursor_col/row, title_push/pop, kitty_keyboard_pop
    CursorMovement cursor_move;    // cursor_up, cursor_down
    CursorPos cursor_pos;          // cursor_pos
    uint8_t cursor_style;          // cursor_style (0-6)
    bool flag;                     // erase_* (protected), mouse_shift_capture, modify_key_format
    InvokeCharset invoke_charset;  // invoke_charset
    ConfigureCharset configure_charset;
    Mode mode;  // set/reset/save/restore/request_mode, request_mode_unknown
    Margins margins;            // top_and_bottom_margin, left_and_right_margin
    SizeReport size_report;     // size_report
    DeviceAttributes device_attributes;
    uint16_t device_status;     // device_status
    uint8_t kitty_flags;        // kitty_keyboard_push/set/set_or/set_not (5 bits)
    Parser::DcsHook dcs_hook;   // dcs_hook
    uint8_t byte;               // dcs_put, apc_put
    std::span<const uint8_t> bytes;  // apc_put_slice, dcs_put_slice
    ApcEnd apc_end;             // apc_end
    StatusDisplay status_display;
    Sgr sgr;                    // set_attributes
    ResizeWindow resize;        // resize_window
    ChecksumRequest checksum;   // request_xt_checksum
    uint8_t checksum_extension;  // xt_checksum_extension (5 bits)
    const OscCommand* osc;      // the OSC actions
    uint8_t mouse_shape;        // mouse_shape: a `MouseShape`
  };

  Tag tag = Tag::print;
  // Valid for the call that hands the action over; views point into the stream.
  Payload p;

  StreamAction() = default;
  explicit StreamAction(Tag t) : tag(t) {}

  // The tag's name, as logs print it (without the leading ".").
  static std::string_view name(Tag tag) noexcept;
  // Writes "." followed by the tag's name. False when the writer fails.
  [[nodiscard]] static bool tagName(Tag tag, Writer& w);
};

}  // namespace corvath
