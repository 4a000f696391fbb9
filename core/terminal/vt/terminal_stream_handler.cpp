/*
 * Applies the stream's decoded actions to one terminal and answers the program's queries. handle()
 * sends text and line ends down a short path and the rest through one large switch, which calls
 * the terminal or screen directly or goes to a helper below for work with several steps. Replies
 * are encoded into a buffer and handed to the write_pty callback; page errors are logged and the
 * action ends there. The embedder's callbacks may be unset, and the feature behind an unset one is
 * then skipped or falls back to a default. `terminal` is dereferenced without a check, so it must
 * be set before the first action arrives.
 */
#include "core/terminal/vt/terminal_stream_handler.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/terminal/kitty/kitty_graphics.h"
#include "core/terminal/kitty/glyph_protocol.h"
#include "core/terminal/kitty/kitty_response.h"
#include "core/terminal/vt/stream_warnings.h"

namespace corvath {
namespace {

using Tag = StreamAction::Tag;

// The built-in name that XTVERSION answers with when the embedder gives none.
constexpr std::string_view kDefaultXtversionName = "zodidazazi";
// REP prints its character in runs of at most this many code points.
constexpr size_t kRepeatRun = 4096;

// Encodes one reply into a fixed buffer of N bytes, terminating zero included; the reply is
// dropped (nullopt) when it does not fit.
template <size_t N, typename Encode>
std::optional<std::string> encodeFixed(Encode&& encode) {
  // N counts the closing zero too, so a reply has at most N - 1 bytes: encodeFixed<32> carries 31.
  // The buffer starts uninitialised; only the part that the writer reports as written is read.
  std::array<char, N> buf;
  FixedBufferWriter w({buf.data(), buf.size()});
  // A failed encode and a missing byte for the zero end the same way, so a cut-off sequence never
  // reaches the program.
  if (!encode(w) || !w.write({"", 1})) return std::nullopt;
  const std::string_view written = w.written();
  // The reply is copied out because buf ends with this call. The zero is taken off again and does
  // not count in the reply's length.
  return std::string(written.substr(0, written.size() - 1));
}

}  // namespace

void TerminalStreamHandler::logError(Tag tag, PageError e) {
  // Callers pass the result of an operation straight in, so success has to pass through here
  // silently.
  if (e == PageError::none) return;
  logStreamTerminalErrorHandlingVtAction(StreamAction::name(tag), errorName(e));
}

void TerminalStreamHandler::writeReply(std::string_view bytes) {
  // A std::string keeps a zero byte after its contents, which the callback may rely on.
  if (!write_pty) return;
  const std::string owned(bytes);
  // The view points into the local copy, so the callback must copy whatever it keeps after it
  // returns.
  write_pty(std::string_view(owned.c_str(), owned.size()));
}

ModeEffectHooks TerminalStreamHandler::hooks() {
  // The hooks hold copies of a callback and lambdas over `this`. They are built anew for each mode
  // change and must not outlive the handler.
  ModeEffectHooks h;
  // The hook is set only when the embedder gave a callback; otherwise it stays as ModeEffectHooks
  // constructs it.
  if (set_synchronized_output) h.set_synchronized_output = set_synchronized_output;
  h.report_visibility = [this] { reportMode999(); };
  h.send_in_band_size_report = [this] { sendInBandSizeReport(); };
  return h;
}

void TerminalStreamHandler::handle(const StreamAction& a) {
  // Text and line ends are nearly all of any output: they skip the set-up of the full dispatch.
  if (a.tag == Tag::print_slice || a.tag == Tag::linefeed || a.tag == Tag::carriage_return)
    return applyFrequent(a);
  return apply(a);
}

void TerminalStreamHandler::applyFrequent(const StreamAction& a) {
  Terminal& t = *terminal;
  const auto& p = a.p;
  switch (a.tag) {
    case Tag::print_slice:
      // A non-null ascii pointer selects the byte run, otherwise the code-point run is used;
      // length counts elements of whichever was chosen.
      if (p.print_slice.ascii)
        return logError(a.tag, t.printAsciiSlice({p.print_slice.ascii, p.print_slice.length}));
      return logError(a.tag, t.printSlice({p.print_slice.codepoints, p.print_slice.length}));
    case Tag::linefeed: {
      const PageError e = t.index();
      // A failed index ends the line feed here: the error is logged and the cursor keeps its
      // column even when linefeed mode is on.
      if (e != PageError::none) return logError(a.tag, e);
      // With linefeed mode set, LF also returns to the first column, after the move down.
      if (t.modes.get(Mode::linefeed)) t.carriageReturn();
      return;
    }
    case Tag::carriage_return:
      return t.carriageReturn();
    default:
      return;
  }
}

void TerminalStreamHandler::apply(const StreamAction& a) {
  Terminal& t = *terminal;
  Screen& s = t.screen();
  const auto& p = a.p;
  // The switch has no default, so a compiler that warns about unhandled enumerators can point out
  // a new tag without a case here.
  switch (a.tag) {
    case Tag::print_slice:
    case Tag::linefeed:
    case Tag::carriage_return:
      // Applied by applyFrequent().
      return;
    case Tag::print:
      return logError(a.tag, t.print(p.codepoint));
    case Tag::print_repeat:
      return printRepeat(p.count);
    case Tag::bell:
      if (bell) bell();
      return;
    case Tag::backspace:
      return t.cursorLeft(1);
    case Tag::horizontal_tab:
      return t.horizontalTab(p.count);
    case Tag::horizontal_tab_back:
      return horizontalTabBack(p.count);
    case Tag::enquiry:
      return enquiry();
    case Tag::invoke_charset: {
      const auto slot = static_cast<uint8_t>(p.invoke_charset.slot);
      // A single shift takes precedence over the bank: when it is requested, gl and gr stay as
      // they are.
      if (p.invoke_charset.single_shift)
        s.charset.single_shift = slot;
      else if (p.invoke_charset.bank == StreamAction::CharsetBank::gl)
        s.charset.gl = slot;
      else
        s.charset.gr = slot;
      return;
    }
    case Tag::cursor_up:
      t.cursorUp(p.cursor_move.count);
      if (p.cursor_move.carriage_return) t.carriageReturn();
      return;
    case Tag::cursor_down:
      t.cursorDown(p.cursor_move.count);
      if (p.cursor_move.carriage_return) t.carriageReturn();
      return;
    case Tag::cursor_left:
      return t.cursorLeft(p.count);
    case Tag::cursor_right:
      return t.cursorRight(p.count);
    case Tag::cursor_col:
      return t.setCursorCol(p.count);
    case Tag::cursor_row:
      return t.setCursorRow(p.count);
    case Tag::cursor_col_relative:
      return t.setCursorColRelative(p.count);
    case Tag::cursor_row_relative:
      return t.setCursorRowRelative(p.count);
    case Tag::cursor_pos:
      return t.setCursorPos(p.cursor_pos.row, p.cursor_pos.col);
    case Tag::cursor_style:
      return t.setCursorStyle(p.cursor_style);
    case Tag::erase_display_below:
      return t.eraseDisplayBelow(p.flag);
    case Tag::erase_display_above:
      return t.eraseDisplayAbove(p.flag);
    case Tag::erase_display_complete:
      return t.eraseDisplay(EraseDisplayMode::complete, p.flag);
    case Tag::erase_display_scrollback:
      return t.eraseDisplay(EraseDisplayMode::scrollback, p.flag);
    case Tag::erase_display_scroll_complete:
      return t.eraseDisplay(EraseDisplayMode::scroll_complete, p.flag);
    case Tag::erase_line_right:
      return t.eraseLine(EraseLineMode::right, p.flag);
    case Tag::erase_line_left:
      return t.eraseLine(EraseLineMode::left, p.flag);
    case Tag::erase_line_complete:
      return t.eraseLine(EraseLineMode::complete, p.flag);
    case Tag::erase_line_right_unless_pending_wrap:
      return t.eraseLine(EraseLineMode::right_unless_pending_wrap, p.flag);
    case Tag::delete_chars:
      return t.deleteChars(p.count);
    case Tag::erase_chars:
      return t.eraseChars(p.count);
    case Tag::insert_lines:
      return t.insertLines(p.count);
    case Tag::insert_blanks:
      return t.insertBlanks(p.count);
    case Tag::delete_lines:
      return t.deleteLines(p.count);
    case Tag::scroll_up:
      return logError(a.tag, t.scrollUp(p.count));
    case Tag::scroll_down:
      return t.scrollDown(p.count);
    case Tag::tab_clear_current:
      return t.tabClearCurrent();
    case Tag::tab_clear_all:
      return t.tabClearAll();
    case Tag::tab_set:
      return t.tabSet();
    case Tag::tab_reset:
      return t.tabReset();
    case Tag::index:
      return logError(a.tag, t.index());
    case Tag::next_line: {
      const PageError e = t.index();
      if (e != PageError::none) return logError(a.tag, e);
      return t.carriageReturn();
    }
    case Tag::reverse_index:
      return t.reverseIndex();
    case Tag::full_reset:
      return fullReset();
    case Tag::set_mode:
    case Tag::reset_mode:
      return setMode(a.tag, p.mode, a.tag == Tag::set_mode);
    case Tag::save_mode:
      // A number that modeFromInt does not know is skipped, so nothing is saved for it.
      if (auto m = modeFromInt(p.mode.value, p.mode.ansi)) t.modes.save(*m);
      return;
    case Tag::restore_mode:
      return restoreMode(p.mode);
    case Tag::request_mode:
    case Tag::request_mode_unknown:
      // Unknown modes come here as well, so the program gets an answer for them instead of waiting
      // for one.
      return requestMode(p.mode, a.tag == Tag::request_mode);
    case Tag::top_and_bottom_margin:
      return t.setTopAndBottomMargin(p.margins.first, p.margins.second);
    case Tag::left_and_right_margin:
      return t.setLeftAndRightMargin(p.margins.first, p.margins.second);
    case Tag::left_and_right_margin_ambiguous:
      return t.setLeftAndRightMarginAmbiguous();
    case Tag::save_cursor:
      return t.saveCursor();
    case Tag::restore_cursor:
      return t.restoreCursor();
    case Tag::modify_key_format:
      if (p.flag)
        t.flags |= Terminal::flag_modify_other_keys_2;
      else
        t.flags &= ~Terminal::flag_modify_other_keys_2;
      return;
    case Tag::mouse_shift_capture: {
      // Unset 0, false 1, true 2.
      const uint32_t v = p.flag ? 2 : 1;
      // Both bits of the field are cleared before the new value goes in. Going from true (2) to
      // false (1) with the OR alone would leave 3.
      t.flags = (t.flags & ~(3u << Terminal::mouse_shift_capture_shift)) |
                (v << Terminal::mouse_shift_capture_shift);
      return;
    }
    case Tag::protected_mode_off:
      // Only the cursor's attribute is dropped. The screen's protected_mode keeps the last kind
      // chosen, iso or dec.
      s.cursor.protected_ = false;
      return;
    case Tag::protected_mode_iso:
      s.cursor.protected_ = true;
      s.protected_mode = ProtectedMode::iso;
      return;
    case Tag::protected_mode_dec:
      s.cursor.protected_ = true;
      s.protected_mode = ProtectedMode::dec;
      return;
    case Tag::size_report:
      return sizeReport(p.size_report);
    case Tag::title_push:
    case Tag::title_pop:
      // This handler keeps no title stack.
      return;
    case Tag::xtversion:
      return xtversion();
    case Tag::device_attributes:
      return deviceAttributesReply(p.device_attributes);
    case Tag::device_status:
      return deviceStatus(p.device_status);
    case Tag::kitty_keyboard_query:
    case Tag::kitty_keyboard_push:
    case Tag::kitty_keyboard_pop:
    case Tag::kitty_keyboard_set:
    case Tag::kitty_keyboard_set_or:
    case Tag::kitty_keyboard_set_not:
      return kittyKeyboard(a);
    case Tag::dcs_hook:
    case Tag::dcs_put:
    case Tag::dcs_put_slice:
    case Tag::dcs_unhook:
      (void)handleDcs(a);
      return;
    case Tag::apc_start:
    case Tag::apc_put:
    case Tag::apc_put_slice:
      // The stream's collector gathers the string; only its end matters here.
      return;
    case Tag::apc_end:
      return apcEnd(p.apc_end);
    case Tag::active_status_display:
      t.status_display = p.status_display == StreamAction::StatusDisplay::status_line ? 1 : 0;
      return;
    case Tag::decaln:
      return logError(a.tag, t.decaln());
    case Tag::configure_charset:
      s.charset.charsets[static_cast<size_t>(p.configure_charset.slot)] =
          static_cast<uint8_t>(p.configure_charset.charset);
      return;
    case Tag::set_attributes:
      return logError(a.tag, s.setAttributes(SgrParams{p.sgr.params, 0, p.sgr.params_sep}));
    case Tag::resize_window:
      // Rows go in the low 16 bits and columns in the high 16, both widened to 32 bits before the
      // shift. 24 rows by 80 columns gives 24 + 80 * 65536 = 5242904.
      if (resize_window)
        resize_window(uint32_t{p.resize.rows} | uint32_t{p.resize.cols} << 16);
      return;
    case Tag::request_xt_checksum:
      return checksum(p.checksum);
    case Tag::xt_checksum_extension:
      // The extension is stored only while checksum reports are enabled; otherwise the request
      // leaves the terminal unchanged.
      if (checksum_report) t.setChecksumExtension(p.checksum_extension);
      return;
    case Tag::soft_reset:
      return t.softReset();
    case Tag::back_index:
      return t.backIndex();
    case Tag::forward_index:
      return t.forwardIndex();
    case Tag::insert_columns:
      return t.insertColumns(p.count);
    case Tag::delete_columns:
      return t.deleteColumns(p.count);
    case Tag::end_hyperlink:
    case Tag::window_title:
    case Tag::report_pwd:
    case Tag::show_desktop_notification:
    case Tag::progress_report:
    case Tag::start_hyperlink:
    case Tag::clipboard_contents:
    case Tag::mouse_shape:
    case Tag::kitty_color_report:
    case Tag::color_operation:
    case Tag::semantic_prompt:
    case Tag::kitty_clipboard:
    case Tag::kitty_dnd:
    case Tag::osc_unknown:
    case Tag::mouse_shape_reset:
    case Tag::program_status:
      (void)handleOsc(a);
      return;
  }
}

bool TerminalStreamHandler::handleKittyGraphics(const ApcCommand& cmd) {
  // The command runs before write_pty is looked at, so graphics take effect even when nobody can
  // receive the response.
  const std::optional<KittyResponse> response = kittyGraphicsExecute(*terminal, cmd.kitty);
  if (!response || !write_pty) return true;
  // Replies are small: a fixed buffer, and no reply at all when one does not fit.
  std::array<char, 1024> buf;
  FixedBufferWriter w(buf);
  if (!writeKittyGraphicsResponse(*response, w) || !w.write(std::string_view("\0", 1))) return true;
  const std::string_view out = w.written();
  // The size includes the closing zero, so a response of two bytes or fewer is not sent. The view
  // points into buf, with the zero still behind it, and is valid only during the callback.
  if (out.size() > 3) write_pty(out.substr(0, out.size() - 1));
  return true;
}

bool TerminalStreamHandler::handleGlyphProtocol(const ApcCommand& command) {
  // As with graphics, the command is carried out first; a missing write_pty suppresses only the
  // reply.
  const GlyphReply reply = glyphProtocolExecute(*terminal, command.glyph);
  if (!reply.send || !write_pty) return true;
  if (auto bytes = encodeFixed<kGlyphReplyBufferSize>(
          [&](Writer& w) { return glyphProtocolWriteReply(reply, w); }))
    writeReply(*bytes);
  return true;
}

void TerminalStreamHandler::apcEnd(const StreamAction::ApcEnd& end) {
  // A cancelled string is dropped without being executed.
  if (!end.terminated || !end.command) return;
  const ApcCommand& cmd = *end.command;
  switch (cmd.kind) {
    case ApcCommand::Kind::kitty_graphics:
      (void)handleKittyGraphics(cmd);
      return;
    case ApcCommand::Kind::glyph_protocol:
      (void)handleGlyphProtocol(cmd);
      return;
    case ApcCommand::Kind::other:
      // The callback sees the collector's bytes in place, valid only during the call, and is told
      // whether the string was cut short.
      if (other_apc)
        other_apc({reinterpret_cast<const char*>(cmd.bytes.data()), cmd.bytes.size()},
                  cmd.truncated);
      return;
  }
}

void TerminalStreamHandler::setMode(Tag tag, StreamAction::Mode mode, bool value) {
  const std::optional<Mode> m = modeFromInt(mode.value, mode.ansi);
  if (!m) return;
  // `h` is passed by address and lives on this stack frame, so terminal_set_mode_effects may use
  // it only until it returns.
  const ModeEffectHooks h = hooks();
  logError(tag, terminal_set_mode_effects(*terminal, *m, value, &h));
}

void TerminalStreamHandler::restoreMode(StreamAction::Mode mode) {
  const std::optional<Mode> m = modeFromInt(mode.value, mode.ansi);
  if (!m) return;
  Terminal& t = *terminal;
  // The current value must be read before restore(), which can replace it; the comparison below
  // would otherwise have nothing to compare with.
  const bool before = t.modes.get(*m);
  const bool restored = t.modes.restore(*m);
  if (*m == Mode::synchronized_output) {
    // Synchronized output bypasses the shared mode effects, and the embedder hears of it only on a
    // real change: restoring "on" over "on" calls nothing.
    if (restored != before && set_synchronized_output) set_synchronized_output(restored);
    return;
  }
  const ModeEffectHooks h = hooks();
  // For the other modes the effects run even when the restored value equals the old one.
  logError(Tag::restore_mode, terminal_set_mode_effects(t, *m, restored, &h));
}

void TerminalStreamHandler::requestMode(StreamAction::Mode mode, bool known) {
  ModeReport r = terminal->modes.report(mode.value, mode.ansi);
  // State 0 is the report's "not recognised" answer. It replaces the stored state of this one DEC
  // mode while no clipboard is available, so a program does not rely on it.
  if (known && !mode.ansi && mode.value == 5522 && !clipboard_available) r.state = 0;
  writeModeReport(r.number, r.ansi, r.state);
}

void TerminalStreamHandler::writeModeReport(uint16_t number, bool ansi, uint8_t state) {
  // Thirteen bytes hold the longest usual report: ESC [ ? 65535 ; 4 $ y is 12 bytes, plus the
  // closing zero.
  std::optional<std::string> reply =
      encodeFixed<13>([&](Writer& w) { return encodeModeReport(w, number, ansi, state); });
  if (!reply) {
    logStreamWarning(ErrorWarning::error_encoding_mode_report, "NoSpaceLeft");
    return;
  }
  writeReply(*reply);
}

void TerminalStreamHandler::deviceStatus(uint16_t request) {
  // Returning early also spares the embedder a colour scheme query whose answer could not be sent.
  if (!write_pty) return;
  const bool dec = (request & StreamAction::kDeviceStatusDec) != 0;
  // One 16-bit value carries both parts of the request: the DEC marker is masked off and the low
  // 15 bits are the number.
  const uint16_t number = request & 0x7FFF;
  if (!dec && number == 5) return writeReply("\x1b[0n");
  if (number == 6) {
    const Terminal& t = *terminal;
    const Cursor& c = t.screen().cursor;
    uint32_t row = c.y;
    uint32_t col = c.x;
    if (t.modes.get(Mode::origin)) {
      // In origin mode positions count from the scrolling region. With the top at 4 and the cursor
      // on row 6 this gives 2, reported as 3. A cursor above or left of the region counts as 0,
      // since the unsigned subtraction would wrap to a huge number.
      row = row > t.scrolling_region.top ? row - t.scrolling_region.top : 0;
      col = col > t.scrolling_region.left ? col - t.scrolling_region.left : 0;
    }
    if (auto reply = encodeFixed<64>(
            [&](Writer& w) { return encodeCursorPositionReport(w, row + 1, col + 1, dec); }))
      writeReply(*reply);
    return;
  }
  if (dec && number == 996) {
    if (!query_color_scheme) return;
    const std::optional<ColorScheme> scheme = query_color_scheme();
    if (!scheme) return;
    // Only the lowest bit of the scheme's value decides: set is reported as 1, clear as 2.
    const bool dark = (static_cast<uint8_t>(*scheme) & 1) != 0;
    return writeReply(dark ? "\x1b[?997;1n" : "\x1b[?997;2n");
  }
  // Request 998 is answered with a 999 report, the same one the mode hook sends. Requests matched
  // by no branch get no reply.
  if (dec && number == 998) return reportMode999();
}

void TerminalStreamHandler::reportMode999() {
  if (!write_pty) return;
  const bool visible = (terminal->flags & Terminal::flag_visible) != 0;
  writeReply(visible ? "\x1b[?999;1n" : "\x1b[?999;2n");
}

void TerminalStreamHandler::sizeReport(StreamAction::SizeReport request) {
  std::string reply;
  StringWriter w(reply);
  if (request == StreamAction::SizeReport::csi_21_t) {
    // The title request is settled before query_size is consulted, so it works without that
    // callback; title_report alone permits it.
    if (!title_report) return;
    std::string_view title = terminal->title;
    // The stored title may end in a zero byte, which must not end up inside the reply.
    if (!title.empty() && title.back() == '\0') title.remove_suffix(1);
    if (!encodeTitleReport(w, title)) return;
    return writeReply(reply);
  }
  if (!query_size) return;
  const std::optional<ReportedSize> size = query_size();
  if (!size) return;
  // The four size requests name the kinds one position after the in-band report.
  const auto kind = static_cast<SizeReportKind>(static_cast<uint8_t>(request) + 1);
  if (!encodeSizeReport(w, kind, *size)) {
    logStreamWarning(ErrorWarning::error_encoding_size_report, "OutOfMemory");
    return;
  }
  writeReply(reply);
}

void TerminalStreamHandler::sendInBandSizeReport() {
  // A missing callback and an embedder that has no size to give both mean no report.
  if (!query_size) return;
  const std::optional<ReportedSize> size = query_size();
  if (!size) return;
  if (auto reply = encodeFixed<127>(
          [&](Writer& w) { return encodeSizeReport(w, SizeReportKind::in_band, *size); }))
    writeReply(*reply);
}

void TerminalStreamHandler::checksum(const StreamAction::ChecksumRequest& r) {
  if (!checksum_report) return;
  ChecksumRequest request;
  request.id = r.id;
  request.top = r.top;
  request.left = r.left;
  request.bottom = r.bottom;
  request.right = r.right;
  // The sum is cut to its low 16 bits, the four hex digits that a checksum report has room for.
  const auto sum = static_cast<uint16_t>(terminal->rectangleChecksum(request));
  if (auto reply = encodeFixed<16>([&](Writer& w) { return encodeChecksumReport(w, r.id, sum); }))
    writeReply(*reply);
}

void TerminalStreamHandler::xtversion() {
  // The name is only viewed, so the text returned by the callback must stay valid until the reply
  // is encoded below. An empty answer counts as none.
  std::string_view name = query_xtversion ? query_xtversion() : std::string_view{};
  if (name.empty()) name = kDefaultXtversionName;
  if (auto reply = encodeFixed<288>([&](Writer& w) { return encodeXtversion(w, name); }))
    writeReply(*reply);
}

void TerminalStreamHandler::kittyKeyboard(const StreamAction& a) {
  Screen& s = terminal->screen();
  auto& stack = s.kitty_keyboard;
  // A reference, so push and pop below move the screen's own index. The stack is a ring of eight
  // entries, and `& 7` keeps the index inside it.
  uint8_t& top = s.kitty_keyboard_index;
  const uint8_t flags = a.p.kitty_flags & 31;
  switch (a.tag) {
    case Tag::kitty_keyboard_query:
      if (auto reply = encodeFixed<32>(
              [&](Writer& w) { return encodeKittyKeyboardFlags(w, stack[top & 7] & 31); }))
        writeReply(*reply);
      return;
    case Tag::kitty_keyboard_push:
      // A push past the last entry wraps round and overwrites the oldest: from index 7 the next
      // entry is 0.
      top = (top + 1) & 7;
      stack[top] = flags;
      return;
    case Tag::kitty_keyboard_pop: {
      const uint16_t n = a.p.count;
      if (n == 0) return;
      // Popping eight or more would clear every entry anyway, so the stack is reset at once. This
      // also bounds the loop below to seven steps.
      if (n > 7) {
        stack.fill(0);
        top = 0;
        return;
      }
      for (uint16_t i = 0; i < n; ++i) {
        stack[top] = 0;
        // Adding 7 modulo 8 steps back by one without going negative: 3 becomes 2, and 0 becomes
        // 7. The entry left behind was zeroed first, so it reads as no flags if the index comes
        // round to it.
        top = (top + 7) & 7;
      }
      return;
    }
    case Tag::kitty_keyboard_set:
      stack[top] = flags;
      return;
    case Tag::kitty_keyboard_set_or:
      stack[top] |= flags;
      return;
    case Tag::kitty_keyboard_set_not:
      // Clears the given flags and keeps the rest: an entry of 7 with flags 5 becomes 7 & 26 = 2.
      stack[top] &= static_cast<uint8_t>(~flags & 31);
      return;
    default:
      return;
  }
}

void TerminalStreamHandler::printRepeat(uint16_t n) {
  Terminal& t = *terminal;
  // With no character printed before there is nothing to repeat, and the dereference below needs
  // one.
  if (!t.previous_char) return;
  // A count of 0 means 1. left is at least 1 from here on, so the run is never empty and the loop
  // always moves forward.
  size_t left = n < 2 ? 1 : n;
  // The character is copied into the buffer once, before any printing. A count of 10000 is printed
  // from it as 4096, 4096 and 1808.
  std::vector<uint32_t> run(std::min(left, kRepeatRun), *t.previous_char);
  while (left != 0) {
    const size_t k = std::min(left, run.size());
    const PageError e = t.printSlice({run.data(), k});
    // The first failure ends the repeat; runs already printed stay on the screen.
    if (e != PageError::none) return logError(Tag::print_repeat, e);
    left -= k;
  }
}

void TerminalStreamHandler::horizontalTabBack(uint16_t n) {
  Terminal& t = *terminal;
  Screen& s = t.screen();
  // In origin mode the left margin is the limit, otherwise column 0. A cursor already at or left
  // of the limit does not move.
  const uint16_t stop = t.modes.get(Mode::origin) ? t.scrolling_region.left : 0;
  const bool pending_wrap = s.cursor.pending_wrap;
  for (uint16_t i = 0; i < n; ++i) {
    const uint16_t start = s.cursor.x;
    uint16_t x = start;
    // Steps left until a tab stop or the limit. With stops at 8 and 16, a cursor at 20 goes to 16,
    // then 8, and a third tab takes it to the limit at 0.
    while (x > stop) {
      --x;
      if (t.tabstop(x)) break;
    }
    // No movement means the limit is reached, so the remaining repeats are skipped, however large
    // n is.
    if (x == start) break;
    s.cursorHorizontal(x);
  }
  // The flag is put back as it was on entry, whatever the cursor moves did to it.
  s.cursor.pending_wrap = pending_wrap;
}

void TerminalStreamHandler::enquiry() {
  if (!answerback) return;
  const std::string_view text = answerback();
  // An empty answer and one of 256 bytes or more are dropped.
  if (text.empty() || text.size() > 255) return;
  writeReply(text);
}

void TerminalStreamHandler::deviceAttributesReply(StreamAction::DeviceAttributes kind) {
  if (!device_attributes) return;
  const std::optional<DeviceAttributesRecord> record = device_attributes();
  if (!record) return;
  std::string reply;
  StringWriter w(reply);
  // The cast needs both enumerations to give the same kinds the same values; a kind added to one
  // must be added to the other.
  if (!encodeDeviceAttributes(w, static_cast<DeviceAttributesKind>(kind), *record)) return;
  writeReply(reply);
}

void TerminalStreamHandler::fullReset() {
  Terminal& t = *terminal;
  // Read before the reset, which may clear the mode and with it the knowledge that the embedder
  // has to be told.
  const bool synchronized = t.modes.get(Mode::synchronized_output);
  t.fullReset();
  // The callbacks run after the terminal's reset, so one that looks at the terminal sees the new
  // state. Synchronized output is reported off only if it was on; the other three run on each
  // reset.
  if (synchronized && set_synchronized_output) set_synchronized_output(false);
  if (progress_reset) progress_reset();
  if (program_status_reset) program_status_reset();
  if (reset_notification) reset_notification();
}

}  // namespace corvath
