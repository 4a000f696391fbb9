#pragma once
// The parser of one OSC string body, owned by the VT parser.
//
// For now it only captures the body into its fixed buffer: recognising the command number and
// building commands (titles, colours, clipboard, hyperlinks, ...) lands with the OSC handling, so
// end() returns no command yet and every OSC string is dropped. The VT parser and the stream
// already call it exactly as they will then.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvath {

// A finished OSC command; the tag is one byte. Payloads arrive with the OSC handling.
struct OscCommand {
  enum class Tag : uint8_t {
    invalid,
    change_window_title,
    change_window_icon,
    semantic_prompt,
    clipboard_contents,
    report_pwd,
    mouse_shape,
    color_operation,
    kitty_color_protocol,
    show_desktop_notification,
    hyperlink_start,
    hyperlink_end,
    conemu_sleep,
    conemu_show_message_box,
    conemu_change_tab_title,
    conemu_progress_report,
    conemu_wait_input,
    conemu_guimacro,
    conemu_run_process,
    conemu_output_environment_variable,
    conemu_xterm_emulation,
    conemu_comment,
    kitty_text_sizing,
    kitty_clipboard_protocol,
    kitty_dnd_protocol,
    hierarchical_context,
    kitty_desktop_notification,
    unknown,
    program_status,
  };
  Tag tag = Tag::invalid;
};

class OscParser {
 public:
  // Size of the inline capture buffer: OSC bodies up to this size need no allocation.
  static constexpr size_t kInlineCapacity = 2048;

  // Forgets the previous string; ready for a new one.
  void reset() noexcept;
  // One body byte (0x20 to 0xFF).
  void next(uint8_t byte) noexcept;
  // A run of body bytes from 0x20 up; the same as next() for each byte.
  void nextSlice(std::string_view bytes) noexcept;
  // Ends the string. `terminator` is the byte that ended it (BEL, ESC, CAN or SUB), when there
  // is one. Returns the finished command, valid until the next reset(), or nullptr when
  // the string yields no command.
  [[nodiscard]] OscCommand* end(std::optional<uint8_t> terminator) noexcept;

  // The body bytes kept so far (at most kInlineCapacity).
  std::string_view captured() const { return {reinterpret_cast<const char*>(buf_.data()), len_}; }
  // Whether body bytes were dropped because the capture was full.
  bool truncated() const { return truncated_; }

 private:
  OscCommand command_;
  size_t len_ = 0;
  bool truncated_ = false;
  std::array<uint8_t, kInlineCapacity> buf_{};
};

}  // namespace corvath
