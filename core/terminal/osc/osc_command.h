#pragma once
// What one OSC string becomes: `OscCommand`, a tag and the fields of that tag. Text fields are
// views into the parser's capture buffer (followed there by a NUL that the view does not count);
// they and the request lists stay valid until the parser starts the next string.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/terminal/osc/color_request.h"
#include "core/terminal/osc/kitty_color.h"
#include "core/terminal/osc/program_status.h"
#include "core/terminal/osc/semantic_prompt.h"

namespace corvath {

// How an OSC ended: `st` for ESC (the start of ST) or no terminator byte, `bel` for BEL. A reply
// ends the same way.
enum class Terminator : uint8_t { st = 0, bel = 1 };

// The terminator's bytes: BEL, or ESC "\".
inline std::string_view terminatorText(Terminator t) { return t == Terminator::bel ? "\x07" : "\x1b\\"; }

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

  struct SemanticPrompt {
    SemanticPromptAction action = SemanticPromptAction::fresh_line;
    std::string_view options_unvalidated;
  };
  struct ClipboardContents {
    uint8_t kind = 'c';
    std::string_view data;
    Terminator terminator = Terminator::st;
  };
  struct Value {
    std::string_view value;
  };
  struct ColorOperation {
    ColorOperationSource op = ColorOperationSource::osc_4;
    ColorRequestList requests;
    Terminator terminator = Terminator::st;
  };
  struct KittyColorProtocol {
    KittyColorRequestList list;
    Terminator terminator = Terminator::st;
  };
  struct ShowDesktopNotification {
    std::string_view title;
    std::string_view body;
  };
  struct HyperlinkStart {
    std::optional<std::string_view> id;
    std::string_view uri;
  };
  struct ConemuSleep {
    uint16_t duration_ms = 100;
  };
  struct ConemuChangeTabTitle {
    bool reset = false;  // otherwise `value`
    std::string_view value;
  };
  enum class ProgressState : uint8_t { remove, set, error, indeterminate, pause };
  struct ConemuProgressReport {
    ProgressState state = ProgressState::remove;
    std::optional<uint8_t> progress;  // 0-100
  };
  struct ConemuXtermEmulation {
    std::optional<bool> keyboard;
    std::optional<bool> output;
  };
  struct KittyTextSizing {
    uint8_t scale = 1;
    uint8_t width = 0;
    uint8_t numerator = 0;
    uint8_t denominator = 0;
    uint8_t valign = 0;
    uint8_t halign = 0;
    std::string_view text;
  };
  // OSC 5522, 72 and 99: metadata, ";" and an optional payload.
  struct KittyProtocol {
    std::string_view metadata;
    std::optional<std::string_view> payload;
    Terminator terminator = Terminator::st;
  };
  struct HierarchicalContext {
    enum class Action : uint8_t { start = 0, end = 1 };
    Action action = Action::start;
    std::string_view id;
    std::string_view metadata;
  };
  // OSC 7501: a query (answered with the capabilities) or a validated report.
  struct ProgramStatus {
    bool query = false;
    Terminator terminator = Terminator::st;
    ProgramStatusReport report;
  };
  struct Unknown {
    std::string_view content;
    bool truncated = false;
    Terminator terminator = Terminator::st;
  };

  Tag tag = Tag::invalid;
  // Only the member of the current tag is meaningful.
  std::string_view change_window_title;
  std::string_view change_window_icon;
  SemanticPrompt semantic_prompt;
  ClipboardContents clipboard_contents;
  Value report_pwd;
  Value mouse_shape;
  ColorOperation color_operation;
  KittyColorProtocol kitty_color_protocol;
  ShowDesktopNotification show_desktop_notification;
  HyperlinkStart hyperlink_start;
  ConemuSleep conemu_sleep;
  // The text of conemu_show_message_box, conemu_guimacro, conemu_run_process,
  // conemu_output_environment_variable and conemu_comment.
  std::string_view conemu_text;
  ConemuChangeTabTitle conemu_change_tab_title;
  ConemuProgressReport conemu_progress_report;
  ConemuXtermEmulation conemu_xterm_emulation;
  KittyTextSizing kitty_text_sizing;
  KittyProtocol kitty_clipboard_protocol;
  KittyProtocol kitty_dnd_protocol;
  HierarchicalContext hierarchical_context;
  KittyProtocol kitty_desktop_notification;
  ProgramStatus program_status;
  Unknown unknown;
};

}  // namespace corvath
