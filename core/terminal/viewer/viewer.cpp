// The viewer's states and its handling of each notification.

#include "core/terminal/viewer/viewer.h"

#include <new>

#include "core/support/log.h"

namespace corvath::viewer {
namespace {

constexpr std::string_view kViewerScope = "terminal_vesk_viewer";
using Tag = control::Notification::Tag;

}  // namespace

std::string_view errorName(Error e) {
  switch (e) {
    case Error::none:
      return "none";
    case Error::SyntaxError:
      return "SyntaxError";
    case Error::ChecksumMismatch:
      return "ChecksumMismatch";
    case Error::InvalidLayout:
      return "InvalidLayout";
    case Error::OutOfMemory:
      return "OutOfMemory";
    case Error::MissingEntry:
      return "MissingEntry";
    case Error::ExtraEntry:
      return "ExtraEntry";
    case Error::FormatError:
      return "FormatError";
    case Error::InvalidValue:
      return "InvalidValue";
  }
  return "unknown";
}

// Carries the layout codes over by name; a value outside the enum counts as a syntax error, never
// as success.
Error fromLayout(LayoutError e) {
  switch (e) {
    case LayoutError::none:
      return Error::none;
    case LayoutError::SyntaxError:
      return Error::SyntaxError;
    case LayoutError::ChecksumMismatch:
      return Error::ChecksumMismatch;
    case LayoutError::OutOfMemory:
      return Error::OutOfMemory;
  }
  return Error::SyntaxError;
}

// Gives null both when the viewer cannot be allocated and when its queue cannot be set up, so
// callers must test the result.
std::unique_ptr<Viewer> Viewer::init() {
  std::unique_ptr<Viewer> v(new (std::nothrow) Viewer());
  if (!v || !v->queue_.init()) return nullptr;
  return v;
}

Viewer::~Viewer() = default;

// The exit action sits in `slot_` and not in `actions_`, because a failure to grow `actions_` is
// one of the reasons to come here. Later notifications return an empty span, so exit is reported
// once.
std::span<const Viewer::Action> Viewer::defunct() {
  state_ = State::defunct;
  slot_ = Action{};
  slot_.tag = Action::Tag::exit;
  return {&slot_, 1};
}

bool Viewer::queueOne(Command c) {
  if (!queue_.reserve(1)) return false;
  queue_.push(c);
  return true;
}

// The returned span points into `actions_` or `slot_`, which later calls reuse, so the caller must
// finish with it before passing the next notification.
std::span<const Viewer::Action> Viewer::handleNotification(const control::Notification& n) {
  switch (state_) {
    case State::defunct:
      log::info(kViewerScope, "received notification in defunct state, ignoring");
      return {};
    case State::startup_block:
      // The first block only marks that the other side has started: its text is not read, and an
      // error block counts as much as a normal one.
      if (n.tag == Tag::block_end || n.tag == Tag::block_err) state_ = State::startup_session;
      if (n.tag == Tag::exit) return defunct();
      return {};
    case State::startup_session: {
      if (n.tag == Tag::exit) return defunct();
      if (n.tag != Tag::session_changed) return {};
      session_id_ = n.id;
      actions_.clear();
      command_text_.clear();
      StringWriter w(command_text_);
      const Command version{Command::Kind::vesk_version};
      bool ok = false;
      try {
        // Room for two commands and one action is made first, so the state changes only once
        // nothing below can run out of memory.
        ok = writeCommand(version, w) && queue_.reserve(2);
        if (ok) actions_.reserve(1);
      } catch (const std::bad_alloc&) {
        ok = false;
      }
      if (!ok) {
        log::warn(kViewerScope, "failed to queue command, becoming defunct");
        return defunct();
      }
      // The command being sent stays at the front of the queue while its reply is awaited. A queue
      // that is not empty therefore means a command is already out.
      queue_.push(version);
      queue_.push(Command{Command::Kind::list_windows});
      state_ = State::command_queue;
      Action a;
      a.tag = Action::Tag::command;
      a.command = command_text_;
      actions_.push_back(a);
      return actions_;
    }
    case State::command_queue:
      break;
  }

  actions_.clear();
  command_text_.clear();
  // Read before the switch, since the handlers below may add commands and the queue would then no
  // longer look idle.
  const bool idle = queue_.empty();
  bool sends = false;
  switch (n.tag) {
    case Tag::enter:
    case Tag::sessions_changed:
    case Tag::window_renamed:
    case Tag::window_pane_changed:
    case Tag::client_detached:
    case Tag::client_session_changed:
      break;
    case Tag::exit:
      return defunct();
    case Tag::block_end:
    case Tag::block_err:
      if (handleCommandOutput(n.text, n.tag == Tag::block_err) != Error::none) {
        log::warn(kViewerScope, "failed to process command output, becoming defunct");
        return defunct();
      }
      // The block answered the command that was out, so the next one may go although the queue was
      // not empty on entry.
      sends = true;
      break;
    case Tag::output:
      // Output that cannot be processed is only logged; unlike the other failures here it does not
      // end the viewer.
      if (const Error e = feedOutput(n.pane_id, n.data); e != Error::none)
        log::warn(kViewerScope, "failed to process output for pane id=", n.pane_id, ": ",
                  log::Err{errorName(e)});
      break;
    case Tag::session_changed: {
      const std::span<const Action> r = startOver(n);
      // After a failure `r` holds the exit action, which would be lost if control went on to
      // return `actions_`.
      if (state_ == State::defunct) return r;
      sends = true;
      break;
    }
    case Tag::layout_change: {
      const std::span<const Action> r = layoutChange(n);
      if (state_ == State::defunct) return r;
      break;
    }
    case Tag::window_add:
      // The notification's id is not used; the whole window list is asked for again.
      if (!queueOne(Command{Command::Kind::list_windows})) {
        log::warn(kViewerScope, "failed to handle window add, becoming defunct");
        return defunct();
      }
      break;
    case Tag::window_close:
      if (!queueOne(Command{Command::Kind::list_windows})) {
        log::warn(kViewerScope, "failed to handle window close, becoming defunct");
        return defunct();
      }
      break;
    case Tag::session_window_changed:
      // Other sessions change windows too, and those changes are ignored.
      if (n.session_id == session_id_) {
        try {
          Action a;
          a.tag = Action::Tag::active_window;
          a.window_id = n.window_id;
          actions_.push_back(a);
        } catch (const std::bad_alloc&) {
          log::warn(kViewerScope, "failed to record active window, becoming defunct");
          return defunct();
        }
      }
      break;
  }

  // Sends at most one command per call. If two windows are added while the queue is empty, the
  // first addition sends its command at once and the second only queues one, which has to wait for
  // a reply block.
  if (state_ == State::command_queue && (idle || sends) && !queue_.empty()) {
    try {
      StringWriter w(command_text_);
      if (!writeCommand(queue_.front(), w)) return defunct();
      Action a;
      a.tag = Action::Tag::command;
      a.command = command_text_;
      actions_.push_back(a);
    } catch (const std::bad_alloc&) {
      return defunct();
    }
  }
  return actions_;
}

std::span<const Viewer::Action> Viewer::startOver(const control::Notification& n) {
  // Everything that can fail is made before the current contents are touched.
  CommandQueue queue;
  std::string version;
  bool ok = queue.init();
  try {
    if (ok) {
      Action a;
      // The action's window list is left at its default, matching `windows_`, which is emptied
      // below.
      a.tag = Action::Tag::windows;
      actions_.push_back(a);
      ok = queue.reserve(1);
      version = version_;
    }
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (!ok) {
    log::warn(kViewerScope, "failed to handle session change, becoming defunct");
    return defunct();
  }
  // Cannot run out of room, as one place was reserved above. From here on the old windows, panes
  // and queued commands are replaced together.
  queue.push(Command{Command::Kind::list_windows});
  windows_.clear();
  panes_ = PaneMap{};
  queue_ = std::move(queue);
  version_ = std::move(version);
  session_id_ = n.id;
  return actions_;
}

std::span<const Viewer::Action> Viewer::layoutChange(const control::Notification& n) {
  Window* window = nullptr;
  for (Window& w : windows_)
    if (w.id == n.window_id) {
      window = &w;
      break;
    }
  // An unknown window is logged and skipped, and the viewer goes on; a layout that does not parse
  // ends it.
  if (!window) {
    log::info(kViewerScope, "layout change for unknown window id=", n.window_id);
    return actions_;
  }
  // The old layout is gone before the new text is parsed, which is acceptable only because a
  // failed parse makes the viewer defunct.
  window->layout = Layout{};
  const LayoutError e = Layout::parseWithChecksum(n.layout, window->layout);
  if (e != LayoutError::none) {
    log::info(kViewerScope, "failed to parse window layout id=", n.window_id, " layout=",
              log::Escaped{n.layout});
    log::warn(kViewerScope, "failed to handle layout change, becoming defunct");
    return defunct();
  }
  bool ok = true;
  try {
    Action a;
    a.tag = Action::Tag::windows;
    // The action carries all the windows, not just the one that changed.
    a.windows = windows_;
    actions_.push_back(a);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  // `syncPanes` runs only when the action was recorded, and by then the new layout is already in
  // `windows_`.
  if (!ok || syncPanes(nullptr) != Error::none) {
    log::warn(kViewerScope, "failed to handle layout change, becoming defunct");
    return defunct();
  }
  return actions_;
}

}  // namespace corvath::viewer
