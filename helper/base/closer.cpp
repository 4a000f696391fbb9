#include "helper/base/closer.h"

#include <cerrno>
#include <cstdint>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

// Enough threads that kernel waits overlap; each costs only its stack while idle.
#define CLOSER_THREADS 4

// The write end of the pipe the closing threads read, or -1 before the first use; -2 when they
// could not be started and descriptors are closed at once.
static int closer_pipe = -1;

static void *closer_main(void *arg) {
  int in = (int)(intptr_t)arg;
  for (;;) {
    int fd;
    ssize_t n = read(in, &fd, sizeof fd);
    if (n == (ssize_t)sizeof fd)
      close(fd);
    else if (n == 0 || (n < 0 && errno != EINTR))
      return nullptr;
  }
}

static int closer_start(void) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    return -2;
  // Signals are the loop's: the threads start with every one blocked and keep them so.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  int started = 0;
  for (int i = 0; i < CLOSER_THREADS; i++) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, closer_main, (void *)(intptr_t)fds[0]) != 0)
      break;
    pthread_detach(thread);
    started++;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (started == 0) {
    close(fds[0]);
    close(fds[1]);
    return -2;
  }
  return fds[1];
}

void close_in_background(int fd) {
  if (fd < 0)
    return;
  if (closer_pipe == -1)
    closer_pipe = closer_start();
  // A write of an int to a pipe is whole; it waits only if thousands are still to be closed.
  if (closer_pipe >= 0) {
    ssize_t n;
    while ((n = write(closer_pipe, &fd, sizeof fd)) < 0 && errno == EINTR)
      ;
    if (n == (ssize_t)sizeof fd)
      return;
  }
  close(fd);
}
