/*
 * Runs one text search over a terminal's primary and alternate screens on a thread of its own and
 * reports through events. Callers queue messages with push and wake the loop with notify; main
 * drains them, ticks the screen searches without the terminal mutex and takes that mutex to feed,
 * select or free. Output is noticed through the terminal's dirty flag, read at feeds and on a
 * timed refresh. report compares the results with what was last sent and emits the differences.
 * search_ belongs to the search thread until stop has joined it.
 */
#include "core/search/search_thread.h"

#include <chrono>

#include "core/support/log.h"
#include "core/termio/thread_util.h"

namespace corvath::search {
namespace {

using Key = Terminal::ScreenKey;
constexpr Key kKeys[] = {Key::primary, Key::alternate};
const char* keyName(Key k) { return k == Key::primary ? "primary" : "alternate"; }

Screen* screenFor(Terminal& t, Key k) { return k == Key::primary ? t.primary() : t.alternate(); }

// ASCII letters are folded by adding 0x20 ('N' 0x4E becomes 'n' 0x6E), so "Needle" equals
// "nEEDLE". Other bytes must match exactly, which keeps accented UTF-8 letters case-sensitive.
bool sameNeedle(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// Needs the terminal mutex. The flag is gone once read, so a caller that gets true has to pass it
// on to a reload, or that output goes unnoticed until the flag is set again.
bool readAndClearDirty(Terminal& t) {
  const bool dirty = (t.flags & Terminal::flag_search_dirty) != 0;
  t.flags &= ~Terminal::flag_search_dirty;
  return dirty;
}

}  // namespace

// The arrays are indexed by Key. screen_objects and generations record which screen each search
// was built for, to tell whether its pins still belong to a living screen.
struct SearchThread::TerminalSearch {
  explicit TerminalSearch(std::string_view n) : needle(n.substr(0, max_needle_bytes)), viewport(needle) {}
  // Declared before viewport, which is built from this shortened copy: members are initialised in
  // declaration order.
  std::string needle;
  ViewportSearch viewport;
  std::unique_ptr<ScreenSearch> screens[2];
  Screen* screen_objects[2] = {nullptr, nullptr};
  std::optional<uint64_t> generations[2];
  std::vector<Highlight> viewport_matches;
  Key active_key = Key::primary;
  bool viewport_changed = true;
};

SearchThread::SearchThread(Options options) : options_(std::move(options)) {}

SearchThread::~SearchThread() { stop(); }

bool SearchThread::spawn() {
  try {
    thread_ = std::thread([this] { main(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

// False when the message could not be queued within search_push_timeout_ns. The loop drains the
// mailbox only when wakeup_ is set, so a push is followed by notify.
bool SearchThread::push(Message message) {
  return mailbox_.push(message, termio::Timeout::bounded(search_push_timeout_ns)) != 0;
}

// The flag is set under the mutex so that it cannot fall between the loop's check and its wait and
// be missed.
void SearchThread::notify() {
  std::lock_guard<std::mutex> lock(wake_mutex_);
  wakeup_ = true;
  wake_cv_.notify_one();
}

// Joins before touching search_, which the thread uses without a lock. A second call finds nothing
// to join or free.
void SearchThread::stop() {
  {
    std::lock_guard<std::mutex> lock(wake_mutex_);
    stop_ = true;
    wake_cv_.notify_one();
  }
  if (thread_.joinable()) thread_.join();
  if (search_) {
    std::unique_ptr<TerminalSearch> freed;
    {
      termio::FutexLock lock(*options_.terminal_mutex);
      freeSearchLocked();
      freed = std::move(search_);
    }
  }
}

void SearchThread::main() {
  termio::setThreadName("search");
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::nanoseconds(search_refresh_ns);
  {
    // Messages pushed before the thread ran are drained on the first pass.
    std::lock_guard<std::mutex> lock(wake_mutex_);
    wakeup_ = true;
  }
  // Runs what is due: the mailbox when woken, the refresh when its deadline passed. With `block`,
  // first waits for either (or the stop). False once stopped.
  auto runDue = [&](bool block) {
    bool woke = false;
    {
      std::unique_lock<std::mutex> lock(wake_mutex_);
      if (block) wake_cv_.wait_until(lock, deadline, [&] { return wakeup_ || stop_; });
      if (stop_) return false;
      woke = wakeup_;
      // Cleared before draining, so a notify that arrives during the drain causes another pass.
      wakeup_ = false;
    }
    if (woke) drainMailbox();
    if (Clock::now() >= deadline) {
      refresh();
      // Moves on even when there is no search to refresh: a deadline left in the past would end
      // each wait at once and spin the loop.
      deadline = Clock::now() + std::chrono::nanoseconds(search_refresh_ns);
    }
    return true;
  };
  for (;;) {
    if (!search_) {
      if (!runDue(true)) break;
      continue;
    }
    // Reported before ticking, so the last tick's results and the completion go out before the
    // loop blocks.
    report();
    if (!tickAll()) {
      if (!runDue(true)) break;
      continue;
    }
    if (!runDue(false)) break;
  }
  mailbox_.close();
  while (mailbox_.pop()) {
  }
  emit(Event{Event::Kind::quit});
}

// One tick of every screen search; false when all are complete (nothing to do but wait).
bool SearchThread::tickAll() {
  // Stays true when no screen search exists, as after failed inits; the loop then waits and the
  // next refresh tries to build them again.
  bool all_complete = true;
  for (const auto& s : search_->screens)
    if (s && s->state() != ScreenSearch::State::complete) all_complete = false;
  if (all_complete) return false;
  bool progress = false, feed_needed = false;
  for (Key k : kKeys) {
    ScreenSearch* s = search_->screens[static_cast<size_t>(k)].get();
    if (!s) continue;
    switch (s->tick()) {
      case SearchResult::ok: progress = true; break;
      case SearchResult::FeedRequired:
        if (!progress) feed_needed = true;
        break;
      case SearchResult::SearchComplete: break;
      case SearchResult::OutOfMemory:
        log::warn("search_terminal", "error ticking screen search key=.", keyName(k),
                  " err=error.OutOfMemory");
        break;
    }
  }
  // Feeding needs the terminal mutex, so it waits until no search advances on copied text. If
  // primary asks for a feed while alternate returns ok, progress is true and the feed is left to a
  // later pass.
  if (!progress && feed_needed) {
    termio::FutexLock lock(*options_.terminal_mutex);
    feedLocked(readAndClearDirty(*options_.terminal));
  }
  return true;
}

void SearchThread::refresh() {
  if (!search_) return;
  termio::FutexLock lock(*options_.terminal_mutex);
  feedLocked(readAndClearDirty(*options_.terminal));
}

void SearchThread::drainMailbox() {
  while (std::optional<Message> m = mailbox_.pop()) handle(*m);
}

void SearchThread::handle(Message& m) {
  Terminal& t = *options_.terminal;
  if (m.kind == Message::Kind::change_needle) {
    // The stored needle was cut to max_needle_bytes, so the new one is cut before comparing;
    // otherwise repeating an overlong needle would restart the search and lose the selection.
    if (search_ && sameNeedle(search_->needle, m.needle.substr(0, max_needle_bytes))) return;
    if (search_) {
      {
        termio::FutexLock lock(*options_.terminal_mutex);
        freeSearchLocked();
      }
      search_.reset();
      reported_ = Reported{};
      Event total{Event::Kind::total_matches};
      emit(total);
      emit(Event{Event::Kind::selected_match});
      const std::vector<Highlight> none;
      Event vp{Event::Kind::viewport_matches};
      vp.viewport = &none;
      emit(vp);
    }
    if (m.needle.empty()) return;
    try {
      search_ = std::make_unique<TerminalSearch>(m.needle);
    } catch (const std::bad_alloc&) {
      log::warn("search_thread", "error draining mailbox err=error.OutOfMemory");
      return;
    }
    termio::FutexLock lock(*options_.terminal_mutex);
    feedLocked(readAndClearDirty(t));
    return;
  }
  if (!search_) return;
  termio::FutexLock lock(*options_.terminal_mutex);
  // Replaces searches of outdated screens before select reads their pins. The dirty flag is left
  // set, so a later feed still reloads the active area.
  feedLocked(false);
  ScreenSearch* s = search_->screens[static_cast<size_t>(search_->active_key)].get();
  if (!s) return;
  // Tests the optional, not the bool inside: an unchanged selection goes on, so its match can be
  // scrolled back into view.
  if (!s->select(m.direction)) {
    log::warn("search_thread", "error draining mailbox err=error.OutOfMemory");
    return;
  }
  if (!s->selected()) return;
  const Highlight* h = s->match(s->selected()->index);
  if (h == nullptr || h->chunks.empty()) return;
  Screen* screen = screenFor(t, search_->active_key);
  if (screen == nullptr) return;
  // One shared row is enough. Row ranges exclude their end: a match on rows 10 to 12 misses a
  // chunk starting at 12, as 12 < 12 fails.
  bool visible = false;
  if (const std::optional<Pin> top = screen->pages.pin(Point{Point::viewport, 0, 0})) {
    PageIterator it;
    it.row = *top;
    it.limit_count = screen->pages.rows();
    while (std::optional<PageIterator::Chunk> c = it.next())
      for (const HighlightChunk& hc : h->chunks)
        visible |= hc.node == c->node && hc.start < c->end && c->start < hc.end;
  }
  if (!visible) {
    const Pin target{h->chunks.front().node, h->chunks.front().start, h->top_x, false};
    PageList::ScrollTarget st;
    st.kind = PageList::ScrollTarget::pin;
    st.pin_value = &target;
    screen->pages.scroll(st);
  }
  // Makes the next report send the selection again even if it is the same match, as when there is
  // only one.
  reported_.selected.reset();
}

void SearchThread::feedLocked(bool reload_active) {
  Terminal& t = *options_.terminal;
  TerminalSearch& ts = *search_;
  ts.active_key = t.activeKey();
  for (Key k : kKeys) {
    const size_t i = static_cast<size_t>(k);
    if (!ts.screens[i]) continue;
    Screen* now = screenFor(t, k);
    // A new screen can be allocated at the old one's address, so the generation is compared as
    // well as the pointer.
    if (!ts.generations[i] || *ts.generations[i] != t.screenGeneration(k) || now == nullptr ||
        now != ts.screen_objects[i]) {
      ts.screens[i]->deinit(false);
      ts.screens[i].reset();
    }
  }
  for (Key k : kKeys) {
    const size_t i = static_cast<size_t>(k);
    Screen* now = screenFor(t, k);
    if (now == nullptr || ts.screens[i]) continue;
    ts.screens[i] = ScreenSearch::init(*now, ts.needle);
    if (!ts.screens[i]) {
      log::warn("search_terminal", "error initializing screen search for key=.", keyName(k),
                " err=error.OutOfMemory");
      continue;
    }
    ts.screen_objects[i] = now;
    ts.generations[i] = t.screenGeneration(k);
  }
  ScreenSearch* active = ts.screens[static_cast<size_t>(ts.active_key)].get();
  if (reload_active) {
    ts.viewport.active_dirty = true;
    if (active && active->reloadActive() != SearchResult::ok)
      log::warn("search_terminal", "error reloading active area for screen key=.",
                keyName(ts.active_key), " err=error.OutOfMemory");
  }
  // Searches the screen now shown; true means the window was rebuilt, and report then collects its
  // matches anew.
  const std::optional<bool> rebuilt = ts.viewport.update(t.screen().pages);
  if (!rebuilt)
    log::warn("search_terminal", "error updating viewport search err=error.OutOfMemory");
  else if (*rebuilt)
    ts.viewport_changed = true;
  for (Key k : kKeys) {
    ScreenSearch* s = ts.screens[static_cast<size_t>(k)].get();
    if (!s) continue;
    if (s->state() != ScreenSearch::State::history_feed &&
        s->state() != ScreenSearch::State::complete)
      continue;
    if (s->feed() != SearchResult::ok)
      log::warn("search_terminal", "error feeding screen search key=.", keyName(k),
                " err=error.OutOfMemory");
  }
}

// Needs the terminal mutex. Pins are returned only if the screen is still the one searched;
// search_ itself is left for the caller to destroy.
void SearchThread::freeSearchLocked() {
  if (!search_) return;
  Terminal& t = *options_.terminal;
  for (Key k : kKeys) {
    const size_t i = static_cast<size_t>(k);
    if (!search_->screens[i]) continue;
    Screen* now = screenFor(t, k);
    const bool same = now != nullptr && now == search_->screen_objects[i] &&
                      search_->generations[i] == t.screenGeneration(k);
    // Freed with `search_`, once the caller has let go of the terminal mutex.
    search_->screens[i]->deinit(same);
  }
}

// Runs without the terminal mutex, so page nodes are compared and passed on but not read.
void SearchThread::report() {
  if (!options_.callback) return;
  TerminalSearch& ts = *search_;
  // Totals and selection belong to one screen, so a switch forgets them and both are sent for the
  // new one.
  if (ts.active_key != reported_.key) {
    reported_.total.reset();
    reported_.selected.reset();
    reported_.key = ts.active_key;
  }
  ScreenSearch* s = ts.screens[static_cast<size_t>(ts.active_key)].get();
  if (!s) return;
  if (!reported_.total || *reported_.total != s->total()) {
    reported_.total = s->total();
    Event e{Event::Kind::total_matches};
    e.total = s->total();
    emit(e);
  }
  if (ts.viewport_changed) {
    ts.viewport_changed = false;
    ts.viewport_matches.clear();
    try {
      while (const Highlight* h = ts.viewport.window.next()) ts.viewport_matches.push_back(*h);
      Event e{Event::Kind::viewport_matches};
      e.viewport = &ts.viewport_matches;
      emit(e);
    } catch (const std::bad_alloc&) {
      ts.viewport_matches.clear();
      ts.viewport.reset();
      log::warn("search_thread", "error collecting viewport matches err=error.OutOfMemory");
    }
  }
  if (s->selected()) {
    const uint64_t index = s->selected()->index;
    if (const Highlight* h = s->match(index)) {
      const HighlightChunk& f = h->chunks.front();
      const HighlightChunk& l = h->chunks.back();
      // The index alone is not enough: new output can shift a match from index 0 to 1, or put
      // another match at 0. A chunk's end is exclusive, so rows 4 and 5 have end 6 and the last
      // row is 5.
      const Reported::Selection now{index, f.node, f.start, h->top_x,
                                    l.node, static_cast<uint16_t>(l.end - 1), h->bot_x};
      if (reported_.selected != now) {
        reported_.selected = now;
        Event e{Event::Kind::selected_match};
        e.selected_index = index;
        e.selected = h;
        emit(e);
      }
    }
  } else if (reported_.selected) {
    reported_.selected.reset();
    emit(Event{Event::Kind::selected_match});
  }
  // Sent once per needle: only a needle change clears the flag, so later output does not repeat
  // the event.
  if (!reported_.complete) {
    bool all = true;
    for (const auto& x : ts.screens)
      if (x && x->state() != ScreenSearch::State::complete) all = false;
    if (all) {
      reported_.complete = true;
      emit(Event{Event::Kind::complete});
    }
  }
}

}  // namespace corvath::search
