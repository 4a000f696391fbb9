/*
 * Turns stream actions into lines in `actions`, which a test reads after feeding its input. A line
 * is the action's name, followed by a space and the text from describePayload when there is any.
 * Print and APC data skip that path and go through openRun, which extends the last line if it
 * belongs to the same kind of run. Any other recorded action in between therefore ends a run, and
 * the next piece of text starts a new line.
 */
#pragma once
// Test helper: a stream handler that records every action as one line of text, so that tests of
// the stream's decoding need no terminal. Runs of printed text are merged into one "text" line and
// runs of APC bytes into one "apc_bytes" line, so that how the stream cut its input into calls does
// not show; everything else is recorded one line per action.

#include <string>
#include <vector>

#include "core/terminal/vt/apc_handler.h"
#include "core/terminal/vt/stream_action.h"
#include "core/terminal/vt/terminal_stream.h"

namespace corvath::testing {

// Writes one code point as one to four UTF-8 bytes, without checking that it is valid. For U+00E9,
// 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
inline void appendRecordedUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | cp >> 6));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | cp >> 12));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | cp >> 18));
    out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The payload of an action as text ("" for actions without one).
inline std::string describePayload(const StreamAction& a) {
  using T = StreamAction::Tag;
  // The tag decides which member of p is meaningful, so each case reads only the member that
  // belongs to its tags.
  const auto& p = a.p;
  auto num = [](unsigned v) { return std::to_string(v); };
  switch (a.tag) {
    case T::print_repeat:
    case T::horizontal_tab:
    case T::horizontal_tab_back:
    case T::cursor_left:
    case T::cursor_right:
    case T::cursor_col:
    case T::cursor_row:
    case T::cursor_col_relative:
    case T::cursor_row_relative:
    case T::delete_chars:
    case T::erase_chars:
    case T::insert_lines:
    case T::insert_blanks:
    case T::delete_lines:
    case T::scroll_up:
    case T::scroll_down:
    case T::title_push:
    case T::title_pop:
    case T::kitty_keyboard_pop:
    case T::insert_columns:
    case T::delete_columns:
      return num(p.count);
    case T::cursor_up:
    case T::cursor_down:
      return num(p.cursor_move.count) + (p.cursor_move.carriage_return ? " cr" : "");
    case T::cursor_pos:
      return num(p.cursor_pos.row) + "," + num(p.cursor_pos.col);
    case T::cursor_style:
      return num(p.cursor_style);
    case T::erase_display_below:
    case T::erase_display_above:
    case T::erase_display_complete:
    case T::erase_display_scrollback:
    case T::erase_display_scroll_complete:
    case T::erase_line_right:
    case T::erase_line_left:
    case T::erase_line_complete:
      // An unprotected erase has an empty payload, so its line is the bare action name.
      return p.flag ? "protected" : "";
    case T::mouse_shift_capture:
    case T::modify_key_format:
      return p.flag ? "true" : "false";
    case T::invoke_charset:
      return std::string(p.invoke_charset.bank == StreamAction::CharsetBank::gl ? "gl" : "gr") +
             "=g" + num(static_cast<unsigned>(p.invoke_charset.slot)) +
             (p.invoke_charset.single_shift ? " single" : "");
    case T::configure_charset: {
      // Indexed by the charset's enum value, so the order of the names must match the enum.
      static const char* kNames[] = {"utf8", "ascii", "british", "dec_special"};
      return "g" + num(static_cast<unsigned>(p.configure_charset.slot)) + "=" +
             kNames[static_cast<unsigned>(p.configure_charset.charset)];
    }
    case T::set_mode:
    case T::reset_mode:
    case T::save_mode:
    case T::restore_mode:
    case T::request_mode:
    case T::request_mode_unknown:
      // The question mark tells DEC private modes from ANSI ones: private 7 reads "?7", ANSI 4
      // reads "4".
      return std::string(p.mode.ansi ? "" : "?") + num(p.mode.value);
    case T::top_and_bottom_margin:
    case T::left_and_right_margin:
      return num(p.margins.first) + "," + num(p.margins.second);
    case T::size_report:
      return num(static_cast<unsigned>(p.size_report));
    case T::device_attributes:
      return num(static_cast<unsigned>(p.device_attributes));
    case T::device_status:
      // The DEC flag shares the value with the report number; the mask strips the top bit before
      // printing.
      return std::string(p.device_status & StreamAction::kDeviceStatusDec ? "?" : "") +
             num(p.device_status & 0x7FFF);
    case T::kitty_keyboard_push:
    case T::kitty_keyboard_set:
    case T::kitty_keyboard_set_or:
    case T::kitty_keyboard_set_not:
      return num(p.kitty_flags);
    case T::dcs_hook: {
      std::string s(reinterpret_cast<const char*>(p.dcs_hook.intermediates.data()),
                    p.dcs_hook.intermediates.size());
      // Every parameter gets a semicolon, the last one too: parameters 1 and 2 with final byte q
      // read "1;2;q", after any intermediates.
      for (uint16_t v : p.dcs_hook.params) s += num(v) + ";";
      s.push_back(static_cast<char>(p.dcs_hook.final));
      return s;
    }
    case T::dcs_put:
      return std::string(1, static_cast<char>(p.byte));
    case T::apc_end: {
      std::string s = p.apc_end.terminated ? "terminated" : "cancelled";
      // The command may be null, in which case the line says only how the sequence ended.
      if (const ApcCommand* c = p.apc_end.command) {
        // Indexed by the kind's enum value, so a new kind needs its name here at the matching
        // position.
        static const char* kKinds[] = {"kitty", "glyph", "other"};
        s += std::string(" ") + kKinds[static_cast<unsigned>(c->kind)];
        if (c->kind == ApcCommand::Kind::glyph_protocol)
          s += " '" + std::string(c->glyph.text()) + "'";
        else
          s += " '" + std::string(c->bytes.begin(), c->bytes.end()) + "'";
        if (c->truncated) s += " truncated";
      }
      return s;
    }
    case T::active_status_display:
      return num(static_cast<unsigned>(p.status_display));
    case T::set_attributes: {
      std::string s;
      for (size_t i = 0; i < p.sgr.params.size(); ++i) {
        // Bit i-1 holds the separator in front of parameter i. With parameters 4, 3, 1 and only
        // bit 0 set, the text is "4:3;1", which keeps subparameters apart from separate
        // attributes.
        if (i) s += (p.sgr.params_sep >> (i - 1) & 1) ? ":" : ";";
        s += num(p.sgr.params[i]);
      }
      return s;
    }
    case T::resize_window:
      return num(p.resize.rows) + "," + num(p.resize.cols);
    case T::request_xt_checksum:
      return num(p.checksum.id) + ":" + num(p.checksum.top) + "," + num(p.checksum.left) + "," +
             num(p.checksum.bottom) + "," + num(p.checksum.right);
    case T::xt_checksum_extension:
      return num(p.checksum_extension);
    default:
      // Tags not listed above are recorded by name alone, so a new action with a payload needs its
      // own case for tests to see its values.
      return "";
  }
}

class RecordingHandler : public StreamHandler {
 public:
  void handle(const StreamAction& a) override {
    using T = StreamAction::Tag;
    if (a.tag == T::print || a.tag == T::print_slice) {
      std::string& text = openRun("text ");
      if (a.tag == T::print) {
        appendRecordedUtf8(text, a.p.codepoint);
      } else if (a.p.print_slice.ascii) {
        // A slice carries either ASCII bytes or code points; a non-null ascii pointer selects the
        // first, which needs no encoding.
        text.append(reinterpret_cast<const char*>(a.p.print_slice.ascii), a.p.print_slice.length);
      } else {
        for (size_t i = 0; i < a.p.print_slice.length; ++i)
          appendRecordedUtf8(text, a.p.print_slice.codepoints[i]);
      }
      return;
    }
    if (a.tag == T::apc_put || a.tag == T::apc_put_slice) {
      std::string& bytes = openRun("apc_bytes ");
      if (a.tag == T::apc_put)
        bytes.push_back(static_cast<char>(a.p.byte));
      else
        bytes.append(reinterpret_cast<const char*>(a.p.bytes.data()), a.p.bytes.size());
      return;
    }
    if (a.tag == T::dcs_put_slice) {
      // Recorded as the bytes one by one would be, so that a run and its bytes read the same.
      for (const uint8_t b : a.p.bytes) {
        StreamAction put(T::dcs_put);
        put.p.byte = b;
        // Goes back through handle as a single dcs_put, which takes the general path below and so
        // recurses only once.
        handle(put);
      }
      return;
    }
    std::string line(StreamAction::name(a.tag));
    const std::string payload = describePayload(a);
    if (!payload.empty()) line += " " + payload;
    actions.push_back(line);
  }

  std::vector<std::string> actions;

 private:
  std::string& openRun(const std::string& prefix) {
    // rfind with position 0 is a starts-with test. The trailing space in the prefix keeps it from
    // matching a longer action name.
    if (actions.empty() || actions.back().rfind(prefix, 0) != 0) actions.push_back(prefix);
    // The reference points into the vector and is valid only until the next push_back, so callers
    // append to it at once and do not keep it.
    return actions.back();
  }
};

}  // namespace corvath::testing
