#pragma once
// The vocabulary between a VT stream and its handler: every control, sequence, OSC command, DCS or
// APC event and printed text becomes one of these actions. The tag numbers and names are fixed:
// logs print the names, and recorders store the numbers.

#include <array>
#include <cstdint>
#include <string_view>

#include "core/terminal/writer.h"

namespace corvath {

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
  };
  static constexpr size_t kTagCount = 108;

  // The tag's name, as logs print it (without the leading ".").
  static std::string_view name(Tag tag) noexcept;
  // Writes "." followed by the tag's name. False when the writer fails.
  [[nodiscard]] static bool tagName(Tag tag, Writer& w);
};

}  // namespace corvath
