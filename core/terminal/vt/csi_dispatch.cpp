// The CSI half of the stream's decoding: which finished CSI sequence becomes which action, with
// its parameter defaults, and the warning that each refused form logs.

#include <algorithm>

#include "core/terminal/vt/stream_warnings.h"
#include "core/terminal/vt/terminal_stream.h"

namespace corvath {
namespace {

using Tag = StreamAction::Tag;
using CW = CsiWarning;
using IW = IntermediatesWarning;

// Mode numbers of 32768 and up are refused before they are looked up.
constexpr uint16_t kMaxModeNumber = 32767;

// The numbers accepted after "CSI ?". Set, reset, save, restore and request all look here through
// streamKnowsMode, so an added number is let through by all five at once. The search is linear and
// does not rely on the order.
constexpr uint16_t kDecModes[] = {1,    3,    4,    5,    6,    7,    8,    9,    12,   25,
                                  40,   45,   47,   66,   67,   69,   1000, 1002, 1003, 1004,
                                  1005, 1006, 1007, 1015, 1016, 1035, 1036, 1039, 1045, 1047,
                                  1048, 1049, 2004, 2026, 2027, 2031, 2033, 2048, 5522};
// Modes of sequences without "?". 4 and 12 are in both tables, so a number means nothing without
// the ansi flag: "CSI 4 h" and "CSI ? 4 h" set different modes. That is why the flag travels with
// the number in each mode action.
constexpr uint16_t kAnsiModes[] = {2, 4, 12, 20};

// True for exactly one intermediate equal to c. The parser puts private markers such as "?" and
// true intermediates such as "$" in the same list, so "CSI ? 5 $ p" holds two and matches neither
// alone.
bool isOnly(const Parser::Csi& csi, uint8_t c) {
  return csi.intermediates.size() == 1 && csi.intermediates[0] == c;
}

}  // namespace

bool streamKnowsMode(uint16_t value, bool ansi) noexcept {
  if (ansi) return std::find(std::begin(kAnsiModes), std::end(kAnsiModes), value) != std::end(kAnsiModes);
  return std::find(std::begin(kDecModes), std::end(kDecModes), value) != std::end(kDecModes);
}

// Selects on the final byte, then on the intermediates, then on the count and values of the
// parameters. A sequence that fails a check is logged and emits nothing; the mode lists of h, l, r
// and s are the exception, as they judge each number by itself. Parameters are read by index only
// after n shows that they exist.
void TerminalStream::applyCsi(const Parser::Csi& csi) {
  const auto& params = csi.params;
  const size_t n = params.size();
  const bool plain = csi.intermediates.empty();
  auto emitCount = [&](Tag tag, uint16_t count) {
    StreamAction a(tag);
    a.p.count = count;
    emit(a);
  };
  // A count: none is 1, one is passed unchanged, more are refused.
  auto countRow = [&](Tag tag, CW invalid, IW with_intermediates, bool zero_is_one = false) {
    if (!plain) return logStreamWarning(with_intermediates, csi.intermediates);
    if (n > 1) return logStreamWarning(invalid, csi);
    // An explicit 0 survives: "CSI C" sends 1 but "CSI 0 C" sends 0, so the receiver of the action
    // can still tell them apart.
    uint16_t count = n == 0 ? 1 : params[0];
    if (zero_is_one && count == 0) count = 1;
    emitCount(tag, count);
  };
  // The same checks as countRow, for actions that also carry a carriage-return flag. The flag is
  // all that separates E from B and F from A, which share their tags.
  auto cursorMove = [&](Tag tag, bool cr, CW invalid, IW with_intermediates) {
    if (!plain) return logStreamWarning(with_intermediates, csi.intermediates);
    if (n > 1) return logStreamWarning(invalid, csi);
    StreamAction a(tag);
    // uint16_t{1} keeps the conditional at the parameter's type. A plain 1 would make it an int,
    // which a braced list refuses to narrow.
    a.p.cursor_move = {n == 0 ? uint16_t{1} : params[0], cr};
    emit(a);
  };
  auto emitMode = [&](Tag tag, uint16_t value, bool ansi) {
    StreamAction a(tag);
    a.p.mode = {value, ansi};
    emit(a);
  };

  switch (csi.final) {
    case '@':
      if (!plain) return logStreamWarning(CW::ignoring_unimplemented_csi_at, csi);
      if (n > 1) return logStreamWarning(CW::invalid_ich_command, csi);
      // Zero is raised to 1 here, unlike in countRow: "CSI @" and "CSI 0 @" both insert one blank,
      // "CSI 5 @" inserts five.
      return emitCount(Tag::insert_blanks, n == 0 || params[0] == 0 ? 1 : params[0]);
    case 'A':
    // An alias of A in its warnings too: a refused "CSI ? k" is logged with A's warning.
    case 'k':
      return cursorMove(Tag::cursor_up, false, CW::invalid_cursor_up_command,
                        IW::ignoring_unimplemented_csi_A_with_intermediates);
    case 'B':
      return cursorMove(Tag::cursor_down, false, CW::invalid_cursor_down_command,
                        IW::ignoring_unimplemented_csi_B_with_intermediates);
    case 'C':
      return countRow(Tag::cursor_right, CW::invalid_cursor_right_command,
                      IW::ignoring_unimplemented_csi_C_with_intermediates);
    case 'D':
    case 'j':
      return countRow(Tag::cursor_left, CW::invalid_cursor_left_command,
                      IW::ignoring_unimplemented_csi_D_with_intermediates);
    case 'E':
      return cursorMove(Tag::cursor_down, true, CW::invalid_cursor_down_command,
                        IW::ignoring_unimplemented_csi_E_with_intermediates);
    case 'F':
      return cursorMove(Tag::cursor_up, true, CW::invalid_cursor_up_command,
                        IW::ignoring_unimplemented_csi_F_with_intermediates);
    case 'G':
    case '`':
      return countRow(Tag::cursor_col, CW::invalid_hpa_command,
                      IW::ignoring_unimplemented_csi_G_with_intermediates);
    case 'H':
    case 'f': {
      if (!plain)
        return logStreamWarning(IW::ignoring_unimplemented_csi_H_with_intermediates,
                                csi.intermediates);
      if (n > 2) return logStreamWarning(CW::invalid_cup_command, csi);
      StreamAction a(Tag::cursor_pos);
      // Each coordinate defaults on its own: "CSI H" gives {1, 1} and "CSI 5 H" gives {5, 1}. A 0
      // that was sent is passed on as 0.
      a.p.cursor_pos = {n >= 1 ? params[0] : uint16_t{1}, n >= 2 ? params[1] : uint16_t{1}};
      return emit(a);
    }
    case 'I':
      return countRow(Tag::horizontal_tab, CW::invalid_horizontal_tab_command,
                      IW::ignoring_unimplemented_csi_I_with_intermediates);
    case 'J':
    case 'K': {
      const bool display = csi.final == 'J';
      const CW invalid =
          display ? CW::invalid_erase_display_command : CW::invalid_erase_line_command;
      // "?" asks for the selective form of the erase. It changes only the flag; the tags are those
      // of the ordinary erase.
      const bool selective = isOnly(csi, '?');
      if ((!plain && !selective) || n > 1) return logStreamWarning(invalid, csi);
      const uint16_t kind = n == 0 ? 0 : params[0];
      // Left without a value because each arm below either sets it or returns. A new arm must do
      // one of the two, or the action is built from an indeterminate tag.
      Tag tag;
      if (display) {
        switch (kind) {
          case 0:
            tag = Tag::erase_display_below;
            break;
          case 1:
            tag = Tag::erase_display_above;
            break;
          case 2:
            tag = Tag::erase_display_complete;
            break;
          case 3:
            tag = Tag::erase_display_scrollback;
            break;
          // Valid for the display only; "CSI 22 K" takes the line switch and is refused there.
          case 22:
            tag = Tag::erase_display_scroll_complete;
            break;
          default:
            return logStreamWarning(invalid, csi);
        }
      } else {
        switch (kind) {
          case 0:
            tag = Tag::erase_line_right;
            break;
          case 1:
            tag = Tag::erase_line_left;
            break;
          case 2:
            tag = Tag::erase_line_complete;
            break;
          default:
            return logStreamWarning(invalid, csi);
        }
      }
      StreamAction a(tag);
      a.p.flag = selective;
      return emit(a);
    }
    case 'L':
      return countRow(Tag::insert_lines, CW::invalid_il_command,
                      IW::ignoring_unimplemented_csi_L_with_intermediates);
    case 'M':
      return countRow(Tag::delete_lines, CW::invalid_dl_command,
                      IW::ignoring_unimplemented_csi_M_with_intermediates);
    case 'P':
      return countRow(Tag::delete_chars, CW::invalid_delete_characters_command,
                      IW::ignoring_unimplemented_csi_P_with_intermediates);
    case 'S':
      return countRow(Tag::scroll_up, CW::invalid_scroll_up_command,
                      IW::ignoring_unimplemented_csi_S_with_intermediates);
    case 'T':
      return countRow(Tag::scroll_down, CW::invalid_scroll_down_command,
                      IW::ignoring_unimplemented_csi_T_with_intermediates);
    case 'W': {
      if (csi.intermediates.size() > 1)
        return logStreamWarning(IW::ignoring_unimplemented_csi_W_with_intermediates,
                                csi.intermediates);
      if (isOnly(csi, '?')) {
        // The parameter has no default in this form: "CSI ? W" is refused, while "CSI W" below
        // counts as 0.
        if (n == 1 && params[0] == 5) return emit(StreamAction(Tag::tab_reset));
        return logStreamWarning(CW::invalid_cursor_tabulation_control, csi);
      }
      if (!plain || n > 1) return logStreamWarning(CW::invalid_cursor_tabulation_control, csi);
      // "CSI W" and "CSI 0 W" both set a tab stop. 5 clears all stops here, but resets them when
      // sent with "?".
      switch (n == 0 ? 0 : params[0]) {
        case 0:
          return emit(StreamAction(Tag::tab_set));
        case 2:
          return emit(StreamAction(Tag::tab_clear_current));
        case 5:
          return emit(StreamAction(Tag::tab_clear_all));
        default:
          return logStreamWarning(CW::invalid_cursor_tabulation_control, csi);
      }
    }
    case 'X':
      return countRow(Tag::erase_chars, CW::invalid_erase_characters_command,
                      IW::ignoring_unimplemented_csi_X_with_intermediates);
    case 'Z':
      return countRow(Tag::horizontal_tab_back, CW::invalid_horizontal_tab_back_command,
                      IW::ignoring_unimplemented_csi_Z_with_intermediates);
    case 'a':
      return countRow(Tag::cursor_col_relative, CW::invalid_hpr_command,
                      IW::ignoring_unimplemented_csi_a_with_intermediates);
    case 'b':
      return countRow(Tag::print_repeat, CW::invalid_print_repeat_command,
                      IW::ignoring_unimplemented_csi_b_with_intermediates);
    // The intermediate alone picks the kind of reply. Parameters are not looked at, so "CSI c" and
    // "CSI 7 c" ask for the same primary attributes.
    case 'c': {
      StreamAction a(Tag::device_attributes);
      if (plain)
        a.p.device_attributes = StreamAction::DeviceAttributes::primary;
      else if (isOnly(csi, '>'))
        a.p.device_attributes = StreamAction::DeviceAttributes::secondary;
      else if (isOnly(csi, '='))
        a.p.device_attributes = StreamAction::DeviceAttributes::tertiary;
      else
        return logStreamWarning(CW::invalid_device_attributes_command, csi);
      return emit(a);
    }
    case 'd':
      return countRow(Tag::cursor_row, CW::invalid_vpa_command,
                      IW::ignoring_unimplemented_csi_d_with_intermediates);
    case 'e':
      return countRow(Tag::cursor_row_relative, CW::invalid_vpr_command,
                      IW::ignoring_unimplemented_csi_e_with_intermediates);
    case 'g': {
      if (!plain)
        return logStreamWarning(IW::ignoring_unimplemented_csi_g_with_intermediates,
                                csi.intermediates);
      if (n > 1) return logStreamWarning(CW::invalid_tab_clear_command, csi);
      const uint16_t mode = n == 0 ? 0 : params[0];
      // Has to come before the cast in the last line of this case: 259 would wrap to 3 there and
      // be logged as a mode that is in fact known.
      if (mode > 255) return logStreamWarning(NumberWarning::invalid_tab_clear_mode, mode);
      if (mode == 0) return emit(StreamAction(Tag::tab_clear_current));
      if (mode == 3) return emit(StreamAction(Tag::tab_clear_all));
      return logStreamUnknownTabClearMode(static_cast<uint8_t>(mode));
    }
    case 'h':
    case 'l': {
      const bool ansi = plain;
      // No intermediate selects the ANSI table, a lone "?" the DEC table; any other combination is
      // refused before a single mode changes.
      if (!plain && !isOnly(csi, '?')) return logStreamWarning(CW::invalid_set_mode_command, csi);
      // Numbers are handled in order and a bad one does not stop the rest: "CSI ? 25 ; 9999 ; 2004
      // h" sets 25, logs 9999 and sets 2004. An empty list emits nothing and logs nothing.
      for (const uint16_t v : params) {
        if (v > kMaxModeNumber || !streamKnowsMode(v, ansi)) {
          logStreamWarning(NumberWarning::unimplemented_mode, v);
          continue;
        }
        emitMode(csi.final == 'h' ? Tag::set_mode : Tag::reset_mode, v, ansi);
      }
      return;
    }
    case 'm': {
      if (plain) {
        StreamAction a(Tag::set_attributes);
        // The separators go along because they change the meaning: "4:3" is one underline
        // attribute with a style, "4;3" is underline followed by italic. Neither the count nor the
        // values are checked at this level.
        a.p.sgr = {params, csi.params_sep};
        return emit(a);
      }
      if (csi.intermediates.size() > 1)
        return logStreamWarning(IW::ignoring_unimplemented_csi_m_with_intermediates,
                                csi.intermediates);
      // Index 0 is valid: the list is not empty, since the plain form has returned, and longer
      // lists were refused just above.
      if (csi.intermediates[0] != '>')
        return logStreamWarning(ByteWarning::unknown_csi_m_with_intermediate,
                                csi.intermediates[0]);
      // CSI > Pp ; Pv m: only modifyOtherKeys (4) at level 2 sets the flag.
      StreamAction a(Tag::modify_key_format);
      a.p.flag = false;
      // "CSI > m" without parameters is accepted and clears the flag.
      if (n == 0) return emit(a);
      const uint16_t pp = params[0];
      // "CSI > 3 ; 2 m" is refused for its resource number and "CSI > 4 ; 2 ; 1 m" for its length,
      // both before the flag is worked out.
      if ((pp != 0 && pp != 1 && pp != 2 && pp != 4) || n > 2)
        return logStreamWarning(CW::invalid_set_modify_key_format, csi);
      // n is tested first, so params[1] is read only if it was sent. "CSI > 4 ; 2 m" gives true;
      // "CSI > 4 m", "CSI > 4 ; 1 m" and "CSI > 1 ; 2 m" are valid and give false.
      a.p.flag = n == 2 && pp == 4 && params[1] == 2;
      return emit(a);
    }
    case 'n': {
      if (plain) {
        // Exactly one parameter is needed; "CSI n" has no default report and is logged.
        if (n == 1 && (params[0] == 5 || params[0] == 6)) {
          StreamAction a(Tag::device_status);
          a.p.device_status = params[0];
          return emit(a);
        }
        return logStreamWarning(CW::invalid_device_status_report_command, csi);
      }
      // Tested before the length of the list, so "?" followed by a further intermediate is logged
      // as an invalid status report and not as an unimplemented intermediate.
      if (csi.intermediates[0] == '?') {
        if (csi.intermediates.size() == 1 && n == 1 &&
            (params[0] == 6 || params[0] == 996 || params[0] == 998)) {
          StreamAction a(Tag::device_status);
          // Plain and DEC requests share one field, and the added bit tells "CSI ? 6 n" from "CSI
          // 6 n". It must be a bit that 6, 996 and 998 leave clear, or the number could not be
          // recovered.
          a.p.device_status = static_cast<uint16_t>(params[0] | StreamAction::kDeviceStatusDec);
          return emit(a);
        }
        return logStreamWarning(CW::invalid_device_status_report_command, csi);
      }
      if (csi.intermediates.size() > 1)
        return logStreamWarning(IW::ignoring_unimplemented_csi_n_with_intermediates,
                                csi.intermediates);
      // Clears the same flag that "CSI > 4 ; 2 m" sets, whatever parameters come with it.
      if (csi.intermediates[0] == '>') {
        StreamAction a(Tag::modify_key_format);
        a.p.flag = false;
        return emit(a);
      }
      return logStreamWarning(ByteWarning::unknown_csi_n_with_intermediate, csi.intermediates[0]);
    }
    case 'p': {
      const auto& im = csi.intermediates;
      const bool ansi_rqm = isOnly(csi, '$');
      // The order matters: the marker "?" comes ahead of the parameters and "$" after them, so the
      // parser collects them in this sequence.
      const bool dec_rqm = im.size() == 2 && im[0] == '?' && im[1] == '$';
      if (ansi_rqm || dec_rqm) {
        if (n != 1) return logStreamWarning(CW::invalid_decrqm_command, csi);
        // An unknown mode is an action too, not a warning, because the program that asked waits
        // for a reply that says so. No kMaxModeNumber test is needed: larger numbers are in
        // neither table and come out as unknown.
        if (streamKnowsMode(params[0], ansi_rqm))
          return emitMode(Tag::request_mode, params[0], ansi_rqm);
        return emitMode(Tag::request_mode_unknown, params[0], ansi_rqm);
      }
      if (isOnly(csi, '!')) {
        // Even a zero is refused: "CSI ! p" resets, "CSI 0 ! p" is logged.
        if (n != 0) return logStreamWarning(CW::invalid_decstr_command, csi);
        return emit(StreamAction(Tag::soft_reset));
      }
      return logStreamWarning(IW::ignoring_unimplemented_csi_p_with_intermediates, im);
    }
    case 'q': {
      // The intermediate decides between unrelated commands that share the final q: space for the
      // cursor style, a double quote for protection, ">" for the version query.
      if (isOnly(csi, ' ')) {
        if (n > 1) return logStreamWarning(CW::invalid_set_cursor_style_command, csi);
        const uint16_t style = n == 0 ? 0 : params[0];
        // The bound also makes the cast below lossless; without it a style of 257 would arrive as
        // 1.
        if (style > 6) return logStreamWarning(NumberWarning::invalid_cursor_style_value, style);
        StreamAction a(Tag::cursor_style);
        a.p.cursor_style = static_cast<uint8_t>(style);
        return emit(a);
      }
      if (isOnly(csi, '"')) {
        const uint16_t v = n == 0 ? 0 : params[0];
        if (n > 1 || v > 2) return logStreamWarning(CW::invalid_set_protected_mode_command, csi);
        // 0, 2 and a missing parameter all switch protection off; only 1 switches it on.
        return emit(StreamAction(v == 1 ? Tag::protected_mode_dec : Tag::protected_mode_off));
      }
      if (isOnly(csi, '>')) return emit(StreamAction(Tag::xtversion));
      return logStreamWarning(IW::ignoring_unimplemented_csi_q_with_intermediates,
                              csi.intermediates);
    }
    case 'r': {
      if (plain) {
        if (n > 2) return logStreamWarning(CW::invalid_decstbm_command, csi);
        StreamAction a(Tag::top_and_bottom_margin);
        // Missing margins are 0, not 1, so that "not given" stays distinct from row 1: "CSI r"
        // sends {0, 0} and "CSI 5 r" sends {5, 0}.
        a.p.margins = {n >= 1 ? params[0] : uint16_t{0}, n >= 2 ? params[1] : uint16_t{0}};
        return emit(a);
      }
      if (csi.intermediates.size() > 1)
        return logStreamWarning(CW::ignoring_unimplemented_csi_s_with_intermediates, csi);
      if (!isOnly(csi, '?')) return logStreamWarning(CW::unknown_csi_s_with_intermediate, csi);
      // Restoring filters numbers just as saving does under s, against the DEC table, so both
      // accept the same modes. Each number stands alone; an unknown one is logged and skipped.
      for (const uint16_t v : params) {
        if (v > kMaxModeNumber || !streamKnowsMode(v, false)) {
          logStreamWarning(NumberWarning::unimplemented_restore_mode, v);
          continue;
        }
        emitMode(Tag::restore_mode, v, false);
      }
      return;
    }
    case 's': {
      if (plain) {
        // Without parameters this is either "save cursor" or "reset the left and right margins",
        // depending on whether margin mode (69) is on. The terminal's modes are not consulted
        // here, so the choice is left to the receiver.
        if (n == 0) return emit(StreamAction(Tag::left_and_right_margin_ambiguous));
        if (n > 2) return logStreamWarning(CW::invalid_decslrm_command, csi);
        StreamAction a(Tag::left_and_right_margin);
        // params[0] needs no guard, as the empty case has returned. A missing right margin is 0:
        // "CSI 5 s" sends {5, 0}.
        a.p.margins = {params[0], n >= 2 ? params[1] : uint16_t{0}};
        return emit(a);
      }
      if (csi.intermediates.size() > 1)
        return logStreamWarning(CW::ignoring_unimplemented_csi_s_with_intermediates, csi);
      if (isOnly(csi, '>')) {
        // Nothing, 0 and 1 are the only valid forms; the first two both turn the capture off.
        if (n > 1 || (n == 1 && params[0] > 1))
          return logStreamWarning(CW::invalid_xtshiftescape_command, csi);
        StreamAction a(Tag::mouse_shift_capture);
        a.p.flag = n == 1 && params[0] == 1;
        return emit(a);
      }
      if (isOnly(csi, '?')) {
        for (const uint16_t v : params) {
          if (v > kMaxModeNumber || !streamKnowsMode(v, false)) {
            logStreamWarning(NumberWarning::unimplemented_save_mode, v);
            continue;
          }
          emitMode(Tag::save_mode, v, false);
        }
        return;
      }
      return logStreamWarning(CW::unknown_csi_s_with_intermediate, csi);
    }
    case 't': {
      if (!plain) return logStreamWarning(CW::ignoring_unimplemented_csi_t_with_intermediates, csi);
      if (n == 0) return logStreamWarning(CW::ignoring_csi_t_with_no_parameters, csi);
      // Shared by the reports that take no argument. The empty list was refused above and
      // params[0] is the report number itself, so n > 1 means that something extra followed; each
      // caller supplies the warning for its own number.
      auto report = [&](StreamAction::SizeReport kind, CW extra) {
        if (n > 1) return logStreamWarning(extra, csi);
        StreamAction a(Tag::size_report);
        a.p.size_report = kind;
        emit(a);
      };
      using SR = StreamAction::SizeReport;
      switch (params[0]) {
        case 8: {
          if (n > 3) return logStreamWarning(CW::ignoring_csi_8_t_with_extra_parameters, csi);
          StreamAction a(Tag::resize_window);
          // The two sizes follow the 8: "CSI 8 ; 24 ; 80 t" sends {24, 80}. One that is missing is
          // sent as 0.
          a.p.resize = {n >= 2 ? params[1] : uint16_t{0}, n >= 3 ? params[2] : uint16_t{0}};
          return emit(a);
        }
        case 14:
          return report(SR::csi_14_t, CW::ignoring_csi_14_t_with_extra_parameters);
        case 16:
          return report(SR::csi_16_t, CW::ignoring_csi_16_t_with_extra_parameters);
        case 18:
          return report(SR::csi_18_t, CW::ignoring_csi_18_t_with_extra_parameters);
        case 19:
          return report(SR::csi_19_t, CW::ignoring_csi_19_t_with_extra_parameters);
        case 21:
          return report(SR::csi_21_t, CW::ignoring_csi_21_t_with_extra_parameters);
        case 22:
        case 23: {
          // The second parameter is required and must be 0 or 2. Testing n first keeps params[1]
          // from being read in "CSI 22 t", which is refused.
          if ((n != 2 && n != 3) || (params[1] != 0 && params[1] != 2))
            return logStreamWarning(CW::ignoring_csi_22_23_t_with_extra_parameters, csi);
          // The optional third parameter becomes the count: "CSI 22 ; 0 ; 3 t" is a title_push
          // with 3, "CSI 23 ; 2 t" a title_pop with 0.
          return emitCount(params[0] == 22 ? Tag::title_push : Tag::title_pop,
                           n == 3 ? params[2] : uint16_t{0});
        }
        default:
          return logStreamWarning(CW::ignoring_csi_t_with_unimplemented_parameter, csi);
      }
    }
    case 'u': {
      // Parameters do not matter in the plain form; "CSI 5 u" restores the cursor as "CSI u" does.
      if (plain) return emit(StreamAction(Tag::restore_cursor));
      if (csi.intermediates.size() > 1)
        return logStreamWarning(CW::ignoring_unimplemented_csi_u, csi);
      switch (csi.intermediates[0]) {
        case '?':
          return emit(StreamAction(Tag::kitty_keyboard_query));
        case '>': {
          const uint16_t flags = n == 1 ? params[0] : 0;
          // The protocol has five flag bits, so 31 is all of them set. Larger values are refused
          // whole rather than masked, and the cast to eight bits loses nothing.
          if (flags > 31) return logStreamWarning(CW::invalid_push_kitty_keyboard_command, csi);
          StreamAction a(Tag::kitty_keyboard_push);
          a.p.kitty_flags = static_cast<uint8_t>(flags);
          return emit(a);
        }
        case '<':
          // "CSI < u" pops one entry; a count that was sent, 0 included, is passed on unchanged.
          return emitCount(Tag::kitty_keyboard_pop, n == 1 ? params[0] : uint16_t{1});
        case '=': {
          const uint16_t flags = n >= 1 ? params[0] : 0;
          // A missing mode is 1, which replaces the flags: "CSI = 5 u" is a set with 5, "CSI = 5 ;
          // 2 u" adds those bits and "CSI = 5 ; 3 u" removes them.
          const uint16_t mode = n >= 2 ? params[1] : 1;
          if (flags > 31 || mode < 1 || mode > 3)
            return logStreamWarning(CW::invalid_set_kitty_keyboard_command, csi);
          // The range check above leaves 3 as the only value that can reach the last arm.
          StreamAction a(mode == 1   ? Tag::kitty_keyboard_set
                         : mode == 2 ? Tag::kitty_keyboard_set_or
                                     : Tag::kitty_keyboard_set_not);
          a.p.kitty_flags = static_cast<uint8_t>(flags);
          return emit(a);
        }
        default:
          return logStreamWarning(CW::unknown_csi_s_with_intermediate, csi);
      }
    }
    case 'y': {
      if (isOnly(csi, '*')) {
        if (n > 6) return logStreamWarning(CW::invalid_decrqcra_command, csi);
        // Reads a parameter that may be absent, giving 0 past the end, so a shortened request is
        // accepted.
        auto at = [&](size_t i) { return i < n ? params[i] : uint16_t{0}; };
        StreamAction a(Tag::request_xt_checksum);
        // The second parameter, the page, is skipped: "CSI 7 ; 1 ; 2 ; 3 ; 4 ; 5 * y" sends {7, 2,
        // 3, 4, 5}, the request id followed by the rectangle.
        a.p.checksum = {at(0), at(2), at(3), at(4), at(5)};
        return emit(a);
      }
      if (isOnly(csi, '#')) {
        if (n > 1) return logStreamWarning(CW::invalid_xtchecksum_command, csi);
        StreamAction a(Tag::xt_checksum_extension);
        // The mask belongs to the second arm only and keeps the low five bits, so 33 becomes 1.
        // High bits are dropped silently here, not refused as in the keyboard flags of u.
        a.p.checksum_extension = static_cast<uint8_t>(n == 0 ? 0 : params[0] & 0x1F);
        return emit(a);
      }
      return logStreamWarning(CW::ignoring_unimplemented_csi_y, csi);
    }
    case '}': {
      if (isOnly(csi, '\'')) {
        if (n > 1) return logStreamWarning(CW::invalid_decic_command, csi);
        // As for "@", zero and a missing count both mean one column.
        return emitCount(Tag::insert_columns, n == 0 || params[0] == 0 ? 1 : params[0]);
      }
      // There is no default display: "CSI $ }" and "CSI 2 $ }" fall through to the warning below,
      // as does any other intermediate.
      if (isOnly(csi, '$') && n == 1 && params[0] <= 1) {
        StreamAction a(Tag::active_status_display);
        a.p.status_display = params[0] == 0 ? StreamAction::StatusDisplay::main
                                            : StreamAction::StatusDisplay::status_line;
        return emit(a);
      }
      return logStreamWarning(CW::unimplemented_csi_callback, csi);
    }
    case '~': {
      if (isOnly(csi, '\'')) {
        if (n > 1) return logStreamWarning(CW::invalid_decdc_command, csi);
        // Zero is raised to 1, which mirrors the column insertion above.
        return emitCount(Tag::delete_columns, n == 0 || params[0] == 0 ? 1 : params[0]);
      }
      return logStreamWarning(CW::unimplemented_csi_action, csi);
    }
    default:
      return logStreamWarning(CW::unimplemented_csi_action, csi);
  }
}

}  // namespace corvath
