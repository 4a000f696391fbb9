/*
 * Turns runtime actions and queued termio messages into text in which values are set apart by
 * blanks. For an action, actionName gives the word for the tag and actionFields the payload behind
 * it, with a leading blank, so the two can be joined as they are; termioText gives word and fields
 * together. Both formatters build one string through the helpers num, unum, str and boolean, which
 * put the blank before each value. Byte strings go through quoted, so a quote or control byte
 * inside them can't be taken for layout. No state is kept between calls.
 */
#include "tests/tools/surfacerun_format.h"

#include "core/app/runtime/runtime_action.h"
#include "tests/tools/vtreplay_state.h"

#include <cstdio>
#include <iterator>

namespace surfacerun {

namespace {

// The position in this list is the action's tag: quit is 0, size_limit is 22. The reserved entries
// hold places 21, 27, 30 and 31; dropping one would give each later tag its neighbour's name. A
// new name has to go at the index equal to its tag.
constexpr std::string_view kActionNames[] = {
    "quit", "new_window", "new_tab", "close_tab", "new_split", "close_all_windows", "toggle_maximize",
    "toggle_fullscreen", "toggle_tab_overview", "toggle_window_decorations", "toggle_quick_terminal",
    "toggle_command_palette", "toggle_visibility", "toggle_background_opacity", "move_tab", "goto_tab",
    "goto_split", "goto_window", "resize_split", "equalize_splits", "toggle_split_zoom", "reserved_21",
    "size_limit", "reset_window_size", "initial_size", "cell_size", "scrollbar", "reserved_27", "inspector",
    "show_gtk_inspector", "reserved_30", "reserved_31", "desktop_notification", "set_title", "set_tab_title",
    "set_window_title", "prompt_title", "pwd", "mouse_shape", "mouse_visibility", "mouse_over_link",
    "renderer_health", "open_config", "quit_timer", "float_window", "secure_input", "key_sequence", "key_table",
    "color_change", "reload_config", "config_change", "close_window", "ring_bell", "selection_changed", "undo",
    "redo", "check_for_updates", "open_url", "show_child_exited", "progress_report", "show_on_screen_keyboard",
    "command_finished", "start_search", "end_search", "search_total", "search_selected", "readonly",
    "copy_title_to_clipboard", "move_tab_to_new_window", "resize_window", "set_window_theme",
};

// Signed and unsigned fields need their own helper: -1 in a signed field prints as -1 here, while
// an unsigned 0xFFFFFFFF prints as 4294967295 through unum.
void num(std::string& out, long long v) { out += " " + std::to_string(v); }
void unum(std::string& out, unsigned long long v) { out += " " + std::to_string(v); }
// A null pointer gives the bare word null, while the text null comes out in quotes, so the two
// stay distinct. Other strings are read up to their terminator.
void str(std::string& out, const char* s) { out += s ? " " + quoted(s) : std::string(" null"); }
void boolean(std::string& out, bool b) { out += b ? " true" : " false"; }

}  // namespace

// %g keeps six significant digits, so 0.5 prints as 0.5 and 1000000 as 1e+06; even the longest
// result fits the buffer with room to spare.
std::string number(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

std::string quoted(std::string_view bytes) {
  // vtreplay's escapes, and backslashes and quotes escaped so that the text reads back.
  std::string out = "\"";
  size_t start = 0;
  // Runs one step past the last byte so that the text after the last backslash or quote is flushed
  // too. For a"b the run a is written, then \", then at i == 3 the run b.
  for (size_t i = 0; i <= bytes.size(); ++i) {
    if (i < bytes.size() && bytes[i] != '\\' && bytes[i] != '"') continue;
    // Runs are cut at ASCII bytes alone, so a UTF-8 sequence reaches escaped in one piece. An
    // empty run, as between two quotes in a row, has no bytes to add.
    out += vtreplay::escaped(bytes.substr(start, i - start));
    if (i < bytes.size()) {
      out += '\\';
      out += bytes[i];
    }
    start = i + 1;
  }
  return out + "\"";
}

// The view points at a string literal and stays valid for the whole program. The bound check lets
// a caller pass a tag from outside the table.
std::string_view actionName(uint32_t tag) {
  return tag < std::size(kActionNames) ? kActionNames[tag] : std::string_view("unknown");
}

// The payload is a union, so the tag alone decides which member may be read; tag and payload must
// belong together. An action with no case below yields an empty string.
std::string actionFields(const corvath_action_s& a) {
  const corvath_action_u& u = a.action;
  std::string out;
  // Tags accepted by carriesWord leave here with their one number, so a case added below for such
  // a tag would not be reached.
  if (corvath::app::carriesWord(a.tag)) {
    unum(out, u.u32);
    return out;
  }
  switch (a.tag) {
    case CORVATH_ACTION_MOVE_TAB: num(out, u.i64); break;
    case CORVATH_ACTION_GOTO_TAB: num(out, u.i32); break;
    case CORVATH_ACTION_RESIZE_SPLIT:
      unum(out, u.resize_split.amount);
      unum(out, u.resize_split.direction);
      break;
    case CORVATH_ACTION_SIZE_LIMIT:
      unum(out, u.size_limit.min_width);
      unum(out, u.size_limit.min_height);
      unum(out, u.size_limit.max_width);
      unum(out, u.size_limit.max_height);
      break;
    case CORVATH_ACTION_INITIAL_SIZE:
    case CORVATH_ACTION_CELL_SIZE:
    case CORVATH_ACTION_RESIZE_WINDOW:
      unum(out, u.size.width);
      unum(out, u.size.height);
      break;
    case CORVATH_ACTION_SCROLLBAR:
      unum(out, u.scrollbar.total);
      unum(out, u.scrollbar.offset);
      unum(out, u.scrollbar.len);
      break;
    case CORVATH_ACTION_RESERVED_31:
      unum(out, u.reserved.a);
      unum(out, u.reserved.b);
      break;
    case CORVATH_ACTION_DESKTOP_NOTIFICATION:
      str(out, u.desktop_notification.title);
      str(out, u.desktop_notification.body);
      break;
    case CORVATH_ACTION_SET_TITLE:
    case CORVATH_ACTION_SET_TAB_TITLE:
    case CORVATH_ACTION_SET_WINDOW_TITLE: str(out, u.set_title.title); break;
    case CORVATH_ACTION_PWD: str(out, u.pwd.pwd); break;
    case CORVATH_ACTION_START_SEARCH: str(out, u.start_search.needle); break;
    // The link is taken by pointer and length, not up to a terminator, which is why str is not
    // used.
    case CORVATH_ACTION_MOUSE_OVER_LINK:
      if (u.mouse_over_link.url)
        out += " " + quoted({u.mouse_over_link.url, u.mouse_over_link.len});
      else
        out += " null";
      break;
    // The fields after the flag are printed just for an active sequence; an inactive one gives "
    // false" alone, so the number of fields varies.
    case CORVATH_ACTION_KEY_SEQUENCE:
      boolean(out, u.key_sequence.active);
      if (u.key_sequence.active) {
        unum(out, u.key_sequence.kind);
        unum(out, u.key_sequence.key);
        unum(out, u.key_sequence.mods);
      }
      break;
    // The name belongs to activation; for other kinds the output ends after the kind number.
    case CORVATH_ACTION_KEY_TABLE:
      unum(out, u.key_table.kind);
      if (u.key_table.kind == CORVATH_KEY_TABLE_ACTIVATE)
        out += " " + quoted({u.key_table.name ? u.key_table.name : "", u.key_table.len});
      break;
    case CORVATH_ACTION_COLOR_CHANGE:
      num(out, u.color_change.which);
      unum(out, u.color_change.r);
      unum(out, u.color_change.g);
      unum(out, u.color_change.b);
      break;
    case CORVATH_ACTION_RELOAD_CONFIG: boolean(out, u.reload_config.soft); break;
    // Prints whether a config is present rather than its address, which could differ from run to
    // run.
    case CORVATH_ACTION_CONFIG_CHANGE: out += u.config_change.config ? " ptr" : " null"; break;
    case CORVATH_ACTION_OPEN_URL:
      unum(out, u.open_url.kind);
      out += " " + quoted({u.open_url.url ? u.open_url.url : "", u.open_url.len});
      break;
    case CORVATH_ACTION_SHOW_CHILD_EXITED:
      unum(out, u.child_exited.exit_code);
      unum(out, u.child_exited.runtime_ms);
      break;
    case CORVATH_ACTION_PROGRESS_REPORT:
      unum(out, u.progress_report.state);
      num(out, u.progress_report.progress);
      break;
    case CORVATH_ACTION_COMMAND_FINISHED:
      num(out, u.command_finished.exit_code);
      unum(out, u.command_finished.duration);
      break;
    case CORVATH_ACTION_SEARCH_TOTAL: num(out, u.search_total.total); break;
    case CORVATH_ACTION_SEARCH_SELECTED: num(out, u.search_selected.selected); break;
    default: break;
  }
  return out;
}

// These are the kinds for which termioText reads writeBytes; a new write kind has to be added in
// both places.
bool isWrite(const corvath::termio::TermioMessage& m) {
  using K = corvath::termio::TermioMessage::Kind;
  return m.kind() == K::write_small || m.kind() == K::write_stable || m.kind() == K::write_alloc;
}

std::string termioText(const corvath::termio::TermioMessage& m) {
  using K = corvath::termio::TermioMessage::Kind;
  std::string out;
  auto flag = [&](bool b) { boolean(out, b); };
  // Each case assigns the word first and appends its fields after it, because the helpers add to
  // out. There is no default, so a compiler that checks enum switches can report a kind without a
  // case.
  switch (m.kind()) {
    case K::write_small:
    case K::write_stable:
    case K::write_alloc: {
      const auto b = m.writeBytes();
      out = m.kind() == K::write_small ? "small" : m.kind() == K::write_stable ? "stable" : "alloc";
      out += " " + quoted({reinterpret_cast<const char*>(b.data()), b.size()});
      return out;
    }
    case K::color_scheme_report: out = "color_scheme_report"; flag(m.force()); break;
    case K::visibility_report: out = "visibility_report"; flag(m.visible()); flag(m.force()); break;
    case K::crash: out = "crash"; break;
    case K::change_config: out = "change_config"; out += m.configRecord() ? " ptr" : " null"; break;
    case K::inspector: out = "inspector"; flag(m.flagValue()); break;
    case K::resize: {
      const corvath::termio::SizeRecord s = m.size();
      out = "resize";
      // The order is part of the output: screen, cell, then padding as top, bottom, right, left. A
      // screen of 800 by 600 with 10 by 20 cells and 4 on the right and left gives "resize 800 600
      // 10 20 0 0 4 4".
      for (uint32_t v : {s.screen_width, s.screen_height, s.cell_width, s.cell_height, s.padding_top, s.padding_bottom,
                         s.padding_right, s.padding_left})
        unum(out, v);
      break;
    }
    case K::size_report: out = "size_report"; unum(out, m.sizeReportStyle()); break;
    case K::clear_screen: out = "clear_screen"; flag(m.flagValue()); break;
    case K::scroll_viewport:
      out = "scroll_viewport";
      num(out, m.scrollRequest().amount);
      unum(out, static_cast<unsigned>(m.scrollRequest().kind));
      break;
    case K::selection_scroll: out = "selection_scroll"; flag(m.flagValue()); break;
    case K::jump_to_prompt: out = "jump_to_prompt"; num(out, m.promptDelta()); break;
    case K::start_synchronized_output: out = "start_synchronized_output"; break;
    case K::linefeed_mode: out = "linefeed_mode"; flag(m.flagValue()); break;
    case K::focused: out = "focused"; flag(m.flagValue()); break;
    // The printed words for both grants differ in order from the enumerators, so a search for one
    // form does not find the other.
    case K::clipboard_grant_read: out = "clipboard_read_grant"; break;
    case K::clipboard_grant_write: out = "clipboard_write_grant"; break;
  }
  return out;
}

}  // namespace surfacerun
