// The OSC commands of the terminal-applying handler: titles, working directory, pointer shape,
// semantic prompts, hyperlinks, the two colour protocols with their replies, notifications,
// progress, program status and drag and drop.

#include <array>
#include <cstdio>
#include <memory>
#include <new>

#include "core/support/log.h"
#include "core/terminal/osc/mouse_shape.h"
#include "core/terminal/vt/reply_buffer.h"
#include "core/terminal/vt/stream_warnings.h"
#include "core/terminal/vt/terminal_stream_handler.h"

namespace corvath {
namespace {

using Tag = StreamAction::Tag;

// A title is shown in a title bar and a tab; longer ones are cut.
constexpr size_t kTitleMax = 1024;
// A working-directory URL longer than this is no path anyone can use; longer ones are cut.
constexpr size_t kPwdMax = 4096;

// Turns a page error into the common warning; the command is then given up, not retried.
void logFailure(std::string_view action, PageError e) {
  logStreamTerminalErrorHandlingVtAction(action, errorName(e));
}

// The colour a query of the foreground (0), background (1) or cursor (2) reports.
std::optional<Rgb> colorInEffect(const DynamicRGB& c) {
  // An override hides the default, and the result is empty when neither is set.
  return c.override_value ? c.override_value : c.default_value;
}

// The mask bit records that the program changed this entry, which is what a reset of the whole
// palette goes by. Writing `current` without it would leave the entry behind on such a reset.
void setPaletteEntry(Terminal& t, uint8_t i, Rgb c) {
  t.palette.current[i] = c;
  t.palette.mask.set(i);
  t.flags |= Terminal::dirty_palette;
}

// The reverse of setPaletteEntry: the colour comes back from the defaults and the entry no longer
// counts as changed. Restoring an entry that was never changed is harmless but still marks the
// palette dirty.
void restorePaletteEntry(Terminal& t, uint8_t i) {
  t.palette.current[i] = (*t.palette.defaults)[i];
  t.palette.mask.reset(i);
  t.flags |= Terminal::dirty_palette;
}

}  // namespace

// Sends each OSC action to its method or writes the terminal directly. True means the tag belongs
// here, not that the command worked: the methods log their own failures and return nothing. The
// callbacks are optional, so each is tested before it is called.
bool TerminalStreamHandler::handleOsc(const StreamAction& a) {
  Terminal& t = *terminal;
  switch (a.tag) {
    case Tag::window_title:
      windowTitle(a.p.osc->change_window_title);
      return true;
    case Tag::report_pwd:
      reportPwd(a.p.osc->report_pwd.value);
      return true;
    case Tag::mouse_shape:
      t.mouse_shape = a.p.mouse_shape;
      return true;
    case Tag::mouse_shape_reset:
      t.mouse_shape = static_cast<uint32_t>(MouseShape::text);
      return true;
    case Tag::semantic_prompt:
      semanticPromptMark(a.p.osc->semantic_prompt);
      return true;
    case Tag::start_hyperlink:
      startHyperlink(a.p.osc->hyperlink_start);
      return true;
    case Tag::end_hyperlink:
      t.screen().endHyperlink();
      return true;
    case Tag::color_operation:
      colorOperation(a.p.osc->color_operation);
      return true;
    case Tag::kitty_color_report:
      kittyColor(a.p.osc->kitty_color_protocol);
      return true;
    case Tag::show_desktop_notification:
      if (desktop_notification)
        desktop_notification(a.p.osc->show_desktop_notification.title,
                             a.p.osc->show_desktop_notification.body);
      return true;
    case Tag::progress_report:
      if (progress_report) progress_report(a.p.osc->conemu_progress_report);
      return true;
    case Tag::program_status:
      programStatus(a.p.osc->program_status);
      return true;
    case Tag::clipboard_contents:
      clipboardContents(a.p.osc->clipboard_contents);
      return true;
    case Tag::kitty_clipboard:
      kittyClipboard(a.p.osc->kitty_clipboard_protocol);
      return true;
    case Tag::kitty_dnd:
      kittyDnd(a.p.osc->kitty_dnd_protocol);
      return true;
    default:
      // Unknown commands are not acted on by this handler.
      return false;
  }
}

// A report goes straight to the embedder; a query is answered here and never reaches the callback.
// The answer ends with the same terminator as the query.
void TerminalStreamHandler::programStatus(const OscCommand::ProgramStatus& command) {
  if (!command.query) {
    if (program_status) program_status(command.report);
    return;
  }
  // Only an embedder that shows reports says it understands them.
  if (!program_status || !write_pty) return;
  ReplyBuffer reply;
  if (reply.write(kProgramStatusCapabilities) && reply.write(terminatorText(command.terminator)))
    write_pty(reply.view());
}

// Runs one drag and drop command in four steps: parse the metadata, merge it with a chunked run in
// progress, act on its type, then send the reply and the notification. The state in `t.kitty_dnd`
// exists only while the program is registered, so a null pointer means no registration.
void TerminalStreamHandler::kittyDnd(const OscCommand::KittyProtocol& command) {
  std::optional<KittyDndCommand> parsed = parseKittyDndMetadata(command.metadata);
  if (!parsed) return;
  KittyDndCommand c = *parsed;
  Terminal& t = *terminal;
  const std::string_view payload = command.payload.value_or(std::string_view{});
  const bool bel = command.terminator == Terminator::bel;
  bool continuation = false;
  // For a run whose first command has t=a and m=1, a second command with m=0 is read as t=a again
  // with m=0. That clears `pending_in_progress`, and `continuation` tells the registration below
  // to go on with the earlier list.
  if (t.kitty_dnd) {
    KittyDndState& st = *t.kitty_dnd;
    if (st.pending_in_progress) {
      // Every command of a chunked run is read as the run's first, but for its own m.
      const bool more = c.m;
      c = st.pending;
      c.m = more;
      st.pending_in_progress = more;
      continuation = true;
    } else if (c.m) {
      st.pending = c;
      st.pending_in_progress = true;
    }
  }
  // Checked only after the merge, because a later chunk may leave out its type and take it from
  // the first.
  if (!c.has_t) return;
  ReplyBuffer reply;
  KittyDndResult result;
  bool write_failed = false;
  try {
    switch (c.t) {
      case 'A':
        // Without a registration there is nothing to end, so the embedder is not told either.
        if (!t.kitty_dnd) return;
        t.kitty_dnd.reset();
        result = {true, KittyDndNotification::registration};
        break;
      case 'a':
        if (c.x == 1) return;
        if (!t.kitty_dnd) {
          t.kitty_dnd = std::make_unique<KittyDndState>();
          // The merge above was skipped while no state existed, so the first chunk of a
          // registration has to record its run here. Otherwise the next chunk would be read as a
          // command of its own.
          if (c.m) {
            t.kitty_dnd->pending = c;
            t.kitty_dnd->pending_in_progress = true;
          }
        }
        t.kitty_dnd->client_id = c.i;
        result = t.kitty_dnd->appendRegistration(payload, continuation, c.m);
        break;
      case 'm':
        if (!t.kitty_dnd) return;
        result = t.kitty_dnd->appendMimeList(c, payload);
        break;
      case 'r':
        // Unlike the list command above, a data request is passed on without a registration, with
        // a null state, and can still write a reply.
        result = KittyDndState::handleDataRequest(t.kitty_dnd.get(), reply, c, bel, write_failed);
        break;
      case 'o':
        // Only an `o` with x equal to 0 gets the refusal shared with `P` and `p`; any other is
        // dropped without a reply.
        if (c.x != 0) return;
        [[fallthrough]];
      case 'P':
      case 'p':
        write_failed = !writeKittyDndError(reply, 'E', 0, 0, 0, c.i, "EPERM",
                                           "drag out is not supported by this terminal", bel);
        break;
      case 'q':
        write_failed = !writeKittyDndReply(reply, "t=q", c.i, std::nullopt, false, bel);
        break;
      default:
        return;
    }
  } catch (const std::bad_alloc&) {
    // Running out of memory while creating or filling the state ends in the same warning as a
    // reply that could not be written.
    write_failed = true;
  }
  // On failure neither the reply nor the notification goes out, but changes already made to the
  // drag and drop state stay.
  if (write_failed || reply.failed()) {
    log::warn("stream_terminal", "error handling kitty dnd err=", log::Err{"OutOfMemory"});
    return;
  }
  // The program's reply goes out before the embedder is told, so whatever the callback writes
  // comes after it.
  if (!reply.empty() && write_pty) write_pty(reply.view());
  if (result.notify && dnd) dnd(result.kind);
}

// Cuts, stores, then tells the embedder, which can read the new title from the terminal inside the
// callback. If storing fails, the callback is not called.
void TerminalStreamHandler::windowTitle(std::string_view title) {
  if (title.size() > kTitleMax) {
    log::warn("stream_terminal", "title length ", title.size(), " exceeds max length ", kTitleMax,
              ", truncating");
    // The cut counts bytes, not characters, so it can leave part of a UTF-8 sequence at the end.
    title = title.substr(0, kTitleMax);
  }
  if (const PageError e = terminal->setTitle(title); e != PageError::none)
    return logFailure("window_title", e);
  if (title_changed) title_changed();
}

// Works as windowTitle does, with its own limit and callback. The URL is passed on without being
// decoded or checked here.
void TerminalStreamHandler::reportPwd(std::string_view url) {
  if (url.size() > kPwdMax) {
    log::warn("stream_terminal", "pwd url length ", url.size(), " exceeds max length ", kPwdMax,
              ", truncating");
    url = url.substr(0, kPwdMax);
  }
  if (const PageError e = terminal->setPwd(url); e != PageError::none)
    return logFailure("report_pwd", e);
  if (pwd_changed) pwd_changed();
}

// The terminal's own marks come first and do not depend on the callback; the rest only builds the
// event. A failure to set the marks also suppresses the event.
void TerminalStreamHandler::semanticPromptMark(const OscCommand::SemanticPrompt& command) {
  using A = SemanticPromptAction;
  using K = SemanticPromptEvent::Kind;
  const std::string_view options = command.options_unvalidated;
  if (const PageError e = terminal->semanticPrompt(command.action, options); e != PageError::none)
    return logFailure("semantic_prompt", e);
  if (!semantic_prompt) return;
  SemanticPromptEvent event;
  switch (command.action) {
    // A fresh line moves the cursor but is no step of the prompt cycle, so it sends nothing.
    case A::fresh_line:
      return;
    case A::fresh_line_new_prompt:
    case A::new_command:
    case A::prompt_start: {
      event.kind = K::prompt_start;
      const std::optional<PromptKind> kind = semanticPromptKind(options);
      // A missing or unknown kind is reported as 0.
      event.prompt_kind = kind ? static_cast<uint8_t>(*kind) : 0;
      return semantic_prompt(event);
    }
    case A::end_prompt_start_input:
    case A::end_prompt_start_input_terminate_eol:
      event.kind = K::end_prompt_start_input;
      return semantic_prompt(event);
    case A::end_command:
      event.kind = K::end_command;
      // The exit code stays empty when the options hold no usable one. `error` is a view into the
      // command's option text, so a callback that keeps it must copy it.
      event.exit_code = semanticPromptExitCode(options);
      event.error = semanticPromptOption(options, "err").value_or(std::string_view{});
      return semantic_prompt(event);
    case A::end_input_start_output: {
      event.kind = K::end_input_start_output;
      if (options.empty()) return semantic_prompt(event);
      // The decoded command line is never longer than the option text it comes from.
      std::unique_ptr<char[]> buf(new (std::nothrow) char[options.size()]);
      // Without memory the event still goes out, only without its command line, so the embedder
      // does not miss that output has started.
      if (!buf) {
        log::warn("stream_terminal", "error allocating semantic prompt command line err=",
                  log::Err{"OutOfMemory"});
        return semantic_prompt(event);
      }
      const size_t n = decodeSemanticPromptCommandLine(options, buf.get());
      // The view points into `buf`, which is freed on return, so it holds only for the length of
      // the callback.
      event.command_line = {buf.get(), n};
      return semantic_prompt(event);
    }
  }
}

void TerminalStreamHandler::startHyperlink(const OscCommand::HyperlinkStart& command) {
  const PageError e = terminal->screen().startHyperlink(command.uri, command.id);
  if (e != PageError::none) logFailure("start_hyperlink", e);
}

// Applies the requests in order and gathers all answers in one buffer, written once at the end. A
// query therefore sees the sets before it in the same command: "4;1;#123456;1;?" reports the new
// colour.
void TerminalStreamHandler::colorOperation(const OscCommand::ColorOperation& command) {
  using Kind = ColorRequest::Kind;
  using TKind = ColorTarget::Kind;
  const ColorRequestList& list = command.requests;
  if (list.size() == 0) return;
  Terminal& t = *terminal;
  ReplyBuffer reply;
  const std::string_view term = terminatorText(command.terminator);
  for (size_t i = 0; i < list.size(); ++i) {
    const ColorRequest& r = list.at(i);
    const uint8_t v = r.target.value;
    // Of the dynamic colours only the foreground, background and cursor (10, 11, 12) exist here.
    const bool dynamic = r.target.kind == TKind::dynamic && v >= 10 && v <= 12;
    switch (r.kind) {
      case Kind::set:
        if (r.target.kind == TKind::palette) setPaletteEntry(t, v, r.color);
        else if (dynamic) t.colors[v - 10].override_value = r.color;
        break;
      case Kind::reset:
        if (r.target.kind == TKind::palette) restorePaletteEntry(t, v);
        else if (dynamic) t.colors[v - 10].override_value.reset();
        break;
      // Only the changed entries are restored, so a palette nobody touched is not marked dirty.
      // The counter is wider than a byte because a uint8_t could never reach 256.
      case Kind::reset_palette:
        for (size_t k = 0; k < 256; ++k)
          if (t.palette.mask[k]) restorePaletteEntry(t, static_cast<uint8_t>(k));
        t.palette.mask.reset();
        break;
      case Kind::reset_special:
        break;
      case Kind::query: {
        // Without a writer only the query is skipped; sets and resets in the same list still take
        // effect.
        if (!write_pty) break;
        std::optional<Rgb> color;
        // The longest prefix is that of palette entry 255, 8 characters and the NUL, so snprintf
        // does not cut it and `n` is the true length.
        char prefix[16];
        size_t n = 0;
        if (r.target.kind == TKind::palette) {
          color = t.palette.current[v];
          n = static_cast<size_t>(std::snprintf(prefix, sizeof prefix, "\x1b]4;%u;", v));
        } else if (dynamic) {
          color = colorInEffect(t.colors[v - 10]);
          // The cursor falls back to the foreground.
          if (v == 12 && !color) color = colorInEffect(t.colors[0]);
          n = static_cast<size_t>(std::snprintf(prefix, sizeof prefix, "\x1b]%u;", v));
        }
        // Covers a target that has no colour here as well as a dynamic colour with neither
        // override nor default. That request gets no answer, and the next one is read.
        if (!color) break;
        (void)(reply.write({prefix, n}) && writeRgbReport(*color, reply) && reply.write(term));
        break;
      }
    }
  }
  // A failed write is remembered by the buffer and checked once here. All the answers are then
  // dropped together, so the program never gets a partial reply; the colour changes stay.
  if (reply.failed()) {
    log::warn("stream_terminal", "error reporting OSC color err=", log::Err{"OutOfMemory"});
    return;
  }
  if (!reply.empty() && write_pty) write_pty(reply.view());
}

// Applies a kitty colour list in order and writes the answers without their terminator, which the
// caller adds. False means only that `reply` could not take a write; changes made before that
// stay.
bool applyKittyColorRequests(Terminal& t, const KittyColorRequestList& list, Writer& reply,
                             const KittyColorOptions& options) {
  using Kind = KittyColorRequest::Kind;
  using Special = KittyColorSpecial;
  // The special keys this terminal has colours for, as indexes of `colors`.
  auto dynamicIndex = [](const KittyColorKey& k) -> std::optional<size_t> {
    // Indexes match OSC 10, 11 and 12 less 10, so both protocols change the same entries. Other
    // special keys give no index and are treated as unsupported.
    if (k.tag != KittyColorKey::Tag::special) return std::nullopt;
    switch (static_cast<Special>(k.value)) {
      case Special::foreground:
        return 0;
      case Special::background:
        return 1;
      case Special::cursor:
        return 2;
      default:
        return std::nullopt;
    }
  };
  auto unsupported = [&](const KittyColorKey& k) {
    if (options.unsupported) options.unsupported(k);
  };
  bool started = false;
  for (const KittyColorRequest& r : list.items()) {
    const bool palette = r.key.tag == KittyColorKey::Tag::palette;
    const std::optional<size_t> d = dynamicIndex(r.key);
    switch (r.kind) {
      case Kind::set:
        if (palette) setPaletteEntry(t, r.key.value, r.color);
        else if (d) t.colors[*d].override_value = r.color;
        else unsupported(r.key);
        break;
      case Kind::reset:
        if (palette) restorePaletteEntry(t, r.key.value);
        else if (d) t.colors[*d].override_value.reset();
        else unsupported(r.key);
        break;
      case Kind::query: {
        if (!options.answer) break;
        // The introducer is written once, before the first query that can be answered. A list of
        // unsupported queries alone leaves the reply empty unless `start_on_any_query` is set.
        if (!started && (palette || d || options.start_on_any_query)) {
          if (!reply.write("\x1b]21")) return false;
          started = true;
        }
        if (!palette && !d) {
          unsupported(r.key);
          break;
        }
        // No fallback of the cursor to the foreground here: the protocol reports what is set.
        const std::optional<Rgb> color =
            palette ? std::optional<Rgb>(t.palette.current[r.key.value]) : colorInEffect(t.colors[*d]);
        if (!writeKittyColorEntry(reply, r.key)) return false;
        // A supported key without a colour is still named, with nothing after its equals sign;
        // that is how the program learns it is unset.
        if (color) {
          // The text has two digits for each channel and is always 12 characters, such as
          // "rgb:ff/00/00", so it fits with its NUL.
          char buf[24];
          const int n = std::snprintf(buf, sizeof buf, "rgb:%02x/%02x/%02x", color->r, color->g,
                                      color->b);
          if (!reply.write({buf, static_cast<size_t>(n)})) return false;
        }
        break;
      }
    }
  }
  return true;
}

// Runs the list, then closes and sends the reply. `answer` is off without a writer, which keeps
// the reply empty, so the early return below also guards the unconditional call of `write_pty` at
// the end.
void TerminalStreamHandler::kittyColor(const OscCommand::KittyColorProtocol& command) {
  ReplyBuffer reply;
  KittyColorOptions options;
  options.answer = static_cast<bool>(write_pty);
  const bool ok = applyKittyColorRequests(*terminal, command.list, reply, options);
  // Nothing was asked, or nothing that is answered, so no lone terminator may be sent.
  if (ok && reply.empty()) return;
  if (!ok || !reply.write(terminatorText(command.terminator)) || reply.failed()) {
    log::warn("stream_terminal", "error reporting Kitty colors err=", log::Err{"OutOfMemory"});
    return;
  }
  write_pty(reply.view());
}

}  // namespace corvath
