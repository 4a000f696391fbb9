/*
 * Carries messages from producer threads into bounded queues: an instant attempt comes first, and
 * a wait follows when the queue is full. Before that wait the receiver is woken and the terminal
 * mutex, when given, released, so the receiver can take it and drain the queue. A message the io
 * thread's queue refuses is freed here; `AppMailbox` hands it back to its caller instead.
 */
#include "core/termio/mailbox.h"

#include <cstring>

#include "core/support/log.h"

namespace corvath::termio {

void TermioMailbox::push(TermioMessage message, FutexMutex* terminal_mutex) {
  // The io thread is not woken on this path; that is left to `notify`.
  if (queue_.push(message, Timeout::instant()) != 0) return;
  if (queue_.closed()) {
    log::warn("io_writer", "failed to wake up writer, data will be dropped err=",
              log::Err{"MailboxClosed"});
    message.deinit();
    return;
  }
  // Woken before the wait, since its pops are what makes room. If this fails the wait might never
  // end, so the message is dropped while the mutex is still held.
  if (const platform::evloop::Errno e = wakeup_.notify(); e != 0) {
    log::warn("io_writer", "failed to wake up writer, data will be dropped err=",
              log::Err{strerrorname_np(e)});
    message.deinit();
    return;
  }
  if (terminal_mutex) terminal_mutex->unlock();
  const size_t queued = queue_.push(message, Timeout::forever());
  if (queued == 0) {
    if (queue_.closed())
      log::warn("io_writer", "failed to wake up writer, data will be dropped err=",
                log::Err{"MailboxClosed"});
    message.deinit();
  }
  if (terminal_mutex) terminal_mutex->lock();
}

void TermioMailbox::notify() {
  if (const platform::evloop::Errno e = wakeup_.notify(); e != 0)
    log::warn("io_writer", "failed to notify writer, data will be dropped err=",
              log::Err{strerrorname_np(e)});
}

size_t AppMailbox::push(const void* surface, SurfaceMessage& message, Timeout timeout, uint64_t surface_id,
                        const std::atomic<bool>* closing) {
  AppMessage m;
  m.kind = AppMessage::Kind::surface_message;
  m.surface = surface;
  m.surface_id = surface_id;
  m.message = std::move(message);
  const size_t len = queue_.push(m, timeout, closing);
  // `m` took the contents before the push, so a refused message must be moved back:
  // `SurfaceMailbox::push` sends the same one a second time.
  if (len == 0) message = std::move(m.message);
  if (wakeup_) wakeup_();
  return len;
}

bool SurfaceMailbox::push(SurfaceMessage message, FutexMutex* terminal_mutex) {
  if (app == nullptr) return false;
  if (app->push(surface, message, Timeout::instant(), surface_id, closing) != 0) return true;
  // A 0 can also mean a closed mailbox or a surface being torn down; waiting would gain nothing
  // there, so the mutex is never released.
  if (app->closed() || (closing != nullptr && closing->load(std::memory_order_acquire))) return false;
  if (terminal_mutex) terminal_mutex->unlock();
  const bool queued = app->push(surface, message, Timeout::forever(), surface_id, closing) != 0;
  if (terminal_mutex) terminal_mutex->lock();
  return queued;
}

bool SurfaceMailbox::pushInstant(SurfaceMessage message) {
  return app != nullptr && app->push(surface, message, Timeout::instant(), surface_id, closing) != 0;
}

}  // namespace corvath::termio
