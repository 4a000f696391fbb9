// The reader thread of a pane: pty to pipe, and how the loop learns that nothing is on its way.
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

struct pane_reader {
  int pty = -1;
  int pipe_read = -1;
  int pipe_write = -1;  // the thread's; closed by it when the pty ends
  int wake = -1;        // an eventfd: readable once the loop wants the thread to stop
  // Every read the thread starts counts in started before it, and in done once what it gave is
  // all in the pipe (at once when it gave nothing). Equal counts seen on both sides of a look at
  // the pty and the pipe mean that no read ran meanwhile, so the look missed nothing in between.
  std::atomic<uint64_t> started{0};
  std::atomic<uint64_t> done{0};
  std::thread thread;
};

// Waits until fd has events or the loop asks the thread to stop; false when asked to stop.
static bool pane_reader_wait(struct pane_reader *pr, int fd, short events) {
  struct pollfd pfd[2] = {{fd, events, 0}, {pr->wake, POLLIN, 0}};
  for (;;) {
    int n = poll(pfd, 2, -1);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return false;
    return pfd[1].revents == 0;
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
      if (!pane_reader_wait(pr, pr->pipe_write, POLLOUT))
        return false;
    } else if (!(n < 0 && errno == EINTR))
      return false;
  }
  return true;
}

static void pane_reader_main(struct pane_reader *pr) {
  char block[PANE_READER_BLOCK];
  for (;;) {
    pr->started.fetch_add(1);
    ssize_t n = read(pr->pty, block, sizeof block);
    if (n > 0) {
      bool put = pane_reader_put(pr, block, (size_t)n);
      pr->done.fetch_add(1);
      if (!put)
        break;
      continue;
    }
    pr->done.fetch_add(1);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && errno == EAGAIN) {
      // A hang-up (no program side open yet or any more) wakes this too; the read then tells.
      if (!pane_reader_wait(pr, pr->pty, POLLIN))
        break;
      continue;
    }
    // End of file or an error: for a pty, EIO once the program's side is closed everywhere.
    break;
  }
  close(pr->pipe_write);
  pr->pipe_write = -1;
}

static void pane_reader_close(struct pane_reader *pr) {
  if (pr->pipe_read != -1)
    close(pr->pipe_read);
  if (pr->pipe_write != -1)
    close(pr->pipe_write);
  if (pr->wake != -1)
    close(pr->wake);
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
  pr->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  int flags = fcntl(pty, F_GETFL);
  if (pr->wake == -1 || flags == -1 || fcntl(pty, F_SETFL, flags | O_NONBLOCK) == -1) {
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
  uint64_t one = 1;
  while (write(pr->wake, &one, sizeof one) < 0 && errno == EINTR)
    ;
  pr->thread.join();
  pane_reader_close(pr);
}
