// The surface's background search: starting, changing and stopping the search thread, and the
// thread's reports turned into renderer messages (the highlighted matches) and app-mailbox
// messages (the count and the selected index, which reach the application).
//
// The callback runs on the search thread while the main thread may be joining it (teardown, an
// empty needle): every push it makes is instant, so it never waits for the thread that waits
// for it. A report that finds a queue full is dropped; the next one carries the state again.

#include "core/app/surface/surface.h"
#include "core/support/log.h"

namespace corvath::app {

namespace {
using Event = search::SearchThread::Event;
}  // namespace

ActionResult Surface::searchAction(std::string_view needle) {
  if (!search) {
    if (needle.empty()) return {std::nullopt, false};
    search::SearchThread::Options o;
    o.terminal_mutex = &renderer_state.mutex;
    o.terminal = &termio->terminal;
    o.callback = [this](const Event& e) { searchCallback(e); };
    auto thread = std::make_unique<search::SearchThread>(std::move(o));
    // Only a started thread is kept: later requests never address one that did not start.
    if (!thread->spawn()) return {"SystemResources", false};
    search = std::move(thread);
  } else if (needle.empty()) {
    stopSearch();
    return {std::nullopt, true};
  }
  search::SearchThread::Message m;
  m.kind = search::SearchThread::Message::Kind::change_needle;
  m.needle = std::string(needle);
  (void)search->push(std::move(m));
  search->notify();
  return {std::nullopt, true};
}

void Surface::stopSearch() {
  if (!search) return;
  search->stop();
  search.reset();
}

void Surface::searchCallback(const Event& e) {
  termio::SurfaceMailbox out = surfaceMailbox();
  auto toRenderer = [this](termio::RendererMessage m) {
    if (renderer_mailbox.push(m, termio::Timeout::instant()) != 0) return true;
    delete m.search_matches;
    delete m.search_selected;
    return false;
  };
  auto wake = [this]() -> bool {
    // Read as the io thread reads it: the renderer of a surface not yet shown starts later.
    platform::evloop::Async* wakeup = termio ? termio->renderer_wakeup.load(std::memory_order_acquire) : nullptr;
    if (wakeup == nullptr) return true;
    if (const platform::evloop::Errno err = wakeup->notify(); err != 0) {
      log::warn("surface", "error in search callback err=", log::Err{strerrorname_np(err)});
      return false;
    }
    return true;
  };
  using RK = termio::RendererMessage::Kind;
  switch (e.kind) {
    case Event::Kind::quit: {
      termio::RendererMessage selected;
      selected.kind = RK::search_selected_match;
      toRenderer(selected);
      termio::RendererMessage matches;
      matches.kind = RK::search_viewport_matches;
      matches.search_matches = new (std::nothrow) std::vector<search::Highlight>();
      toRenderer(matches);
      if (!wake()) return;
      out.pushInstant(termio::SurfaceMessage{termio::SurfaceMessage::SearchTotal{}});
      out.pushInstant(termio::SurfaceMessage{termio::SurfaceMessage::SearchSelected{}});
      return;
    }
    case Event::Kind::complete:
      return;
    case Event::Kind::total_matches:
      out.pushInstant(termio::SurfaceMessage{termio::SurfaceMessage::SearchTotal{e.total}});
      return;
    case Event::Kind::selected_match: {
      termio::RendererMessage m;
      m.kind = RK::search_selected_match;
      if (e.selected) {
        m.search_selected = new (std::nothrow) search::Highlight(*e.selected);
        if (m.search_selected == nullptr) {
          log::warn("surface", "error in search callback err=", log::Err{"OutOfMemory"});
          return;
        }
      }
      toRenderer(m);
      termio::SurfaceMessage::SearchSelected s;
      if (e.selected) s.selected = e.selected_index;
      out.pushInstant(termio::SurfaceMessage{s});
      wake();
      return;
    }
    case Event::Kind::viewport_matches: {
      termio::RendererMessage m;
      m.kind = RK::search_viewport_matches;
      m.search_matches = e.viewport ? new (std::nothrow) std::vector<search::Highlight>(*e.viewport)
                                    : new (std::nothrow) std::vector<search::Highlight>();
      if (m.search_matches == nullptr) {
        log::warn("surface", "error in search callback err=", log::Err{"OutOfMemory"});
        return;
      }
      toRenderer(m);
      wake();
      return;
    }
  }
}

}  // namespace corvath::app
