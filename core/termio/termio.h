#pragma once
// `Termio`: one surface's terminal I/O. It holds the `Terminal`, the child back end (`Exec`), the
// io thread's configuration copy, the io thread's mailbox and the pty stream with its handler,
// and turns the child's output into terminal state (`processOutput`, on io-reader).
//
// The terminal is guarded by the terminal mutex of the shared renderer state: io-reader holds it
// for each read slot, the io thread for the terminal work of a message or timer, the surface
// while it reads or changes the terminal.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/config/derived.h"
#include "core/termio/exec.h"
#include "core/termio/futex.h"
#include "core/termio/mailbox.h"
#include "core/termio/pty_gate.h"
#include "core/termio/stream_handler.h"
#include "core/termio/termio_error.h"
#include "core/terminal/terminal.h"
#include "core/terminal/vt/terminal_stream.h"
#include "core/termio/output_inspector.h"
#include "platform/evloop/loop.h"

namespace corvath::termio {

// What the renderer shares with the other threads of its surface.
struct RendererState {
  FutexMutex mutex;  // the terminal mutex
  // Raised by the renderer before it locks the terminal mutex; io-reader then lets it go first.
  std::atomic<uint32_t> renderer_waiting{0};
  // Changed and woken by the renderer after it unlocks.
  std::atomic<uint32_t> renderer_released{0};
  // The attached inspector's recorder, or null; set and cleared under `mutex`.
  OutputInspector* inspector = nullptr;
  // When the surface last sent the program input of the user's (keys, pastes, reports of the
  // pointer; the monotonic clock's nanoseconds, 0 before any): the frames after it carry its echo
  // and are not held back. The terminal's own replies to the program do not count.
  std::atomic<int64_t> input_ns{0};
};

// One configured `input` entry, its text already decoded.
struct PendingInput {
  enum class Kind : uint8_t { raw, path };
  Kind kind = Kind::raw;
  std::string data;
};

class Termio {
 public:
  Termio(RendererState& renderer_state, SurfaceMailbox surface_mailbox);
  Termio(const Termio&) = delete;
  Termio& operator=(const Termio&) = delete;

  // Makes the terminal for the size, takes over the configuration copy and the exec, and applies
  // the configuration to the terminal and the handler. Errors: the terminal's.
  [[nodiscard]] Terminal::InitError init(const Terminal::Options& terminal_options,
                                         config::TermioDerivedConfig config, const SizeRecord& size);

  // io-reader, terminal mutex held: one read slot of child output.
  void processOutput(std::span<const uint8_t> bytes);
  // Terminal mutex held: copies the configuration into the handler and the terminal (the terminal
  // part of a configuration change).
  void applyConfig();
  // Gives the pty a grid size (the terminal mutex held); nothing before the pty is open.
  void setPtySize(uint16_t cols, uint16_t rows);

  Terminal terminal;
  Exec exec;
  config::TermioDerivedConfig config;
  RendererState& renderer_state;
  platform::evloop::Async mailbox_wakeup;
  TermioMailbox mailbox{mailbox_wakeup};
  // The user's input written past the mailbox while nothing waits ahead of it.
  PtyGate pty_gate{mailbox};
  SurfaceMailbox surface_mailbox;
  // Set once the surface's renderer runs (a surface made out of sight has none until it is first
  // shown); the io thread reads them while the main thread may set them.
  std::atomic<RendererMailbox*> renderer_mailbox{nullptr};
  std::atomic<platform::evloop::Async*> renderer_wakeup{nullptr};
  SizeRecord size;
  std::vector<PendingInput> pending_input;
  StreamHandler handler;
  TerminalStream stream;
  // The last cursor-blink reset (monotonic ns), absent until the first.
  std::optional<int64_t> last_cursor_blink_reset;
  // The process's temporary directory, given to the screens' image settings.
  std::string tmp_dir;
  // Every part of a write the pty took (io thread); for tools that show what was sent.
  std::function<void(std::span<const uint8_t>)> write_observer;
  // Set when io-reader has processed its last slot and ended.
  std::atomic<bool> reader_done{false};
};

// Terminal mutex held: prints a text into the terminal; a line feed is carriage return and index
// (and a carriage return again in line-feed mode). InvalidUtf8 prints nothing.
[[nodiscard]] IoError printMessageToTerminal(Terminal& terminal, std::string_view text);

}  // namespace corvath::termio
