// vtreplay --exec: runs a program in a pty through the core's terminal I/O, as a focused, visible
// surface with id 1 would, and prints what its terminal shows once the program has ended.

#include "tests/tools/vtreplay_exec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/config/config.h"
#include "core/config/derived.h"
#include "core/support/log.h"
#include "core/termio/io_thread.h"
#include "core/termio/termio.h"
#include "core/terminal/testing/screen_text.h"
#include "platform/evloop/loop.h"

#include <sys/wait.h>

namespace vtreplay {
namespace {

using namespace corvath;
using namespace corvath::termio;

// There is no window to measure, so pixel sizes come from this fixed cell: 80x24 gives 800x480.
constexpr uint32_t kCellWidth = 10;
constexpr uint32_t kCellHeight = 20;
constexpr uint64_t kSurfaceId = 1;
// The longest --timeout: a day.
constexpr unsigned long kMaxTimeout = 86400;
// How long the read pair may take, once the program has ended, to hand over what it wrote; a
// background process still holding the pty keeps the pair running until the teardown.
constexpr int64_t kDrainWaitNs = 2'000'000'000;
// Start failure, the program's end and the snapshot texts are noticed by polling, so this bounds
// how late the loop usually sees them.
constexpr int64_t kPollNs = 5'000'000;

// Returns the exit status for bad arguments, so a caller can write `return usage()`.
int usage() {
  std::fprintf(stderr,
               "usage: vtreplay --exec [--cols N] [--rows N] [--config FILE] [--resize COLSxROWS]... "
               "[--timeout S] [--snapshot MS [--snapshot-when TEXT]...] [--messages] [--log] [--] CMD "
               "[ARGS...]\n");
  return 2;
}

SizeRecord sizeFor(uint16_t cols, uint16_t rows) {
  SizeRecord s;
  s.screen_width = cols * kCellWidth;
  s.screen_height = rows * kCellHeight;
  s.cell_width = kCellWidth;
  s.cell_height = kCellHeight;
  return s;
}

}  // namespace

// Everything is set up on the calling thread, then an IoThread runs the terminal while main_loop
// waits here for a callback to set `end` and stop it. The screen is printed after the join.
// Returns 2 for bad arguments, 1 when setup or the start fails, 124 on timeout, and 0 for a
// snapshot or an ended program, whatever that program's own status was.
int runExec(int argc, char** argv, int first, const Helpers& h) {
  uint16_t cols = 80, rows = 24;
  const char* config_path = nullptr;
  std::vector<std::pair<uint16_t, uint16_t>> resizes;
  unsigned long timeout_s = 30;
  unsigned long snapshot_ms = 0;  // 0: none
  // With a snapshot: taken as soon as each of these texts shows on a row of its own, at the
  // latest at snapshot_ms.
  std::vector<std::string> snapshot_when;
  bool messages = false, log_on = false;
  std::vector<std::string> command;
  int i = first;
  for (; i < argc; ++i) {
    const std::string_view a = argv[i];
    // An option that lacks its value fails this kind of test and drops to the '-' branch below,
    // which prints the usage.
    if (a == "--cols" && i + 1 < argc) {
      if (!h.parse_size(argv[++i], cols)) return usage();
    } else if (a == "--rows" && i + 1 < argc) {
      if (!h.parse_size(argv[++i], rows)) return usage();
    } else if (a == "--config" && i + 1 < argc) {
      config_path = argv[++i];
    } else if (a == "--resize" && i + 1 < argc) {
      uint16_t c = 0, r = 0;
      if (!h.parse_grid(argv[++i], c, r)) return usage();
      resizes.emplace_back(c, r);
    } else if (a == "--timeout" && i + 1 < argc) {
      char* end = nullptr;
      timeout_s = std::strtoul(argv[++i], &end, 10);
      // "30x" stops at the x and is refused; an empty value reads as 0 and is refused too; "-1"
      // wraps to a huge number and fails the upper limit.
      if (*end != '\0' || timeout_s == 0 || timeout_s > kMaxTimeout) return usage();
    } else if (a == "--snapshot" && i + 1 < argc) {
      char* end = nullptr;
      snapshot_ms = std::strtoul(argv[++i], &end, 10);
      if (*end != '\0' || snapshot_ms == 0 || snapshot_ms > kMaxTimeout * 1000) return usage();
    } else if (a == "--snapshot-when" && i + 1 < argc) {
      snapshot_when.emplace_back(argv[++i]);
      // An empty text would be found in any row, so it could not serve as a condition.
      if (snapshot_when.back().empty()) return usage();
    } else if (a == "--messages") {
      messages = true;
    } else if (a == "--log") {
      log_on = true;
    } else if (a == "--") {
      // Steps over the "--" itself, so that the command after it may begin with a dash.
      ++i;
      break;
    } else if (!a.empty() && a[0] == '-') {
      return usage();
    } else {
      break;
    }
  }
  // Checked only after the loop, because --snapshot may follow --snapshot-when on the command
  // line.
  if (!snapshot_when.empty() && snapshot_ms == 0) return usage();
  for (; i < argc; ++i) command.emplace_back(argv[i]);
  log::setSwitches(log_on ? log::Switches{true, false} : log::Switches{false, false});

  config::Config cfg = config::Config::makeDefault();
  if (config_path != nullptr && cfg.loadOptionalFile(config_path) != config::Error::None) {
    std::fprintf(stderr, "vtreplay: cannot read %s\n", config_path);
    return 1;
  }
  if (cfg.finalize() != config::Error::None) {
    std::fprintf(stderr, "vtreplay: cannot complete the configuration\n");
    return 1;
  }
  // Diagnostics are shown but do not end the run; only the error results around them do.
  for (size_t d = 0; d < cfg._diagnostics.size(); ++d)
    std::fprintf(stderr, "vtreplay: %s\n", cfg._diagnostics.text(d).c_str());
  config::TermioDerivedConfig derived;
  if (config::TermioDerivedConfig::init(cfg, derived) != config::Error::None) {
    std::fprintf(stderr, "vtreplay: cannot derive the io configuration\n");
    return 1;
  }

  // The main thread's side: its wake-up, the app mailbox, the renderer state.
  platform::evloop::Loop main_loop;
  platform::evloop::Async app_wakeup;
  platform::evloop::Timer poll_timer, timeout_timer, snapshot_timer;
  if (main_loop.init() != 0 || app_wakeup.init() != 0 || poll_timer.init() != 0 ||
      timeout_timer.init() != 0 || snapshot_timer.init() != 0) {
    std::fprintf(stderr, "vtreplay: cannot make the event loop\n");
    return 1;
  }
  // The callback only signals. Messages are popped later on the main loop, in on_app. It holds
  // app_wakeup by reference, which works because app_wakeup is declared earlier and so outlives
  // the mailbox.
  AppMailbox app([&app_wakeup] { (void)app_wakeup.notify(); });
  RendererState renderer_state;
  const int surface_tag = 0;
  Termio termio(renderer_state, SurfaceMailbox{&surface_tag, &app});

  Terminal::Options topt;
  topt.cols = cols;
  topt.rows = rows;
  // An unlimited setting is not copied, which leaves the field of Terminal::Options at its own
  // default.
  if (cfg.scrollback_limit_bytes.value != config::CountLimit::kUnlimited)
    topt.max_scrollback_bytes = cfg.scrollback_limit_bytes.value;
  if (cfg.scrollback_limit_lines.value != config::CountLimit::kUnlimited)
    topt.max_scrollback_lines = cfg.scrollback_limit_lines.value;
  const SizeRecord size = sizeFor(cols, rows);
  // `derived` is moved from here and must not be read afterwards.
  if (termio.init(topt, std::move(derived), size) != Terminal::InitError::none) {
    std::fprintf(stderr, "vtreplay: cannot make a %ux%u terminal\n", cols, rows);
    return 1;
  }
  {
    // The flags word is changed by read-modify-write, so it is updated under the renderer state's
    // mutex, as drain_app does later.
    FutexLock lock(renderer_state.mutex);
    termio.terminal.flags |= Terminal::flag_focused | Terminal::flag_visible;
  }

  ExecOptions eo;
  // Words from the command line are passed on as a ready argument list; without any, the
  // configured command runs.
  if (!command.empty()) {
    config::Command c;
    c.kind = config::Command::Kind::direct;
    c.argv = command;
    eo.command = std::move(c);
  } else {
    eo.command = cfg.command;
  }
  eo.env = startingEnvironment(kSurfaceId, false);
  eo.extra_env = cfg.env;
  if (cfg.working_directory && cfg.working_directory->kind == config::WorkingDirectory::Kind::path)
    eo.working_directory = cfg.working_directory->path;
  if (const char* r = std::getenv("CORVATH_RESOURCES_DIR"); r != nullptr && *r != '\0')
    eo.resources_dir = std::string(r);
  eo.term = cfg.term;
  eo.shell_integration = cfg.shell_integration;
  eo.features = cfg.shell_integration_features;
  eo.cursor_blink = cfg.cursor_style_blink;
  // `eo` is moved away, so all its fields have to be filled before this call.
  if (Exec::init(std::move(eo), termio.exec) != Exec::InitError::none) {
    std::fprintf(stderr, "vtreplay: cannot prepare the command\n");
    return 1;
  }
  // The exec side keeps its own grid and pixel sizes; they must agree with the size given to
  // termio.init above.
  termio.exec.grid_columns = cols;
  termio.exec.grid_rows = rows;
  termio.exec.screen_width = size.screen_width;
  termio.exec.screen_height = size.screen_height;
  // Configured input is queued before the io thread exists, so no lock is needed. An entry whose
  // escapes do not parse is skipped without a message.
  for (const auto& item : cfg.input.list) {
    PendingInput in;
    in.kind = item.kind == config::RepeatableInput::Item::Kind::path ? PendingInput::Kind::path
                                                                      : PendingInput::Kind::raw;
    if (config::parseEscapedString(item.data, in.data) != config::Error::None) continue;
    termio.pending_input.push_back(std::move(in));
  }
  std::string replies;
  // Appends without a lock. That holds because it is installed before the thread is spawned and
  // `replies` is read only after the join.
  termio.write_observer = [&replies](std::span<const uint8_t> b) {
    replies.append(reinterpret_cast<const char*>(b.data()), b.size());
  };

  IoThread io(termio);
  if (io.init() != 0 || io.spawn() != IoError::none) {
    std::fprintf(stderr, "vtreplay: cannot start the io thread\n");
    return 1;
  }
  // Focus goes first, then the resizes in command-line order, so the last --resize decides the
  // final size. One notify follows the whole batch.
  termio.mailbox.push(TermioMessage::flag(TermioMessage::Kind::focused, true), nullptr);
  for (const auto& [c, r] : resizes) termio.mailbox.push(TermioMessage::resize(sizeFor(c, r)), nullptr);
  termio.mailbox.notify();

  // The reason for stopping, shared by the callbacks. It stays none while the run goes on, and
  // picks both the output and the exit status at the end.
  enum class End { none, exited, not_started, timeout, snapshot } end = End::none;
  std::vector<std::string> lines;
  std::vector<std::string> snapshot;
  // Set together with exited_at when the ChildExited message arrives. It is the raw wait status,
  // decoded only at the end.
  std::optional<uint32_t> status;
  std::optional<int64_t> exited_at;

  // Empties the mailbox. It runs on each wake-up and once more after the join. Besides collecting
  // lines, it copies the password-input state into the terminal's flags and notes when the program
  // ended.
  auto drain_app = [&] {
    while (auto m = app.pop()) {
      const SurfaceMessage& sm = m->message;
      if (messages) lines.push_back("message: " + formatSurfaceMessage(sm));
      if (const auto* p = std::get_if<SurfaceMessage::PasswordInput>(&sm.payload)) {
        FutexLock lock(renderer_state.mutex);
        if (p->active)
          termio.terminal.flags |= Terminal::flag_password_input;
        else
          termio.terminal.flags &= ~Terminal::flag_password_input;
      } else if (const auto* c = std::get_if<SurfaceMessage::ChildExited>(&sm.payload)) {
        status = c->status;
        exited_at = platform::evloop::nowNs();
      }
    }
  };
  // A named std::function, since the callback hands itself to wait again to hear the next wake-up;
  // without that, later messages would lie unread until the teardown. on_poll re-arms its timer
  // the same way.
  std::function<void(platform::evloop::Errno)> on_app = [&](platform::evloop::Errno) {
    drain_app();
    (void)app_wakeup.wait(main_loop, on_app);
  };
  // A snapshot shows the screen while the program still runs (an attached client, say), then
  // ends it as the timeout does. With texts to wait for, it is taken once the screen shows each
  // of them on a row of its own.
  auto take_snapshot = [&](bool only_when_shown) {
    {
      // One lock covers copying all rows, so the test and the saved snapshot see the same screen.
      // It is released before the loop is stopped.
      FutexLock lock(renderer_state.mutex);
      std::vector<std::string> rows_now;
      for (uint32_t y = 0; y < termio.terminal.rows; ++y) rows_now.push_back(testing::rowText(termio.terminal.screen(), y));
      // Each text takes the first row not yet taken that shows it.
      std::vector<bool> taken(rows_now.size(), false);
      bool shown = true;
      // Because a matched row is used up, giving the same text twice requires two separate rows to
      // show it.
      for (const std::string& text : snapshot_when) {
        size_t y = 0;
        while (y < rows_now.size() && (taken[y] || rows_now[y].find(text) == std::string::npos)) ++y;
        if (y == rows_now.size()) {
          shown = false;
          break;
        }
        taken[y] = true;
      }
      // Polling passes true and gives up here until the texts show; the deadline timer passes
      // false and keeps the screen as it is.
      if (only_when_shown && !shown) return;
      snapshot = std::move(rows_now);
    }
    end = End::snapshot;
    main_loop.stop();
  };
  std::function<void(platform::evloop::Timer::Result, platform::evloop::Errno)> on_poll =
      [&](platform::evloop::Timer::Result, platform::evloop::Errno) {
        // Tried before the exit check, so texts that a short-lived program has left on the screen
        // can still count in the poll that sees its end.
        if (!snapshot_when.empty() && end == End::none) take_snapshot(true);
        if (io.startState() == IoThread::StartState::failed) {
          // Without this case a failed start would leave the loop waiting for the timeout.
          end = End::not_started;
        } else if (exited_at && (termio.reader_done.load(std::memory_order_acquire) ||
                                 platform::evloop::nowNs() - *exited_at > kDrainWaitNs)) {
          // The exit alone is not enough, as output may still be unread. If the reader never
          // finishes, an exit noted at 10 s ends the run at the first poll after 12 s.
          end = End::exited;
        }
        if (end != End::none) {
          main_loop.stop();
          return;
        }
        (void)poll_timer.runAfter(main_loop, kPollNs, on_poll);
      };
  (void)app_wakeup.wait(main_loop, on_app);
  (void)poll_timer.runAfter(main_loop, kPollNs, on_poll);
  (void)timeout_timer.runAfter(main_loop, static_cast<int64_t>(timeout_s) * 1'000'000'000,
                               [&](platform::evloop::Timer::Result, platform::evloop::Errno) {
                                 end = End::timeout;
                                 main_loop.stop();
                               });
  if (snapshot_ms != 0)
    (void)snapshot_timer.runAfter(main_loop, static_cast<int64_t>(snapshot_ms) * 1'000'000,
                                  [&](platform::evloop::Timer::Result, platform::evloop::Errno) {
                                    // The poll may already have settled the outcome, so the
                                    // deadline acts only while `end` is none.
                                    if (end == End::none) take_snapshot(false);
                                  });
  (void)main_loop.run();

  // Teardown as a surface does it. The main thread stops receiving first, so that nothing the io
  // side still sends can hold up the join.
  app.close();
  io.notifyStop();
  // After the join no io thread changes the terminal, which is why the rows below are read without
  // the mutex.
  io.join();
  // Picks up messages queued but not yet handled when the loop stopped, so they still reach
  // `lines` and `status`.
  drain_app();

  // The saved copy is printed, since the program may have changed the screen between the snapshot
  // and the join.
  if (end == End::snapshot) {
    for (const std::string& row : snapshot) std::printf("%s\n", row.c_str());
  } else {
    for (uint32_t y = 0; y < termio.terminal.rows; ++y)
      std::printf("%s\n", testing::rowText(termio.terminal.screen(), y).c_str());
  }
  for (const std::string& l : lines) std::printf("%s\n", l.c_str());
  if (!replies.empty()) std::printf("replies: %s\n", h.show_replies(replies).c_str());
  switch (end) {
    case End::not_started:
      std::printf("exit: not started\n");
      return 1;
    case End::timeout:
      std::printf("exit: timeout\n");
      return 124;
    case End::snapshot:
      std::printf("exit: snapshot\n");
      return 0;
    default:
      break;
  }
  // On Linux a raw status of 0x0300 prints "exit: 3" and a raw 9 prints "exit: signal 9". Without
  // a ChildExited message it counts as 0.
  const int s = static_cast<int>(status.value_or(0));
  if (WIFSIGNALED(s))
    std::printf("exit: signal %d\n", WTERMSIG(s));
  else
    std::printf("exit: %d\n", WEXITSTATUS(s));
  return 0;
}

}  // namespace vtreplay
