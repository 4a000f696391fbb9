#pragma once
// The control-mode client: follows one session of a multiplexer whose control mode runs inside a
// pane's DCS, mirroring its windows and every pane in a `Terminal` of its own. The host (the
// live terminal's stream handler) makes a Viewer on the "enter" notification, hands it every
// other notification but "exit", carries out the `command` actions it returns (writes their
// text to the pty) and frees it on "exit".
//
// One command is outstanding at a time (the oldest queued); each reply block answers it. Every
// size the peer names is bounded before anything is allocated: panes per session, pane sides,
// cells across panes, queued commands.
//
// viewer.cpp: states and notifications; viewer_commands.cpp: the queue and the command texts;
// viewer_output.cpp: reply blocks; viewer_panes.cpp: windows, panes and their content;
// viewer_format.cpp: the log forms.
//
// Runs only on the thread that parses the host terminal's output, under that terminal's mutex;
// no lock of its own. The pane terminals belong to the Viewer alone and never answer anything.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/support/writer.h"
#include "core/terminal/terminal.h"
#include "core/terminal/viewer/control_parser.h"
#include "core/terminal/viewer/layout.h"
#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/vt/terminal_stream_handler.h"

namespace corvath::viewer {

// The viewer's errors, named as the logs print them.
enum class Error : uint8_t {
  none,
  SyntaxError,
  ChecksumMismatch,
  InvalidLayout,
  OutOfMemory,
  MissingEntry,
  ExtraEntry,
  FormatError,
  InvalidValue,
};
std::string_view errorName(Error e);
Error fromLayout(LayoutError e);

// A session with more panes, a pane with a longer side, or panes with more cells in all than
// these is refused as an invalid layout: each pane is a whole terminal with its own pages, and
// the peer is any program in a pane.
inline constexpr size_t kMaxPanes = 256;
inline constexpr uint64_t kMaxPaneSide = 4096;
inline constexpr uint64_t kMaxTotalCells = uint64_t{16} << 20;
// Commands waiting for their turn; a flood of window notifications past this ends the viewer.
inline constexpr size_t kMaxQueuedCommands = 1024;
// What each pane terminal keeps.
inline constexpr uint64_t kPaneScrollbackBytes = 10000;
inline constexpr uint64_t kPaneImageLimit = 320'000'000;

struct Command {
  enum class Kind : uint8_t { list_windows, pane_history, pane_visible, pane_state, vesk_version };
  Kind kind = Kind::list_windows;
  uint64_t pane_id = 0;
  bool alternate = false;
  bool operator==(const Command&) const = default;
};

// Writes the command's text with its line feed.
[[nodiscard]] bool writeCommand(const Command& c, Writer& w);

// A first-in first-out ring of commands that grows to exactly the room asked for.
class CommandQueue {
 public:
  static constexpr size_t kInitialCapacity = 8;

  [[nodiscard]] bool init(size_t capacity = kInitialCapacity);
  // Room for `n` more; false (nothing changed) when it cannot be had or would pass
  // kMaxQueuedCommands.
  [[nodiscard]] bool reserve(size_t n);
  // After a reservation: never fails.
  void push(const Command& c);
  const Command& front() const { return storage_[read_]; }
  void pop();
  size_t size() const;
  bool empty() const { return size() == 0; }
  size_t capacity() const { return storage_.size(); }
  // The records oldest first.
  std::vector<Command> items() const;

 private:
  std::vector<Command> storage_;
  size_t write_ = 0;
  size_t read_ = 0;
  bool full_ = false;
};

struct Window {
  uint64_t id = 0;
  uint64_t width = 0;
  uint64_t height = 0;
  Layout layout;
};

// A mirrored pane: its terminal and, once output arrived, the stream that feeds it.
struct Pane {
  struct OutputStream {
    explicit OutputStream(Terminal& t) : handler(t), stream(handler) {}
    TerminalStreamHandler handler;
    TerminalStream stream;
  };
  std::unique_ptr<Terminal> terminal;
  // Declared after the terminal, so it is torn down first, while its terminal still exists.
  std::unique_ptr<OutputStream> output;
};

// Pane id to pane in insertion order; a removal moves the last entry into the gap.
class PaneMap {
 public:
  Pane* find(uint64_t id);
  const Pane* find(uint64_t id) const;
  bool contains(uint64_t id) const { return index_.count(id) != 0; }
  // Throws std::bad_alloc.
  Pane& add(uint64_t id, Pane pane);
  void reserve(size_t n);
  std::optional<Pane> remove(uint64_t id);
  size_t size() const { return entries_.size(); }
  const std::vector<std::pair<uint64_t, Pane>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<uint64_t, Pane>> entries_;
  std::unordered_map<uint64_t, size_t> index_;
};

class Viewer {
 public:
  enum class State : uint8_t { startup_block, startup_session, defunct, command_queue };

  struct Action {
    enum class Tag : uint8_t { exit, command, windows, active_window };
    Tag tag = Tag::exit;
    std::string_view command;       // command
    std::span<const Window> windows;  // windows
    uint64_t window_id = 0;         // active_window
    [[nodiscard]] bool format(Writer& w) const;
  };

  // None when memory runs out.
  static std::unique_ptr<Viewer> init();
  ~Viewer();
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  // Never fails; the actions, their texts and window lists stay valid until the next call.
  std::span<const Action> handleNotification(const control::Notification& n);

  State state() const { return state_; }
  uint64_t sessionId() const { return session_id_; }
  std::string_view version() const { return version_; }
  const std::vector<Window>& windows() const { return windows_; }
  const PaneMap& panes() const { return panes_; }
  const CommandQueue& queue() const { return queue_; }

  // The parts of notification handling, reachable for tests.
  [[nodiscard]] Error handleCommandOutput(std::string_view content, bool error);
  // Installs `incoming` (when given; otherwise the viewer's own list stays) and makes the panes
  // match its layouts. On failure nothing of the viewer's windows and panes changed.
  [[nodiscard]] Error syncPanes(std::vector<Window>* incoming);
  [[nodiscard]] Error feedOutput(uint64_t pane_id, std::string_view data);
  [[nodiscard]] Error loadHistory(bool alternate, uint64_t pane_id, std::string_view text);
  [[nodiscard]] Error loadVisible(bool alternate, uint64_t pane_id, std::string_view text);

 private:
  Viewer() = default;

  std::span<const Action> defunct();
  std::span<const Action> startOver(const control::Notification& n);
  std::span<const Action> layoutChange(const control::Notification& n);
  [[nodiscard]] bool queueOne(Command c);
  [[nodiscard]] Error listWindows(std::string_view content);
  [[nodiscard]] Error paneState(std::string_view content);
  [[nodiscard]] Error setVersion(std::string_view content);
  // The output data with the multiplexer's octal escapes turned back into bytes.
  std::string_view decode(std::string_view data);

  uint64_t session_id_ = 0;
  std::string version_;
  CommandQueue queue_;
  std::vector<Window> windows_;
  PaneMap panes_;
  // What one call hands to the host.
  std::vector<Action> actions_;
  std::string command_text_;
  Action slot_;
  std::string decoded_;
  State state_ = State::startup_block;
};

// The log forms (viewer_format.cpp).
[[nodiscard]] bool writeQuotedString(Writer& w, std::string_view s);

}  // namespace corvath::viewer
