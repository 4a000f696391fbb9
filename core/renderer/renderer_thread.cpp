/*
 * Runs one surface's event loop: a wakeup drains the mailbox, paces a frame and looks after
 * compression, while timers drive the blink, animation, held-back frames and compression batches.
 * Grid, size, backdrop and configuration changes are made under the renderer's draw mutex, and the
 * frame that shows them follows once the queue is empty. renderCallback updates, draws and re-arms
 * the animation timer; drawFrame alone draws without an update. init has to succeed before start,
 * and the thread is joined before the object goes.
 */
#include "core/renderer/renderer_thread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "core/font/shared_grid_set.h"
#include "core/support/log.h"
#include "core/support/panic.h"
#include "core/termio/thread_util.h"
#include "platform/oslog/key_trace.h"

namespace corvath::renderer {

namespace {
constexpr std::string_view kThreadScope = "renderer_thread";

// Thread classes as nice values: background work below normal, interactive work at normal.
constexpr int kNiceUtility = 10;
constexpr int kNiceUserInitiated = 0;
constexpr int kNiceUserInteractive = 0;

log::Err errnoName(platform::evloop::Errno e) { return log::Err{e == ECANCELED ? "Canceled" : "Unexpected"}; }
}  // namespace

RendererThread::RendererThread(Renderer& renderer, SharedRenderState& shared, termio::RendererMailbox& mailbox,
                               FrameBackend& backend, bool scrollback_compression)
    : renderer_(renderer),
      shared_(shared),
      mailbox_(mailbox),
      backend_(backend),
      scrollback_compression_(scrollback_compression) {}

// The join comes first: a running thread pops the same mailbox, and its callbacks use members that
// are about to be destroyed.
RendererThread::~RendererThread() {
  stop();
  discardPending();
}

// Messages still queued when the thread goes own heap payloads that nobody else will free.
void RendererThread::discardPending() {
  while (std::optional<termio::RendererMessage> m = mailbox_.pop()) {
    delete m->config;
    delete m->search_matches;
    delete m->search_selected;
  }
}

platform::evloop::Errno RendererThread::init() {
  if (auto e = loop_.init()) return e;
  for (platform::evloop::Async* a : {&wakeup_, &stop_, &draw_now_})
    if (auto e = a->init()) return e;
  for (platform::evloop::Timer* t : {&cursor_, &compression_, &animation_, &frame_})
    if (auto e = t->init()) return e;
  return 0;
}

int RendererThread::start() {
  if (started_) return 0;
  if (termio::spawnThread(thread_, &RendererThread::entry, this) != termio::IoError::none) return EAGAIN;
  started_ = true;
  return 0;
}

void RendererThread::notifyStop() {
  if (started_) (void)stop_.notify();
}

// Does nothing when the thread was not started or has been joined, so calling it again, or
// destroying the object after tryJoin succeeded, does not join twice.
void RendererThread::stop() {
  if (!started_) return;
  (void)stop_.notify();
  pthread_join(thread_, nullptr);
  started_ = false;
}

bool RendererThread::tryJoin() {
  if (!started_) return true;
  if (pthread_tryjoin_np(thread_, nullptr) != 0) return false;
  started_ = false;
  return true;
}

void RendererThread::send(termio::RendererMessage message) {
  (void)mailbox_.push(message, termio::Timeout::forever());
  (void)wakeup_.notify();
}

void* RendererThread::entry(void* self) {
  static_cast<RendererThread*>(self)->main();
  return nullptr;
}

// Each arming step runs only if the ones before it succeeded. An error skips the loop but still
// reaches the cleanup below, so ended_ is set on that path too.
void RendererThread::main() {
  termio::AltSignalStack alt_stack;
  termio::setThreadName("renderer");
  setQosClass();
  platform::evloop::Errno err = armWakeup();
  if (!err) err = stop_.wait(loop_, [this](platform::evloop::Errno) { loop_.stop(); });
  if (!err) err = armDrawNow();
  // The first frame at once.
  if (!err) err = wakeup_.notify();
  if (!err && focused_) armCursor();
  if (!err) err = loop_.run();
  {
    // Frames are let go under the draw mutex, and before ended_ is set: whoever reads ended() as
    // true can rely on threadExit having returned.
    std::lock_guard<std::mutex> draw(renderer_.drawMutex());
    backend_.threadExit();
  }
  if (err) log::warn(kThreadScope, "error in renderer err=", errnoName(err));
  ended_.store(true, std::memory_order_release);
}

// The callback arms the wait again after every wake, after an error as well; otherwise one failed
// wait would leave the thread deaf to later messages.
platform::evloop::Errno RendererThread::armWakeup() {
  return wakeup_.wait(loop_, [this](platform::evloop::Errno e) {
    if (e)
      log::err(kThreadScope, "error in wakeup err=", errnoName(e));
    else
      onWakeup();
    (void)armWakeup();
  });
}

// Draws at once, past the frame pacing and without updating the frame's contents first.
platform::evloop::Errno RendererThread::armDrawNow() {
  return draw_now_.wait(loop_, [this](platform::evloop::Errno e) {
    if (e)
      log::err(kThreadScope, "error in draw now err=", errnoName(e));
    else
      drawFrame();
    (void)armDrawNow();
  });
}

void RendererThread::onWakeup() {
  platform::oslog::traceKey("renderer-woken");
  // Draining before pacing lets one frame carry all the changes that were queued.
  drain();
  paceFrame();
  if (scrollback_compression_) scheduleCompression();
}

// The interval is 16,666,666 ns. With the last frame 5 ms ago and no recent input the wait is
// about 11.7 ms; with the last frame 20 ms ago the difference is negative and becomes 0. Input 10
// ms ago with one echo frame drawn also gives 0.
int64_t RendererThread::frameDelay(int64_t now, int64_t last_frame_ns, int64_t input_ns, int echo_frames) {
  if (last_frame_ns == 0) return 0;
  if (input_ns != 0 && now - input_ns < kEchoWindowNs && echo_frames < kEchoFrames) return 0;
  return std::max<int64_t>(0, last_frame_ns + kFrameIntervalNs - now);
}

// With a present pending and the last frame 30 ms old, 70 ms of the limit remain, cut to one 2 ms
// poll. At 99 ms the wait is 1 ms, and from 100 ms on it is 0.
int64_t RendererThread::presentDelay(int64_t now, int64_t last_frame_ns, bool present_pending) {
  if (!present_pending || last_frame_ns == 0) return 0;
  return std::clamp<int64_t>(last_frame_ns + kPresentWaitNs - now, 0, kPresentPollNs);
}

void RendererThread::paceFrame() {
  const int64_t now = platform::evloop::nowNs();
  const int64_t input = shared_.lock ? shared_.lock->input_ns.load(std::memory_order_relaxed) : 0;
  // A new input time starts a new allowance of echo frames; the same value keeps counting against
  // the old one.
  if (input != echo_input_ns_) {
    echo_input_ns_ = input;
    echo_frames_ = 0;
  }
  const bool echo = input != 0 && now - input < kEchoWindowNs;
  int64_t wait = frameDelay(now, last_frame_ns_, input, echo_frames_);
  // Asked only when the refresh interval is already over, and skipped for echo frames, which go
  // out even while the last frame is pending.
  if (wait <= 0 && !(echo && echo_frames_ < kEchoFrames))
    wait = presentDelay(now, last_frame_ns_, backend_.framePresentPending());
  if (wait <= 0) {
    if (echo) ++echo_frames_;
    // A frame due at the next refresh would only repeat this one.
    if (frame_.running()) frame_.cancel();
    renderCallback();
    return;
  }
  if (frame_.running()) return;  // the frame due at the next refresh takes this change too
  if (auto e = frame_.runAfter(loop_, wait, [this](platform::evloop::Timer::Result r, platform::evloop::Errno e) {
        onFrameTimer(r, e);
      })) {
    // Without a timer nothing would bring this change to the screen later, so it is drawn now.
    log::warn(kThreadScope, "error in frame timer err=", errnoName(e));
    renderCallback();
  }
}

void RendererThread::onFrameTimer(platform::evloop::Timer::Result r, platform::evloop::Errno e) {
  if (r != platform::evloop::Timer::Result::fired) {
    if (e != ECANCELED) log::warn(kThreadScope, "error in frame timer err=", errnoName(e));
    return;
  }
  // The last frame may still be pending when the timer fires, so the wait is worked out afresh and
  // may repeat in polls. If the timer cannot be armed again, the frame is drawn instead of lost.
  const int64_t wait = presentDelay(platform::evloop::nowNs(), last_frame_ns_, backend_.framePresentPending());
  if (wait > 0 && !frame_.runAfter(loop_, wait, [this](platform::evloop::Timer::Result r, platform::evloop::Errno e) {
        onFrameTimer(r, e);
      }))
    return;
  renderCallback();
}

void RendererThread::drain() {
  while (std::optional<termio::RendererMessage> m = mailbox_.pop()) handle(*m);
}

// Runs for one popped message and frees the heap payloads it carries. Most cases only change state
// and leave the drawing to paceFrame, which follows the drain.
void RendererThread::handle(termio::RendererMessage& m) {
  using K = termio::RendererMessage::Kind;
  switch (m.kind) {
    case K::crash: panic("crash request, crashing intentionally");
    case K::focus:
      if (m.flag == focused_) return;
      focused_ = m.flag;
      setQosClass();
      renderer_.setFocused(focused_);
      backend_.setFocused(focused_);
      if (focused_) {
        if (!cursor_.running()) {
          // The cursor comes back visible and stays so for a full blink period.
          cursor_blink_visible_ = true;
          armCursor();
        }
      } else if (cursor_.running()) {
        // The blink stops in whatever phase it is in.
        cursor_.cancel();
      }
      // Shaders that animate only while focused start or stop with it.
      syncAnimationTimer();
      return;
    case K::visible:
      if (m.flag == visible_) return;
      visible_ = m.flag;
      setQosClass();
      renderer_.setVisible(visible_);
      backend_.setVisible(visible_);
      if (visible_) {
        // Drawn here without pacing, since nothing was drawn while hidden. This also arms the
        // animation timer again, which is not re-armed while the surface is hidden.
        renderCallback();
      } else {
        std::lock_guard<std::mutex> draw(renderer_.drawMutex());
        backend_.releaseFrames();
      }
      return;
    case K::reset_cursor_blink:
      cursor_blink_visible_ = true;
      // Arming again starts the period over from now. While unfocused the timer is stopped and
      // stays so.
      if (cursor_.running()) armCursor();
      return;
    case K::font_grid: {
      {
        std::lock_guard<std::mutex> draw(renderer_.drawMutex());
        renderer_.setGrid(*m.grid);
      }
      // The old grid's reference is given up only after the renderer has switched to the new one,
      // since until then the renderer may still use the old grid.
      if (m.grid_set && m.old_grid_key)
        m.grid_set->deref(*static_cast<const font::SharedGridSet::Key*>(m.old_grid_key));
      return;
    }
    case K::resize: {
      std::lock_guard<std::mutex> draw(renderer_.drawMutex());
      renderer_.setSize(m.size);
      return;
    }
    case K::backdrop: {
      std::lock_guard<std::mutex> draw(renderer_.drawMutex());
      renderer_.setBackdrop(m.backdrop);
      return;
    }
    case K::change_config: {
      ConfigChange* c = m.config;
      if (!c) return;
      // Forgetting the mark makes the next scheduleCompression arm the timer even if the pages
      // have not changed since compression was last on.
      if (c->scrollback_compression && !scrollback_compression_) compression_mark_.reset();
      scrollback_compression_ = c->scrollback_compression;
      {
        std::lock_guard<std::mutex> draw(renderer_.drawMutex());
        if (BackgroundImage::Error e = renderer_.setConfig(std::move(c->renderer)); e != BackgroundImage::Error::None)
          log::warn(kThreadScope, "error draining mailbox err=", log::Err{backgroundErrorName(e)});
      }
      delete c;
      syncAnimationTimer();
      return;
    }
    case K::search_viewport_matches: {
      std::vector<search::Highlight> matches;
      if (m.search_matches) matches = std::move(*m.search_matches);
      delete m.search_matches;
      m.search_matches = nullptr;
      renderer_.setSearchViewportMatches(std::move(matches));
      return;
    }
    case K::search_selected_match: {
      std::optional<search::Highlight> selected;
      if (m.search_selected) selected = std::move(*m.search_selected);
      delete m.search_selected;
      m.search_selected = nullptr;
      renderer_.setSearchSelectedMatch(std::move(selected));
      return;
    }
    case K::macos_display_id:
      backend_.setDisplayId(m.display_id);
      return;
  }
}

void RendererThread::renderCallback() {
  if (!visible_) return;
  // Taken before the update, so pacing counts from the start of a frame and the time spent drawing
  // is part of the interval.
  last_frame_ns_ = platform::evloop::nowNs();
  platform::oslog::traceKey("renderer-frame-update");
  if (Renderer::Error e = renderer_.updateFrame(shared_, cursor_blink_visible_); e != Renderer::Error::None)
    log::warn(kThreadScope, "error rendering err=", log::Err{"OutOfMemory"});
  platform::oslog::traceKey("renderer-frame-updated");
  drawFrame();
  platform::oslog::traceKey("renderer-frame-drawn");
  syncAnimationTimer();
}

// With shaders animating and an image due in 40 ms the plan is a redraw in 8 ms; each beat plans
// again until the image is due. An image due in 3 ms, or overdue, is raised to 8 ms, and that tie
// goes to the full update, so shader beats cannot keep putting the image off.
std::optional<RendererThread::AnimationPlan> RendererThread::planAnimation(bool shaders_animate,
                                                                          std::optional<int64_t> image_delay_ns) {
  const std::optional<int64_t> shader_delay =
      shaders_animate ? std::optional<int64_t>(kCustomShaderFrameNs) : std::nullopt;
  if (image_delay_ns) {
    const int64_t image_delay = std::max(kAnimationFloorNs, *image_delay_ns);
    // The shader beat only redraws; an image frame needs a full update.
    if (shader_delay && *shader_delay < image_delay) return AnimationPlan{*shader_delay, false};
    return AnimationPlan{image_delay, true};
  }
  if (shader_delay) return AnimationPlan{*shader_delay, false};
  return std::nullopt;
}

void RendererThread::syncAnimationTimer() {
  std::optional<int64_t> image_delay;
  if (const auto deadline = renderer_.imageAnimationDeadline())
    image_delay =
        std::chrono::duration_cast<std::chrono::nanoseconds>(*deadline - std::chrono::steady_clock::now()).count();
  const std::optional<AnimationPlan> plan = planAnimation(backend_.customShadersAnimate(focused_), image_delay);
  // Nothing animates: an armed timer runs out on its own and is not armed again.
  if (!plan) return;
  animation_full_update_ = plan->full_update;
  if (auto e = animation_.runAfter(loop_, plan->delay_ns,
                                   [this](platform::evloop::Timer::Result r, platform::evloop::Errno e) {
                                     onAnimationTimer(r, e);
                                   }))
    log::warn(kThreadScope, "error in animation timer callback err=", errnoName(e));
}

void RendererThread::onAnimationTimer(platform::evloop::Timer::Result r, platform::evloop::Errno e) {
  if (r != platform::evloop::Timer::Result::fired) {
    if (e != ECANCELED) log::warn(kThreadScope, "error in animation timer callback err=", errnoName(e));
    return;
  }
  // Returning without arming ends the animation while hidden.
  if (!visible_) return;
  if (animation_full_update_) {
    renderCallback();
  } else {
    drawFrame();
    syncAnimationTimer();
  }
}

void RendererThread::drawFrame() {
  // Checked here as well, because the draw-now signal and the shader beat do not pass through
  // renderCallback.
  if (visible_) backend_.drawFrame(false);
}

void RendererThread::armCursor() {
  if (auto e = cursor_.runAfter(loop_, kCursorBlinkNs, [this](platform::evloop::Timer::Result r, platform::evloop::Errno e) {
        onCursorTimer(r, e);
      }))
    log::warn(kThreadScope, "error in cursor timer callback err=", errnoName(e));
}

void RendererThread::onCursorTimer(platform::evloop::Timer::Result r, platform::evloop::Errno e) {
  if (r != platform::evloop::Timer::Result::fired) {
    if (e != ECANCELED) log::warn(kThreadScope, "error in cursor timer callback err=", errnoName(e));
    return;
  }
  // The flip only wakes the loop, so the blink goes through the same pacing as other changes.
  cursor_blink_visible_ = !cursor_blink_visible_;
  (void)wakeup_.notify();
  armCursor();
}

// The caller holds the terminal mutex, as the terminal may otherwise change during the read.
uint64_t RendererThread::pageCounter() const { return shared_.terminal->screen().pages.generation(); }

// Runs on each wakeup. A changed counter moves the idle deadline to 250 ms from now; an unchanged
// one leaves the timer alone, so wakes without page changes, such as a blink, do not delay
// compression.
void RendererThread::scheduleCompression() {
  termio::FutexMutex& mutex = shared_.lock->mutex;
  if (!mutex.tryLock()) {
    // The counter cannot be read now, so a check is left for later; a timer already running will
    // do.
    if (!compression_.running()) armCompression(kCompressionIdleNs);
    return;
  }
  const uint64_t counter = pageCounter();
  mutex.unlock();
  if (compression_mark_ == counter) return;
  compression_mark_ = counter;
  armCompression(kCompressionIdleNs);
}

void RendererThread::armCompression(int64_t delay_ns) {
  if (auto e = compression_.runAfter(loop_, delay_ns, [this](platform::evloop::Timer::Result r, platform::evloop::Errno e) {
        onCompressionTimer(r, e);
      }))
    log::warn(kThreadScope, "error in compression timer err=", errnoName(e));
}

void RendererThread::onCompressionTimer(platform::evloop::Timer::Result r, platform::evloop::Errno e) {
  if (r != platform::evloop::Timer::Result::fired) {
    if (e != ECANCELED) log::warn(kThreadScope, "error in compression timer err=", errnoName(e));
    return;
  }
  // The option may have been turned off after the timer was armed.
  if (!scrollback_compression_) return;
  termio::FutexMutex& mutex = shared_.lock->mutex;
  if (!mutex.tryLock()) {
    armCompression(kCompressionIdleNs);
    return;
  }
  const uint64_t counter = pageCounter();
  // An equal counter means no page change since the mark was set, so the terminal has been idle
  // and one batch runs.
  if (compression_mark_ == counter) {
    const int more = shared_.terminal->screen().pages.compressScrollback();
    // Compressing may change the counter itself; the mark follows it so that a quiet terminal
    // stays quiet.
    compression_mark_ = pageCounter();
    mutex.unlock();
    ++compression_batches_;
    // The mutex is free between batches, so the terminal can go on with its work. Output in that
    // gap changes the counter, and the next firing waits out a new idle period.
    if (more == 1) armCompression(kCompressionBatchNs);
    return;
  }
  compression_mark_ = counter;
  mutex.unlock();
  armCompression(kCompressionIdleNs);
}

void RendererThread::setQosClass() {
  // Hidden outranks focused: a surface that is focused but not visible still runs at nice 10.
  const int nice = !visible_ ? kNiceUtility : focused_ ? kNiceUserInteractive : kNiceUserInitiated;
  // On Linux a thread id here changes that one thread only. Going back from 10 to 0 can be refused
  // without the privilege; the thread then keeps its old value and carries on.
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice) == 0) return;
  if (errno == EPERM || errno == EACCES)
    log::warn(kThreadScope, "error setting QoS class err=", log::Err{"ThreadIncompatible"});
}

}  // namespace corvath::renderer
