// The reader thread of a pane: parked or moving the pty's output into a pipe, and how the loop
// learns that nothing is on its way.
#include "helper/session/pane_reader.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

// The most one read of the pty asks for; the line discipline gives less.
#define PANE_READER_BLOCK (64 * 1024)
// How much the thread gathers from reads that follow one another before it puts it in the pipe:
// eight of the line discipline's 4 KiB blocks.
#define PANE_READER_GATHER (32 * 1024)
// The pipe's room, four times the kernel's default: the loop parses in bursts and the program
// writes in bursts, and with only 64 KiB between them each often waited for the other (the loop
// for output while the pty was being refilled, the program while the loop finished a block). It
// still bounds what a pane nobody reads holds.
#define PANE_READER_PIPE_SIZE (256 * 1024)
// How long the pty stays empty before the thread parks: longer than the gaps in a flood (the
// program between two writes, the loop behind), short enough that typing after one is read by
// the loop again almost at once.
#define PANE_READER_LINGER_MS 20

struct pane_reader {
  int pty = -1;
  int pipe_read = -1;
  int pipe_write = -1;  // the thread's; closed by it when the pty ends
  int wake = -1;        // an eventfd: readable when the loop lets the thread run or stops it
  int parked = -1;      // an eventfd: readable when the thread has parked after running
  std::atomic<bool> stopping{false};
  // Every read the thread starts counts in started before it, and in done once what it gave and
  // what was gathered before it is all in the pipe. Equal counts seen on both sides of a look at
  // the pty and the pipe mean that no read ran meanwhile, so the look missed nothing in between.
  std::atomic<uint64_t> started{0};
  std::atomic<uint64_t> done{0};
  std::thread thread;
};

enum pane_reader_event { PANE_READER_READY, PANE_READER_TIMEOUT, PANE_READER_WOKEN };

static void pane_reader_signal(int fd) {
  uint64_t one = 1;
  while (write(fd, &one, sizeof one) < 0 && errno == EINTR)
    ;
}

static bool pane_reader_take(int fd) {
  uint64_t value;
  ssize_t n;
  while ((n = read(fd, &value, sizeof value)) < 0 && errno == EINTR)
    ;
  return n == (ssize_t)sizeof value;
}

// Waits until fd (if any) has events, the loop wakes the thread, or timeout_ms (-1: no limit)
// pass. A wake-up is taken from the eventfd.
static enum pane_reader_event pane_reader_wait(struct pane_reader *pr, int fd, short events,
                                               int timeout_ms) {
  struct pollfd pfd[2] = {{pr->wake, POLLIN, 0}, {fd, events, 0}};
  for (;;) {
    int n = poll(pfd, fd == -1 ? 1 : 2, timeout_ms);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 || pfd[0].revents != 0) {
      pane_reader_take(pr->wake);
      return PANE_READER_WOKEN;
    }
    return n == 0 ? PANE_READER_TIMEOUT : PANE_READER_READY;
  }
}

// Puts a block in the pipe, waiting while it is full; false when asked to stop or when the pipe
// cannot take it.
static bool pane_reader_put(struct pane_reader *pr, const char *data, size_t size) {
  while (size != 0) {
    ssize_t n = write(pr->pipe_write, data, size);
    if (n > 0) {
      data += n;
      size -= (size_t)n;
    } else if (n < 0 && errno == EAGAIN) {
      if (pane_reader_wait(pr, pr->pipe_write, POLLOUT, -1) == PANE_READER_WOKEN &&
          pr->stopping.load())
        return false;
    } else if (!(n < 0 && errno == EINTR))
      return false;
  }
  return true;
}

// Reads the pty into the pipe until it has been empty for PANE_READER_LINGER_MS (true) or it
// ends or the loop stops the thread (false). Blocks read one after another are gathered and put
// in the pipe together, so that the loop wakes once for several of them; whatever is gathered
// goes into the pipe as soon as a read finds the pty empty, so nothing waits for more to come.
static bool pane_reader_pass(struct pane_reader *pr) {
  char block[PANE_READER_BLOCK];
  size_t have = 0;
  uint64_t unsettled = 0;  // reads counted as started and not yet as done
  for (;;) {
    pr->started.fetch_add(1);
    unsettled++;
    ssize_t n = read(pr->pty, block + have, sizeof block - have);
    if (n > 0) {
      have += (size_t)n;
      if (have < PANE_READER_GATHER)
        continue;
    } else if (n < 0 && errno == EINTR)
      continue;
    bool ended = n == 0 || (n < 0 && errno != EAGAIN);
    bool put = have == 0 || pane_reader_put(pr, block, have);
    have = 0;
    pr->done.fetch_add(unsettled);
    unsettled = 0;
    if (!put)
      return false;
    if (ended) {
      // End of file or an error: for a pty, EIO once the program's side is closed everywhere.
      // Everything read before it is in the pipe, and its end follows.
      close(pr->pipe_write);
      pr->pipe_write = -1;
      return false;
    }
    if (n > 0)
      continue;
    // A hang-up (the program's side closed) wakes this too; the read then tells.
    switch (pane_reader_wait(pr, pr->pty, POLLIN, PANE_READER_LINGER_MS)) {
    case PANE_READER_TIMEOUT:
      return true;
    case PANE_READER_WOKEN:
      if (pr->stopping.load())
        return false;
      break;
    case PANE_READER_READY:
      break;
    }
  }
}

static void pane_reader_main(struct pane_reader *pr) {
  for (;;) {
    pane_reader_wait(pr, -1, 0, -1);
    if (pr->stopping.load() || !pane_reader_pass(pr))
      return;
    pane_reader_signal(pr->parked);
  }
}

static void pane_reader_close(struct pane_reader *pr) {
  for (int fd : {pr->pipe_read, pr->pipe_write, pr->wake, pr->parked}) {
    if (fd != -1)
      close(fd);
  }
  delete pr;
}

struct pane_reader *pane_reader_start(int pty) {
  struct pane_reader *pr = new pane_reader();
  pr->pty = pty;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    pane_reader_close(pr);
    return nullptr;
  }
  pr->pipe_read = fds[0];
  pr->pipe_write = fds[1];
  // A user past the kernel's limit on pipe memory keeps the default size, which only reads in
  // smaller steps.
  (void)fcntl(pr->pipe_write, F_SETPIPE_SZ, PANE_READER_PIPE_SIZE);
  pr->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  pr->parked = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  int flags = fcntl(pty, F_GETFL);
  if (pr->wake == -1 || pr->parked == -1 || flags == -1 ||
      fcntl(pty, F_SETFL, flags | O_NONBLOCK) == -1) {
    int error = errno;
    pane_reader_close(pr);
    errno = error;
    return nullptr;
  }

  // Signals are the loop's: the thread is started with every one blocked, and keeps them so.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  int error = 0;
  try {
    pr->thread = std::thread(pane_reader_main, pr);
  } catch (const std::system_error &e) {
    error = e.code().value();
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (error != 0) {
    pane_reader_close(pr);
    errno = error;
    return nullptr;
  }
  return pr;
}

void pane_reader_run(struct pane_reader *pr) { pane_reader_signal(pr->wake); }

bool pane_reader_take_parked(struct pane_reader *pr) { return pane_reader_take(pr->parked); }

int pane_reader_parked_fd(const struct pane_reader *pr) { return pr->parked; }

int pane_reader_fd(const struct pane_reader *pr) { return pr->pipe_read; }

bool pane_reader_drained(const struct pane_reader *pr) {
  uint64_t done = pr->done.load();
  int n;
  if (ioctl(pr->pty, FIONREAD, &n) != -1 && n > 0)
    return false;
  if (ioctl(pr->pipe_read, FIONREAD, &n) != -1 && n > 0)
    return false;
  return pr->started.load() == done;
}

void pane_reader_stop(struct pane_reader *pr) {
  pr->stopping.store(true);
  pane_reader_signal(pr->wake);
  pr->thread.join();
  pane_reader_close(pr);
}
