#include "core/search/vt_event_text.h"

#include <cstdio>

#include "core/search/page_formatter.h"

namespace corvath::search {
namespace {

void hexUpper(std::string& out, uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%X", v);
  out += buf;
}

const char* kC0Names[16] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                            "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI"};

const char* terminatorName(Terminator t) { return t == Terminator::bel ? "bel" : "st"; }

std::string optionalText(const std::optional<std::string_view>& v) {
  return v ? std::string(*v) : std::string("(unset)");
}
std::string optionalFlag(const std::optional<bool>& v) {
  return v ? (*v ? "true" : "false") : "(unset)";
}

void oscMetadata(VTEventMetadata& m, const OscCommand& c) {
  using T = OscCommand::Tag;
  switch (c.tag) {
    case T::invalid:
    case T::hyperlink_end:
    case T::conemu_wait_input: break;
    case T::change_window_title: m.put("data", c.change_window_title); break;
    case T::change_window_icon: m.put("data", c.change_window_icon); break;
    case T::semantic_prompt: {
      static constexpr const char* kActions[] = {
          "fresh_line",          "fresh_line_new_prompt",  "new_command",
          "prompt_start",        "end_prompt_start_input", "end_prompt_start_input_terminate_eol",
          "end_input_start_output", "end_command"};
      m.put("action", kActions[static_cast<size_t>(c.semantic_prompt.action) & 7]);
      m.put("options_unvalidated", c.semantic_prompt.options_unvalidated);
      break;
    }
    case T::clipboard_contents:
      m.put("kind", std::to_string(c.clipboard_contents.kind));
      m.put("data", c.clipboard_contents.data);
      m.put("terminator", terminatorName(c.clipboard_contents.terminator));
      break;
    case T::report_pwd: m.put("value", c.report_pwd.value); break;
    case T::mouse_shape: m.put("value", c.mouse_shape.value); break;
    case T::color_operation: {
      static constexpr const char* kOps[] = {
          "osc_4",   "osc_5",   "osc_10",  "osc_11",  "osc_12",  "osc_13",  "osc_14",  "osc_15",
          "osc_16",  "osc_17",  "osc_18",  "osc_19",  "osc_104", "osc_105", "osc_110", "osc_111",
          "osc_112", "osc_113", "osc_114", "osc_115", "osc_116", "osc_117", "osc_118", "osc_119"};
      const size_t op = static_cast<size_t>(c.color_operation.op);
      m.put("op", op < 24 ? kOps[op] : "?");
      m.put("requests",
            "datastruct.segmented_list.SegmentedList(terminal.osc.parsers.color.Request,2)");
      m.put("terminator", terminatorName(c.color_operation.terminator));
      break;
    }
    case T::kitty_color_protocol:
      m.put("list", "array_list.Aligned(terminal.kitty.color.OSC.Request,null)");
      m.put("terminator", terminatorName(c.kitty_color_protocol.terminator));
      break;
    case T::show_desktop_notification:
      m.put("title", c.show_desktop_notification.title);
      m.put("body", c.show_desktop_notification.body);
      break;
    case T::hyperlink_start:
      m.put("id", optionalText(c.hyperlink_start.id));
      m.put("uri", c.hyperlink_start.uri);
      break;
    case T::conemu_sleep: m.put("duration_ms", std::to_string(c.conemu_sleep.duration_ms)); break;
    case T::conemu_show_message_box:
    case T::conemu_guimacro:
    case T::conemu_run_process:
    case T::conemu_output_environment_variable:
    case T::conemu_comment: m.put("data", c.conemu_text); break;
    case T::conemu_change_tab_title:
      if (c.conemu_change_tab_title.reset)
        m.put("data", "reset");
      else
        m.put("value", c.conemu_change_tab_title.value);
      break;
    case T::conemu_progress_report: {
      static constexpr const char* kStates[] = {"remove", "set", "error", "indeterminate", "pause"};
      const size_t s = static_cast<size_t>(c.conemu_progress_report.state);
      m.put("state", s < 5 ? kStates[s] : "?");
      const auto& p = c.conemu_progress_report.progress;
      m.put("progress", p ? std::to_string(*p) : std::string("(unset)"));
      break;
    }
    case T::conemu_xterm_emulation:
      m.put("keyboard", optionalFlag(c.conemu_xterm_emulation.keyboard));
      m.put("output", optionalFlag(c.conemu_xterm_emulation.output));
      break;
    case T::kitty_text_sizing: {
      const auto& k = c.kitty_text_sizing;
      static constexpr const char* kV[] = {"top", "bottom", "center"};
      static constexpr const char* kH[] = {"left", "right", "center"};
      m.put("scale", std::to_string(k.scale & 7));
      m.put("width", std::to_string(k.width & 7));
      m.put("numerator", std::to_string(k.numerator & 15));
      m.put("denominator", std::to_string(k.denominator & 15));
      m.put("valign", k.valign < 3 ? kV[k.valign] : "?");
      m.put("halign", k.halign < 3 ? kH[k.halign] : "?");
      m.put("text", k.text);
      break;
    }
    case T::kitty_clipboard_protocol:
    case T::kitty_dnd_protocol: {
      const auto& k = c.tag == T::kitty_clipboard_protocol ? c.kitty_clipboard_protocol
                                                           : c.kitty_dnd_protocol;
      m.put("metadata", k.metadata);
      m.put("payload", optionalText(k.payload));
      m.put("terminator", terminatorName(k.terminator));
      break;
    }
    case T::hierarchical_context:
      m.put("action", c.hierarchical_context.action ==
                              OscCommand::HierarchicalContext::Action::start
                          ? "start"
                          : "end");
      m.put("id", c.hierarchical_context.id);
      m.put("metadata", c.hierarchical_context.metadata);
      break;
    case T::kitty_desktop_notification:
      m.put("metadata", c.kitty_desktop_notification.metadata);
      m.put("payload", c.kitty_desktop_notification.payload.value_or(std::string_view{}));
      m.put("terminator", terminatorName(c.kitty_desktop_notification.terminator));
      break;
    case T::unknown:
      m.put("content", c.unknown.content);
      m.put("truncated", c.unknown.truncated ? "true" : "false");
      m.put("terminator", terminatorName(c.unknown.terminator));
      break;
    case T::program_status:
      // The command carries no payload in this core yet; the report form is named as such.
      m.put("report", "terminal.osc.parsers.program_status.Report");
      break;
  }
}

}  // namespace

void VTEventMetadata::put(std::string_view key, std::string_view value) {
  for (auto& [k, v] : entries)
    if (k == key) {
      v = value;
      return;
    }
  entries.emplace_back(std::string(key), std::string(value));
}

const char* parserActionTagName(Parser::Action::Tag tag) {
  static constexpr const char* kNames[] = {"print",    "execute",    "csi_dispatch", "esc_dispatch",
                                           "osc_dispatch", "dcs_hook", "dcs_put",  "dcs_unhook",
                                           "apc_start", "apc_put",   "apc_end"};
  const size_t i = static_cast<size_t>(tag);
  return i < 11 ? kNames[i] : "?";
}

const char* oscTagName(OscCommand::Tag tag) {
  static constexpr const char* kNames[] = {
      "invalid",
      "change_window_title",
      "change_window_icon",
      "semantic_prompt",
      "clipboard_contents",
      "report_pwd",
      "mouse_shape",
      "color_operation",
      "kitty_color_protocol",
      "show_desktop_notification",
      "hyperlink_start",
      "hyperlink_end",
      "conemu_sleep",
      "conemu_show_message_box",
      "conemu_change_tab_title",
      "conemu_progress_report",
      "conemu_wait_input",
      "conemu_guimacro",
      "conemu_run_process",
      "conemu_output_environment_variable",
      "conemu_xterm_emulation",
      "conemu_comment",
      "kitty_text_sizing",
      "kitty_clipboard_protocol",
      "kitty_dnd_protocol",
      "hierarchical_context",
      "kitty_desktop_notification",
      "unknown",
      "program_status",
  };
  const size_t i = static_cast<size_t>(tag);
  return i < sizeof kNames / sizeof kNames[0] ? kNames[i] : "?";
}

void formatPrintedCodepoint(std::string& out, uint32_t cp) {
  out += '\'';
  appendUtf8(out, cp);
  out += "' (U+";
  hexUpper(out, cp);
  out += ')';
}

void formatByteHex(std::string& out, uint8_t byte) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%x", unsigned{byte});
  out += buf;
}

void formatParserAction(std::string& out, const Parser::Action& a) {
  using Tag = Parser::Action::Tag;
  out += "terminal.Parser.Action{ .";
  out += parserActionTagName(a.tag());
  out += " = ";
  switch (a.tag()) {
    case Tag::print: formatPrintedCodepoint(out, a.codepoint()); break;
    case Tag::execute:
    case Tag::dcs_put:
    case Tag::apc_put: formatByteHex(out, a.byte()); break;
    case Tag::csi_dispatch:
      out += ".{ .intermediates = { ... }, .params = { ... }, .params_sep = .{ ... }, .final = ";
      out += std::to_string(a.csi().final);
      out += " }";
      break;
    case Tag::esc_dispatch:
      out += ".{ .intermediates = { ... }, .final = ";
      out += std::to_string(a.esc().final);
      out += " }";
      break;
    case Tag::osc_dispatch: {
      const OscCommand::Tag t = a.osc() ? a.osc()->tag : OscCommand::Tag::invalid;
      out += ".{ .";
      out += oscTagName(t);
      out += " = ";
      switch (t) {
        case OscCommand::Tag::invalid:
        case OscCommand::Tag::hyperlink_end:
        case OscCommand::Tag::conemu_wait_input: out += "void"; break;
        case OscCommand::Tag::change_window_title:
        case OscCommand::Tag::change_window_icon:
        case OscCommand::Tag::conemu_show_message_box:
        case OscCommand::Tag::conemu_guimacro:
        case OscCommand::Tag::conemu_run_process:
        case OscCommand::Tag::conemu_output_environment_variable:
        case OscCommand::Tag::conemu_comment: out += "{ ... }"; break;
        default: out += ".{ ... }"; break;
      }
      out += " }";
      break;
    }
    case Tag::dcs_hook:
      out += ".{ .intermediates = { ... }, .params = { ... }, .final = ";
      out += std::to_string(a.dcsHook().final);
      out += " }";
      break;
    case Tag::dcs_unhook:
    case Tag::apc_start:
    case Tag::apc_end: out += "void"; break;
  }
  out += " }";
}

void encodeVTEventText(std::string& text, VTEventMetadata& metadata, const Parser::Action& a) {
  using Tag = Parser::Action::Tag;
  switch (a.tag()) {
    case Tag::print: formatPrintedCodepoint(text, a.codepoint()); break;
    case Tag::execute:
      text += a.byte() < 16 ? kC0Names[a.byte()] : "?";
      text += " (0x";
      hexUpper(text, a.byte());
      text += ')';
      break;
    case Tag::csi_dispatch: {
      const Parser::Csi& c = a.csi();
      for (const uint8_t i : c.intermediates) {
        text += static_cast<char>(i);
        text += ' ';
      }
      for (size_t i = 0; i < c.params.size(); ++i) {
        if (i) text += ';';
        text += std::to_string(c.params[i]);
      }
      // Each intermediate already carries its blank: a second one would make "CSI > c" read
      // ">  c".
      if (!c.params.empty()) text += ' ';
      text += static_cast<char>(c.final);
      break;
    }
    case Tag::esc_dispatch:
      for (const uint8_t i : a.esc().intermediates) {
        text += static_cast<char>(i);
        text += ' ';
      }
      text += static_cast<char>(a.esc().final);
      break;
    case Tag::osc_dispatch:
      text += oscTagName(a.osc() ? a.osc()->tag : OscCommand::Tag::invalid);
      text += ' ';
      if (a.osc()) oscMetadata(metadata, *a.osc());
      break;
    default: formatParserAction(text, a); break;
  }
}

}  // namespace corvath::search
