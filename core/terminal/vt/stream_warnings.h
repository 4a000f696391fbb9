#pragma once
// Warning messages of the VT parser and stream: what they refused, and why, in the log.
//
// A malformed or unsupported sequence never stops the stream; it is dropped with one of these
// messages. Each message has a fixed level, scope and text and appends one value: the CSI in its
// log form, its intermediate bytes, a number, a byte value, a tab clear mode or an error name.
// Some messages are written at most once per key, through one process-wide set of 16 keys shared
// by every such message of the VT handling; once it is full they fall silent for good.
//
// Any thread may log. When both log outputs are off a message costs the switch test only (and,
// for the once-per-key messages, the look-up in the set, which comes first).

#include <cstdint>
#include <span>
#include <string_view>

#include "core/terminal/vt/parser.h"

namespace corvath {

// Claims `key` in the process-wide log-once set. True when this call claimed it (the message is
// to be written); false when it was claimed before or the 16 slots hold other keys. The key is
// used up whether or not any log output is on.
[[nodiscard]] bool claimLogOnceKey(uint16_t key) noexcept;

// The parser's own warnings (scope "parser").
void logParserInvalidIntermediatesCount();
void logParserCsiColonOrMixedSeparators(const Parser::Csi& csi);
// The same refusal made by the stream's CSI dispatch (scope "stream").
void logStreamCsiColonOrMixedSeparators(const Parser::Csi& csi);

// Messages of the CSI dispatch that append the sequence (scope "stream").
enum class CsiWarning : uint8_t {
  ignoring_unimplemented_csi_at,
  invalid_ich_command,
  invalid_cursor_left_command,
  invalid_hpa_command,
  invalid_cup_command,
  invalid_vpr_command,
  invalid_tab_clear_command,
  invalid_set_mode_command,
  invalid_set_modify_key_format,
  invalid_device_status_report_command,
  invalid_decstr_command,
  invalid_decrqm_command,
  invalid_set_cursor_style_command,
  invalid_set_protected_mode_command,
  invalid_decstbm_command,
  ignoring_unimplemented_csi_s_with_intermediates,
  unknown_csi_s_with_intermediate,
  invalid_decslrm_command,
  invalid_xtshiftescape_command,
  ignoring_unimplemented_csi_t_with_intermediates,
  ignoring_csi_t_with_no_parameters,  // error level
  ignoring_csi_8_t_with_extra_parameters,
  ignoring_csi_14_t_with_extra_parameters,
  ignoring_csi_16_t_with_extra_parameters,
  ignoring_csi_18_t_with_extra_parameters,
  ignoring_csi_19_t_with_extra_parameters,
  ignoring_csi_21_t_with_extra_parameters,
  ignoring_csi_22_23_t_with_extra_parameters,   // once per first parameter
  ignoring_csi_t_with_unimplemented_parameter,  // once per first parameter
  ignoring_unimplemented_csi_u,
  invalid_set_kitty_keyboard_command,
  invalid_push_kitty_keyboard_command,
  ignoring_unimplemented_csi_y,
  invalid_xtchecksum_command,
  invalid_decrqcra_command,
  unimplemented_csi_callback,
  invalid_decic_command,
  invalid_decdc_command,
  unimplemented_csi_action,
  invalid_cursor_up_command,
  invalid_cursor_down_command,
  invalid_cursor_right_command,
  invalid_horizontal_tab_command,
  invalid_erase_display_command,
  invalid_erase_line_command,
  invalid_il_command,
  invalid_dl_command,
  invalid_delete_characters_command,
  invalid_scroll_up_command,
  invalid_scroll_down_command,
  invalid_cursor_tabulation_control,
  invalid_erase_characters_command,
  invalid_horizontal_tab_back_command,
  invalid_hpr_command,
  invalid_print_repeat_command,
  invalid_device_attributes_command,
  invalid_vpa_command,
};

// Messages of the CSI dispatch that append the intermediate bytes as they are (scope "stream").
enum class IntermediatesWarning : uint8_t {
  ignoring_unimplemented_csi_A_with_intermediates,
  ignoring_unimplemented_csi_D_with_intermediates,
  ignoring_unimplemented_csi_G_with_intermediates,
  ignoring_unimplemented_csi_H_with_intermediates,
  ignoring_unimplemented_csi_d_with_intermediates,
  ignoring_unimplemented_csi_e_with_intermediates,
  ignoring_unimplemented_csi_g_with_intermediates,
  ignoring_unimplemented_csi_m_with_intermediates,
  ignoring_unimplemented_csi_n_with_intermediates,
  ignoring_unimplemented_csi_p_with_intermediates,
  ignoring_unimplemented_csi_q_with_intermediates,
  ignoring_unimplemented_csi_B_with_intermediates,
  ignoring_unimplemented_csi_C_with_intermediates,
  ignoring_unimplemented_csi_E_with_intermediates,
  ignoring_unimplemented_csi_F_with_intermediates,
  ignoring_unimplemented_csi_I_with_intermediates,
  ignoring_unimplemented_csi_L_with_intermediates,
  ignoring_unimplemented_csi_M_with_intermediates,
  ignoring_unimplemented_csi_P_with_intermediates,
  ignoring_unimplemented_csi_S_with_intermediates,
  ignoring_unimplemented_csi_T_with_intermediates,
  ignoring_unimplemented_csi_W_with_intermediates,
  ignoring_unimplemented_csi_X_with_intermediates,
  ignoring_unimplemented_csi_Z_with_intermediates,
  ignoring_unimplemented_csi_a_with_intermediates,
  ignoring_unimplemented_csi_b_with_intermediates,
};

// Messages of the CSI dispatch that append a number in decimal (scope "stream").
enum class NumberWarning : uint8_t {
  invalid_tab_clear_mode,
  unimplemented_mode,  // once per number
  invalid_cursor_style_value,
  unimplemented_restore_mode,
  unimplemented_save_mode,
};

// Messages of the CSI dispatch that append an intermediate's byte value in decimal ("$" is 36)
// (scope "stream").
enum class ByteWarning : uint8_t {
  unknown_csi_m_with_intermediate,  // once per byte
  unknown_csi_n_with_intermediate,
};

// Messages that append "error." and an error name: the APC input (scope "terminal_apc") and the
// handler's replies (scope "stream_terminal").
enum class ErrorWarning : uint8_t {
  kitty_graphics_protocol_error,
  glyph_protocol_error,
  error_encoding_size_report,
  error_encoding_mode_report,
};

void logStreamWarning(CsiWarning id, const Parser::Csi& csi);
void logStreamWarning(IntermediatesWarning id, std::span<const uint8_t> intermediates);
void logStreamWarning(NumberWarning id, uint16_t value);
void logStreamWarning(ByteWarning id, uint8_t byte);
void logStreamWarning(ErrorWarning id, std::string_view error_name);
// "unknown tab clear mode: " with the mode as "@fromBackingInt(N)" (scope "stream").
void logStreamUnknownTabClearMode(uint8_t mode);

// Messages of the ESC, C0 and C1 handling that append the ESC sequence in its log form
// ("ESC " intermediates " " final) (scope "stream").
enum class EscWarning : uint8_t {
  unimplemented_esc_action,
  invalid_command,
  unimplemented_set_mode,
  invalid_locking_shift_3_right_command,
  invalid_locking_shift_2_right_command,
  invalid_locking_shift_1_right_command,
  invalid_full_reset_command,
  unimplemented_esc_callback,
  invalid_single_shift_3_command,
  invalid_single_shift_2_command,
  invalid_reverse_index_command,
  invalid_tab_set_command,
  invalid_next_line_command,
  invalid_index_command,
  invalid_forward_index_command,
  invalid_back_index_command,
};
void logStreamWarning(EscWarning id, const Parser::Esc& esc);
// "invalid charset intermediate: " with the intermediates as a list of decimal byte values,
// "{ 40, 40 }" (scope "stream").
void logStreamInvalidCharsetIntermediate(std::span<const uint8_t> intermediates);
// "invalid C0 character, ignoring: 0x" and the byte in lower-case hexadecimal; once per byte.
void logStreamInvalidC0(uint8_t byte);
// Info: "executing C1 0x" byte " as ESC " final, every time.
void logStreamExecutingC1(uint8_t byte);
// "ignoring UTF-8-decoded C1 controls, first: 0x" and the code point; once per process (key 0x80).
void logStreamIgnoringUtf8DecodedC1Controls(uint32_t codepoint);
// A failed terminal operation: "error handling VT action action=." name " err=error." error
// (scope "stream_terminal").
void logStreamTerminalErrorHandlingVtAction(std::string_view action_name,
                                            std::string_view error_name);

// The log form of an ESC sequence: "ESC " intermediates " " final.
std::string formatEsc(const Parser::Esc& esc);

namespace testing {
// Empties the process-wide log-once set, so that tests do not depend on their order. Never call
// it outside tests.
void resetLogOnceSetForTesting() noexcept;
}  // namespace testing

}  // namespace corvath
