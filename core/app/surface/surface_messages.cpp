// What a surface's io, renderer and search threads report, handled on the main thread: most
// become runtime actions; some go back to the program or into the terminal.

#include <sys/wait.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <type_traits>

#include "core/app/surface/surface.h"
#include "core/search/screen_formatter.h"
#include "core/support/base64.h"
#include "core/support/log.h"
#include "core/support/wyhash.h"
#include "core/terminal/osc/semantic_prompt.h"
#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/vt/terminal_stream_handler.h"

namespace corvath::app {

namespace {

using M = termio::SurfaceMessage;
namespace p = action_payload;

// Bells closer together than this reach the application once.
constexpr int64_t kBellIntervalNs = 100'000'000;
// Notifications: at most one per second for the whole application; an identical one is shown
// again only after 5 whole seconds.
constexpr int64_t kNotificationIntervalS = 1;
constexpr int64_t kIdenticalNotificationS = 4;
// A program asking for a smaller window than this gets this many columns and rows.
constexpr uint32_t kMinResizeColumns = 40, kMinResizeRows = 10;

int64_t monotonicNs() {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

template <size_t N>
std::string cstr(const std::array<char, N>& a) {
  return std::string(a.data(), strnlen(a.data(), N));
}

// The exit status an application shows: the code, or 128 + the signal.
uint32_t exitCode(uint32_t wait_status) {
  const int s = static_cast<int>(wait_status);
  if (WIFEXITED(s)) return static_cast<uint32_t>(WEXITSTATUS(s));
  if (WIFSIGNALED(s)) return 128 + static_cast<uint32_t>(WTERMSIG(s));
  return wait_status;
}

// OSC 52 data: the decoded bytes, or none when it is not exactly valid base64.
std::optional<std::string> decodeOsc52(std::string_view b64) {
  const size_t n = b64.size();
  if (n == 0) return std::string();
  size_t padding = 0;
  if (n >= 2 && b64[n - 1] == '=' && b64[n - 2] == '=')
    padding = 2;
  else if (n >= 2 && b64[n - 2] == '=')
    padding = 1;
  else if (b64[n - 1] == '=')
    padding = 1;
  if (padding > 0 && n % 4 != 0) return std::nullopt;
  if (padding == 0 && n % 4 == 1) return std::nullopt;
  std::string out(simd_base64_max_length(b64.data(), n) + 1, '\0');
  const ptrdiff_t got = simd_base64_decode(b64.data(), n, reinterpret_cast<uint8_t*>(out.data()));
  if (got < 0) return std::nullopt;
  size_t want = 3 * (n / 4);
  if (n % 4 == 0)
    want -= padding;
  else if (n % 4 == 2)
    want += 1;
  else if (n % 4 == 3)
    want += 2;
  if (static_cast<size_t>(got) != want) return std::nullopt;
  out.resize(want);
  return out;
}

int32_t clipboardOf(termio::ClipboardKind k) { return static_cast<int32_t>(k); }

// True, and logged, when the configuration keeps programs from this side of the clipboard.
bool deniedToPrograms(config::ClipboardAccess access, bool write) {
  if (access != config::ClipboardAccess::deny) return false;
  if (write)
    log::info("surface", "application attempted to write clipboard, but 'clipboard-write' is set to deny");
  else
    log::info("surface", "application attempted to read clipboard, but 'clipboard-read' is set to deny");
  return true;
}

}  // namespace

void Surface::close() {
  const corvath_runtime_config_s& rt = app->runtime.config;
  if (!rt.close_surface_cb) {
    log::info("embedded_window", "runtime embedder does not support closing a surface");
    return;
  }
  rt.close_surface_cb(embedded->userdata, closeNeedsConfirmation());
}

bool Surface::closeNeedsConfirmation() {
  // A read-only surface may be showing something its user meant to keep.
  if (readonly) return true;
  if (child_exited) return false;
  switch (config.confirm_close_surface) {
    case config::ConfirmCloseSurface::false_: return false;
    case config::ConfirmCloseSurface::always: return true;
    default: break;
  }
  termio::FutexLock lock(renderer_state.mutex);
  Terminal& t = termio->terminal;
  // A full-screen program is running; a shell waiting at its prompt loses nothing.
  if (t.activeKey() == Terminal::ScreenKey::alternate) return true;
  const Cursor& cursor = t.screen().cursor;
  if (cursor.row().semanticPrompt() != 0) return false;
  return cursor.semantic_content == static_cast<uint8_t>(SemanticContent::output);
}

namespace {

struct Handler {
  Surface& s;
  EmbeddedSurface& es;

  std::optional<std::string_view> operator()(M::SetTitle& m) {
    if (s.config.title) return std::nullopt;
    es.title = cstr(m.title);
    es.send({CORVATH_ACTION_SET_TITLE, p::Text{*es.title}});
    return std::nullopt;
  }

  std::optional<std::string_view> operator()(M::ReportTitle&) {
    if (!s.config.title_report) {
      log::info("surface", "report_title requested, but disabled via config");
      return std::nullopt;
    }
    std::string report = "\x1b]l";
    report += es.title.value_or("");
    report += "\x1b\\";
    s.queueIo(termio::TermioMessage::write(report), false);
    return std::nullopt;
  }

  std::optional<std::string_view> operator()(M::ResizeWindow& m) {
    if (!s.config.vt_window_resize_allowed) {
      log::info("surface", "resize_window requested, but disabled via config");
      return std::nullopt;
    }
    const uint32_t rows = m.grid & 0xFFFF, cols = m.grid >> 16;
    auto points = [](uint32_t cell, uint32_t count, uint32_t min, const config::WindowPadding& pad, float scale) {
      const uint32_t a = static_cast<uint32_t>(std::floor(static_cast<float>(pad.start) * (scale * 72) / 72));
      const uint32_t b = static_cast<uint32_t>(std::floor(static_cast<float>(pad.end) * (scale * 72) / 72));
      const uint64_t px = uint64_t{cell} * std::max(count, min) + a + b;
      return static_cast<uint32_t>(std::ceil(static_cast<double>(px) / scale));
    };
    const uint32_t w =
        cols == 0 ? 0 : points(s.size.cell_width, cols, kMinResizeColumns, s.config.window_padding_x, es.scale_x);
    const uint32_t h =
        rows == 0 ? 0 : points(s.size.cell_height, rows, kMinResizeRows, s.config.window_padding_y, es.scale_y);
    es.send({CORVATH_ACTION_RESIZE_WINDOW, p::Size{w, h}});
    return std::nullopt;
  }

  std::optional<std::string_view> operator()(M::SetMouseShape& m) {
    es.send({CORVATH_ACTION_MOUSE_SHAPE, p::Unsigned{m.shape}});
    return std::nullopt;
  }

  std::optional<std::string_view> operator()(M::ClipboardRead& m) {
    if (deniedToPrograms(s.config.clipboard_read, false)) return std::nullopt;
    ClipboardRequest r;
    r.kind = CORVATH_CLIPBOARD_REQUEST_OSC_52_READ;
    r.clipboard = clipboardOf(m.clipboard);
    return s.startClipboardRequest(CORVATH_CLIPBOARD_STANDARD, std::move(r)).error;
  }

  // The message owns the program's request: every path that does not hand it to a pending
  // clipboard request answers the program and frees it.
  std::optional<std::string_view> operator()(M::KittyClipboardRead& m) {
    const std::string id = m.id;
    const bool bel = m.bel;
    ClipboardStart st;
    if (std::optional<SurfaceError> answered = startKitty(m, s.config.clipboard_read, st)) return *answered;
    // Nothing to answer when the request is pending, or was already answered by the application.
    if (st.result == CORVATH_CLIPBOARD_READ_PENDING || !st.request || !st.request->kitty_read) return std::nullopt;
    if (st.result == CORVATH_CLIPBOARD_READ_EMPTY) return s.replyKittyClipboardRead(*st.request->kitty_read, {}, {});
    return s.replyKittyClipboard(KittyClipboardOperation::read, id, bel, KittyClipboardStatus::enosys);
  }

  std::optional<std::string_view> operator()(M::KittyClipboardWrite& m) {
    const std::string id = m.id;
    const bool bel = m.bel;
    ClipboardStart st;
    if (std::optional<SurfaceError> answered = startKitty(m, s.config.clipboard_write, st)) return *answered;
    if (st.result != CORVATH_CLIPBOARD_READ_PENDING && st.request)
      return s.replyKittyClipboard(KittyClipboardOperation::write, id, bel, KittyClipboardStatus::enosys);
    return std::nullopt;
  }

  // Hands a kitty read or write to the application as a clipboard request, moving the message
  // into it. A request the configuration denies, or whose start fails, is answered to the program
  // here and its result comes back; otherwise `st` holds the start for the caller to finish.
  template <typename Kitty>
  std::optional<SurfaceError> startKitty(Kitty& m, config::ClipboardAccess access, ClipboardStart& st) {
    constexpr bool write = std::is_same_v<Kitty, M::KittyClipboardWrite>;
    const KittyClipboardOperation op = write ? KittyClipboardOperation::write : KittyClipboardOperation::read;
    if (deniedToPrograms(access, write))
      return std::make_optional(s.replyKittyClipboard(op, m.id, m.bel, KittyClipboardStatus::eperm));
    const std::string id = m.id;
    const bool bel = m.bel;
    const int32_t loc =
        m.clipboard == termio::ClipboardKind::primary ? CORVATH_CLIPBOARD_PRIMARY : CORVATH_CLIPBOARD_STANDARD;
    ClipboardRequest r;
    if constexpr (write) {
      r.kind = CORVATH_CLIPBOARD_REQUEST_KITTY_WRITE;
      r.kitty_write = std::make_unique<Kitty>(std::move(m));
    } else {
      r.kind = CORVATH_CLIPBOARD_REQUEST_KITTY_READ;
      r.kitty_read = std::make_unique<Kitty>(std::move(m));
    }
    st = s.startClipboardRequest(loc, std::move(r));
    if (!st.error) return std::nullopt;
    (void)s.replyKittyClipboard(op, id, bel, KittyClipboardStatus::eio);
    return std::make_optional(st.error);
  }

  std::optional<std::string_view> operator()(M::ClipboardWrite& m) {
    if (deniedToPrograms(s.config.clipboard_write, true)) return std::nullopt;
    std::optional<std::string> data = decodeOsc52(m.data);
    if (!data) {
      log::info("surface", "application sent invalid base64 data for OSC 52");
      return std::nullopt;
    }
    const corvath_clipboard_content_s entry{"text/plain", data->c_str(), data->size()};
    s.writeClipboard(clipboardOf(m.clipboard), {&entry, 1}, s.config.clipboard_write == config::ClipboardAccess::ask);
    return std::nullopt;
  }

  std::optional<std::string_view> operator()(M::ChildExited& m) {
    s.child_exited = true;
    const uint32_t code = exitCode(m.status);
    const bool abnormal = m.runtime_ms <= s.config.abnormal_command_exit_runtime_ms;
    if (abnormal) {
      log::warn("surface", "abnormal process exit detected, showing error message");
      if (es.send({CORVATH_ACTION_SHOW_CHILD_EXITED, p::ChildExited{code, m.runtime_ms}})) return std::nullopt;
      showAbnormalExit(m.runtime_ms);
      return std::nullopt;
    }
    if (!es.send({CORVATH_ACTION_SHOW_CHILD_EXITED, p::ChildExited{code, m.runtime_ms}})) {
      termio::FutexLock lock(s.renderer_state.mutex);
      Terminal& t = s.termio->terminal;
      if (termio::printMessageToTerminal(t, "\r\nProcess exited. Press any key to close the terminal.") ==
          termio::IoError::none) {
        t.modes.set(Mode::keyboard_action, false);
        t.modes.set(Mode::cursor_visible, false);
        TerminalStreamHandler h{t};
        TerminalStream st{h};
        // Back to the default character set in the slot GL invokes.
        st.nextSlice(std::string_view("\x1b(B"));
      }
    }
    s.wakeRenderer();
    if (!s.config.wait_after_command) s.close();
    return std::nullopt;
  }

  void showAbnormalExit(uint64_t runtime_ms) {
    std::string command;
    for (const std::string& a : s.termio->exec.argv) {
      if (!command.empty()) command += ' ';
      command += a;
    }
    const std::string runtime = std::to_string(runtime_ms) + " ms";
    termio::FutexLock lock(s.renderer_state.mutex);
    Terminal& t = s.termio->terminal;
    TerminalStreamHandler h{t};
    TerminalStream st{h};
    // Controls go through the stream; texts from the command are printed, never interpreted.
    auto controls = [&](std::string_view bytes) { st.nextSlice(bytes); };
    auto text = [&](std::string_view bytes) { return termio::printMessageToTerminal(t, bytes); };
    const std::string_view blank = "\r\n\r\n";
    controls("\r\x1b[0m");
    std::string viewport;
    {
      Screen& screen = t.screen();
      search::ScreenFormatter::Options o;
      o.screen = &screen;
      o.format = search::Format::plain;
      o.trim = true;
      // Only what the viewport shows counts.
      if (std::optional<Pin> br = screen.pages.getBottomRight(Point::viewport)) {
        Selection viewport;
        viewport.start = screen.pages.getTopLeft(Point::viewport);
        viewport.end = *br;
        o.selection = viewport;
      }
      StringWriter w(viewport);
      (void)search::ScreenFormatter::format(o, w);
    }
    bool ok = true;
    if (viewport.find_first_not_of(" \n\r\t") != std::string::npos) {
      controls("\n\r");
      std::string rule;
      for (uint16_t i = 0; i < t.cols; ++i) rule += "\u2501";
      ok = text(rule) == termio::IoError::none;
      controls(blank);
    }
    controls("\x1b[91;1m");
    ok = ok && text("Corvath failed to launch the requested command:") == termio::IoError::none;
    controls("\x1b[0m");
    controls(blank);
    ok = ok && text(command) == termio::IoError::none;
    controls("\x1b[0m");
    controls(blank);
    ok = ok && text("Runtime: ") == termio::IoError::none;
    controls("\x1b[31m");
    ok = ok && text(runtime) == termio::IoError::none;
    controls("\x1b[0m");
    controls(blank);
    ok = ok && text("Press any key to close the window.") == termio::IoError::none;
    t.modes.set(Mode::cursor_visible, false);
    if (!ok) log::err("surface", "error handling abnormal child exit err=", log::Err{"InvalidUtf8"});
  }

  std::optional<std::string_view> operator()(M::DesktopNotification& m) {
    if (!s.config.desktop_notifications) {
      log::info("surface",
                "application attempted to display a desktop notification, but 'desktop-notifications' is disabled");
      return std::nullopt;
    }
    App& a = s.app->app;
    const int64_t now = monotonicNs();
    const std::string title = cstr(m.title), body = cstr(m.body);
    if (a.last_notification_ns && (now - *a.last_notification_ns) / 1'000'000'000 < kNotificationIntervalS) {
      log::warn("surface", "rate limiting desktop notifications");
      return std::nullopt;
    }
    const std::string both = title + body;
    const uint64_t hash = wyhash(both.data(), both.size(), 0);
    if (a.last_notification_ns && a.last_notification_hash == hash &&
        (now - *a.last_notification_ns) / 1'000'000'000 <= kIdenticalNotificationS) {
      log::warn("surface", "suppressing identical desktop notification");
      return std::nullopt;
    }
    a.last_notification_ns = now;
    a.last_notification_hash = hash;
    es.send({CORVATH_ACTION_DESKTOP_NOTIFICATION, p::Notification{title, body}});
    return std::nullopt;
  }

  std::optional<std::string_view> operator()(M::RendererHealth& m) {
    log::warn("surface", "renderer health status change status=", log::Tag{m.health == 0 ? "healthy" : "unhealthy"});
    es.send({CORVATH_ACTION_RENDERER_HEALTH, p::Unsigned{m.health}});
    return std::nullopt;
  }

  std::optional<std::string_view> operator()(M::PasswordInput& m) {
    {
      termio::FutexLock lock(s.renderer_state.mutex);
      uint32_t& flags = s.termio->terminal.flags;
      if (((flags & Terminal::flag_password_input) != 0) == m.active) return std::nullopt;
      if (m.active)
        flags |= Terminal::flag_password_input;
      else
        flags &= ~Terminal::flag_password_input;
    }
    es.send({CORVATH_ACTION_SECURE_INPUT, p::Unsigned{m.active ? 0u : 1u}});
    s.wakeRenderer();
    return std::nullopt;
  }

  std::optional<std::string_view> operator()(M::ColorChange& m) {
    int32_t which = 0;
    switch (m.target) {
      case M::ColorChange::Target::palette: which = m.index; break;
      case M::ColorChange::Target::special: return std::nullopt;
      case M::ColorChange::Target::dynamic:
        if (m.index < 10 || m.index > 12) return std::nullopt;
        which = -static_cast<int32_t>(m.index - 9);
        break;
    }
    es.send({CORVATH_ACTION_COLOR_CHANGE, p::ColorChange{which, m.r, m.g, m.b}});
    return std::nullopt;
  }

  std::optional<std::string_view> operator()(M::SelectionScrollTick& m) { return s.selectionScrollTick(m.active); }

  std::optional<std::string_view> operator()(M::PwdChange& m) {
    es.send({CORVATH_ACTION_PWD, p::Text{m.path}});
    return std::nullopt;
  }

  std::optional<std::string_view> operator()(M::RingBell&) {
    const int64_t now = monotonicNs();
    if (s.last_bell_ns && (now - *s.last_bell_ns) / 1'000'000 < kBellIntervalNs / 1'000'000) return std::nullopt;
    s.last_bell_ns = now;
    es.send({CORVATH_ACTION_RING_BELL, {}});
    return std::nullopt;
  }

  std::optional<std::string_view> operator()(M::ProgressReport& m) {
    es.send({CORVATH_ACTION_PROGRESS_REPORT, p::Progress{static_cast<uint8_t>(m.state), m.percent}});
    return std::nullopt;
  }

  std::optional<std::string_view> operator()(M::StartCommand&) {
    s.command_start_ns = monotonicNs();
    return std::nullopt;
  }

  std::optional<std::string_view> operator()(M::StopCommand& m) {
    if (!s.command_start_ns) return std::nullopt;
    const int64_t d = monotonicNs() - *s.command_start_ns;
    s.command_start_ns.reset();
    std::optional<int16_t> code;
    if (m.exit_code) code = static_cast<int16_t>(*m.exit_code);
    es.send({CORVATH_ACTION_COMMAND_FINISHED, p::CommandFinished{code, static_cast<uint64_t>(d < 0 ? 0 : d)}});
    return std::nullopt;
  }

  std::optional<std::string_view> operator()(M::Scrollbar& m) {
    es.send({CORVATH_ACTION_SCROLLBAR, p::Scrollbar{m.total, m.offset, m.len}});
    return std::nullopt;
  }
  std::optional<std::string_view> operator()(M::SearchTotal& m) {
    es.send({CORVATH_ACTION_SEARCH_TOTAL, p::OptionalCount{m.total}});
    return std::nullopt;
  }
  std::optional<std::string_view> operator()(M::SearchSelected& m) {
    es.send({CORVATH_ACTION_SEARCH_SELECTED, p::OptionalCount{m.selected}});
    return std::nullopt;
  }
};

}  // namespace

std::optional<std::string_view> Surface::handleMessage(termio::SurfaceMessage& message) {
  return std::visit(Handler{*this, *embedded}, message.payload);
}

}  // namespace corvath::app
