#pragma once
// The background search of one terminal: a thread named "search" that keeps a screen search for
// each screen of the terminal and a viewport search, takes needle changes and selection moves
// through its mailbox, re-reads the terminal every 24 ms under the terminal mutex, searches
// copied text without it, and reports what changed through a callback.
//
// The terminal mutex is held only to feed, to change the needle, to select and at teardown. The
// callback runs on the search thread without the mutex; what an event refers to is valid only
// during the call.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/search/screen_search.h"
#include "core/search/viewport_search.h"
#include "core/termio/blocking_queue.h"
#include "core/termio/futex.h"
#include "core/terminal/terminal.h"

namespace corvath::search {

// Terminal changes are polled this often.
inline constexpr int64_t search_refresh_ns = 24'000'000;
// A push to a full mailbox waits at most this long, so that a thread that ended cannot hang the
// surface.
inline constexpr int64_t search_push_timeout_ns = 1'000'000'000;

class SearchThread {
 public:
  struct Event {
    enum class Kind : uint8_t { quit, complete, total_matches, selected_match, viewport_matches };
    Event() = default;
    explicit Event(Kind k) : kind(k) {}
    Kind kind = Kind::quit;
    uint64_t total = 0;
    std::optional<uint64_t> selected_index;
    const Highlight* selected = nullptr;
    const std::vector<Highlight>* viewport = nullptr;
  };
  using Callback = std::function<void(const Event&)>;

  struct Options {
    termio::FutexMutex* terminal_mutex = nullptr;
    Terminal* terminal = nullptr;
    Callback callback;
  };

  struct Message {
    enum class Kind : uint8_t { change_needle, select };
    Kind kind = Kind::change_needle;
    std::string needle;
    SelectDirection direction = SelectDirection::next;
  };

  explicit SearchThread(Options options);
  ~SearchThread();
  SearchThread(const SearchThread&) = delete;
  SearchThread& operator=(const SearchThread&) = delete;

  // Starts the thread; false when the system refused it.
  bool spawn();
  // Queues a message, waiting a bounded time while the mailbox is full; false when it was
  // dropped. The caller then calls notify().
  bool push(Message message);
  void notify();
  // Stops and joins the thread and frees the search (with the terminal mutex).
  void stop();

 private:
  struct TerminalSearch;
  struct Reported {
    std::optional<uint64_t> total;
    struct Selection {
      uint64_t index;
      const PageList::Node* start_node;
      uint16_t start_row, start_col;
      const PageList::Node* end_node;
      uint16_t end_row, end_col;
      bool operator==(const Selection&) const = default;
    };
    std::optional<Selection> selected;
    Terminal::ScreenKey key = Terminal::ScreenKey::primary;
    bool complete = false;
  };

  void main();
  void drainMailbox();
  void handle(Message& m);
  void refresh();
  void report();
  bool tickAll();
  void feedLocked(bool reload_active);
  void freeSearchLocked();
  void emit(const Event& e) {
    if (options_.callback) options_.callback(e);
  }

  Options options_;
  termio::BlockingQueue<Message, 64> mailbox_;
  std::thread thread_;
  std::mutex wake_mutex_;
  std::condition_variable wake_cv_;
  bool wakeup_ = false;
  bool stop_ = false;
  std::unique_ptr<TerminalSearch> search_;
  Reported reported_;
};

}  // namespace corvath::search
