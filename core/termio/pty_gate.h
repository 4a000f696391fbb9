#pragma once
// The surface's short way to the pty: the bytes of a key (or any input of the user's) are written
// from the surface's thread at once, rather than queued for the io thread to wake up and write on
// a later turn of its loop. It is taken only when that cannot change the order of what the
// program reads: no message of any kind waits in the io thread's mailbox or is in its hands, and
// the pty writer holds nothing (`PtyWriter::writeNow`). Otherwise, or while the io thread is in
// the gate, the caller queues the bytes as before; it never waits.
//
// The io thread opens the gate on its writer once the pty is non-blocking and closes it before
// the writer goes or the child's exit drops writes.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>

#include "core/termio/mailbox.h"
#include "core/termio/pty_writer.h"

namespace corvath::termio {

class PtyGate {
 public:
  explicit PtyGate(TermioMailbox& mailbox) : mailbox_(mailbox) {}
  PtyGate(const PtyGate&) = delete;
  PtyGate& operator=(const PtyGate&) = delete;

  // Any thread but the io thread: true when the bytes were taken (written, or their rest queued
  // ahead of all later writes, the io thread woken to write it); false: nothing was taken.
  bool write(std::span<const uint8_t> bytes);

  // Io thread. `open` makes the pty non-blocking first and stays closed when that fails.
  void open(PtyWriter& writer, int fd);
  void close();
  // Around each message the io thread takes from its mailbox, from before the take until the
  // message's bytes (if any) are in the writer.
  void takingMessage() { in_hand_.store(true); }
  void messageDone() { in_hand_.store(false); }
  // The translation of carriage returns the io thread applies to written bytes.
  void setLinefeedMode(bool on) { linefeed_.store(on); }

 private:
  TermioMailbox& mailbox_;
  std::mutex mutex_;
  PtyWriter* writer_ = nullptr;  // guarded by mutex_
  std::atomic<bool> in_hand_{false};
  std::atomic<bool> linefeed_{false};
};

}  // namespace corvath::termio
