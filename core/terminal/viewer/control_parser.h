#pragma once
// The reader side of multiplexer control mode: inside ESC "P1000p" ... ST the multiplexer writes
// lines, notifications starting with "%" and the output of commands framed by "%begin" and a
// closing "%end" or "%error" guard line. `control::Parser` turns each complete line or block
// into at most one `control::Notification`. Text fields borrow the parser's line buffer and stay
// valid only until the next byte is fed. The buffer is bounded by the limit given at entry.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/support/writer.h"

namespace corvath::control {

struct Notification {
  enum class Tag : uint8_t {
    enter,
    exit,
    block_end,
    block_err,
    output,
    session_changed,
    sessions_changed,
    layout_change,
    window_add,
    window_close,
    window_renamed,
    window_pane_changed,
    session_window_changed,
    client_detached,
    client_session_changed,
  };
  Notification() = default;
  explicit Notification(Tag t) : tag(t) {}

  Tag tag = Tag::enter;
  // block_end, block_err: the block's text.
  std::string_view text;
  // The ids: pane_id for output and window_pane_changed, id for session_changed, window_add,
  // window_close and window_renamed, window_id for layout_change, window_pane_changed and
  // session_window_changed, session_id for session_window_changed and client_session_changed.
  uint64_t id = 0;
  uint64_t pane_id = 0;
  uint64_t window_id = 0;
  uint64_t session_id = 0;
  // output: the data; session_changed, window_renamed, client_session_changed: the name.
  std::string_view data;
  std::string_view name;
  std::string_view layout, visible_layout, raw_flags;
  std::string_view client;

  // The one-line log form (viewer_format.cpp); false when the writer failed.
  [[nodiscard]] bool format(Writer& w) const;
};

std::string_view tagName(Notification::Tag t);

class Parser {
 public:
  enum class State : uint8_t { line_start, broken, notification, block };
  enum class Error : uint8_t { none, OutOfMemory };

  explicit Parser(size_t limit);
  ~Parser() = default;

  // One byte of the DCS; the notification it completes, if any. OutOfMemory when the line or
  // block reached the limit: the parser is then broken for good.
  std::optional<Notification> put(uint8_t byte, Error& error);
  // The bytes of `bytes` up to and including the first that completes a notification, taken as
  // `put` takes them one by one; `used` is how many were taken. Lines are appended as runs.
  std::optional<Notification> putSlice(std::span<const uint8_t> bytes, size_t& used, Error& error);

  State state() const { return state_; }
  bool broken() const { return state_ == State::broken; }

 private:
  std::optional<Notification> line();
  std::optional<Notification> blockLine();
  bool append(uint8_t byte);
  // Appends `n` bytes none of which is a line end; false (nothing kept) past the limit.
  bool appendRun(const uint8_t* run, size_t n);
  void drop();

  std::string buf_;
  size_t limit_;
  size_t last_line_ = 0;  // block: where the last line starts
  State state_ = State::line_start;
};

// The longest piece of program output a log line quotes.
constexpr size_t kLoggedTextMax = 256;

}  // namespace corvath::control
