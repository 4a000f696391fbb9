#pragma once
// The three mailboxes termio uses and their push rules.
//
// `TermioMailbox`: to the io thread, woken through its loop's asynchronous signal.
// `AppMailbox`: to the main thread, woken through the application's wake-up callback.
// `RendererMailbox`: to the renderer thread (the two renderer messages the io side sends).
//
// Lock order: the terminal mutex may be held while a queue's mutex is taken, never the reverse;
// a producer that has to wait for room releases the terminal mutex first.

#include <functional>
#include <optional>
#include <vector>

#include "core/support/color.h"
#include "core/termio/blocking_queue.h"
#include "core/termio/surface_message.h"
#include "core/termio/termio_message.h"
#include "platform/evloop/loop.h"

namespace corvath::font {
class SharedGrid;
class SharedGridSet;
}  // namespace corvath::font
namespace corvath::renderer {
struct ConfigChange;
}  // namespace corvath::renderer
namespace corvath::search {
struct Highlight;
}  // namespace corvath::search

namespace corvath::termio {

class TermioMailbox {
 public:
  explicit TermioMailbox(platform::evloop::Async& wakeup) : wakeup_(wakeup) {}

  // Queues the message for the io thread. When the queue is full: wakes the io thread, releases
  // `terminal_mutex` (when given, the caller holds it), waits for room and takes the mutex again.
  // A message that cannot be queued (the wake-up fails, or the io thread closed the queue) is
  // freed and the loss is logged.
  void push(TermioMessage message, FutexMutex* terminal_mutex);
  // Wakes the io thread; a failure is logged.
  void notify();
  std::optional<TermioMessage> pop() { return queue_.pop(); }
  // The io thread stops receiving: waiting and later producers give up.
  void close() { queue_.close(); }
  void reopen() { queue_.reopen(); }
  size_t size() { return queue_.size(); }
  platform::evloop::Async& wakeup() { return wakeup_; }

 private:
  BlockingQueue<TermioMessage> queue_;
  platform::evloop::Async& wakeup_;
};

class AppMailbox {
 public:
  // `wakeup` is the application's wake-up callback (any thread).
  explicit AppMailbox(std::function<void()> wakeup) : wakeup_(std::move(wakeup)) {}

  // Queues a surface message and calls the wake-up callback whether or not it was queued.
  // Returns the new queue length, 0 when nothing was queued (the caller keeps the message).
  // `closing`: the surface's own closing flag; once raised its pushes are dropped, also one
  // already waiting for room (see `wakeWaiters`).
  size_t push(const void* surface, SurfaceMessage& message, Timeout timeout, uint64_t surface_id = 0,
              const std::atomic<bool>* closing = nullptr);
  // Queues an app message as it is (tests; the surface kinds come through `push`).
  size_t pushApp(AppMessage& message, Timeout timeout) {
    const size_t len = queue_.push(message, timeout);
    if (wakeup_) wakeup_();
    return len;
  }
  std::optional<AppMessage> pop() { return queue_.pop(); }
  // After a surface raised its closing flag: its producers waiting for room give up.
  void wakeWaiters() { queue_.wakeWaiters(); }
  size_t size() { return queue_.size(); }
  void close() { queue_.close(); }
  bool closed() { return queue_.closed(); }

 private:
  BlockingQueue<AppMessage> queue_;
  std::function<void()> wakeup_;
};

// Where a surface's messages go: the surface and the app's mailbox, the surface's id and its
// closing flag (raised by the teardown before it joins the surface's threads).
struct SurfaceMailbox {
  const void* surface = nullptr;
  AppMailbox* app = nullptr;
  uint64_t surface_id = 0;
  const std::atomic<bool>* closing = nullptr;

  // Instant push; when the mailbox is full, release `terminal_mutex` (when given), push waiting
  // as long as it takes, and take the mutex again. False when the message was dropped.
  bool push(SurfaceMessage message, FutexMutex* terminal_mutex);
  // Instant push only: dropped when the mailbox is full.
  bool pushInstant(SurfaceMessage message);
};

struct RendererMessage {
  enum class Kind : uint8_t {
    crash = 0,
    focus = 1,
    visible = 2,
    reset_cursor_blink = 3,
    font_grid = 4,
    resize = 5,
    change_config = 6,
    search_viewport_matches = 7,
    search_selected_match = 8,
    macos_display_id = 10,
    backdrop = 11,
  };
  Kind kind = Kind::reset_cursor_blink;
  SizeRecord size;
  bool flag = false;  // focus, visible
  uint32_t display_id = 0;  // macos_display_id
  std::optional<Rgb> backdrop = std::nullopt;  // backdrop: none when unset
  // font_grid: the new grid (its reference already taken by the sender), its set, and the set's
  // keys of the new grid and of the grid it replaces, whose reference the renderer thread gives
  // back (`SharedGridSet::Key` pointers).
  font::SharedGrid* grid = nullptr;
  font::SharedGridSet* grid_set = nullptr;
  const void* grid_key = nullptr;
  const void* old_grid_key = nullptr;
  // change_config: a heap record that passes to the renderer thread.
  renderer::ConfigChange* config = nullptr;
  // search_viewport_matches: a heap list of the matches in the viewport (null or empty: none);
  // search_selected_match: a heap match (null: no selected match). Both pass to the renderer
  // thread, which keeps them until the next message of the same kind.
  std::vector<search::Highlight>* search_matches = nullptr;
  search::Highlight* search_selected = nullptr;
};
using RendererMailbox = BlockingQueue<RendererMessage>;

}  // namespace corvath::termio
