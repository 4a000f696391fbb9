#include "Kavro/app/termination_grace.h"

#include <semaphore.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace kavro {

namespace {

sem_t gSignalled;
std::atomic<bool> gArmed{false};
std::atomic<bool> gReachedMainLoop{false};

void sleepFor(std::chrono::milliseconds span) {
  struct timespec left{static_cast<time_t>(span.count() / 1000), static_cast<long>(span.count() % 1000) * 1'000'000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}
struct sigaction gPrevious[NSIG];

// Async-signal-safe: a post and the handler that was there before (the main loop's, which only
// writes to its wake-up descriptor).
void noteSignal(int signal, siginfo_t* info, void* context) {
  const int saved = errno;
  sem_post(&gSignalled);
  const struct sigaction& previous = gPrevious[signal];
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction) previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler) {
    previous.sa_handler(signal);
  }
  errno = saved;
}

}  // namespace

void armTerminationGrace(std::initializer_list<int> signals, std::chrono::milliseconds grace) {
  if (gArmed.exchange(true)) return;
  sem_init(&gSignalled, 0, 0);
  std::thread([grace] {
    while (sem_wait(&gSignalled) != 0 && errno == EINTR) {
    }
    // The main loop had its chance: a quit it runs ends the process well within the grace.
    sleepFor(grace);
    if (gReachedMainLoop.load()) sleepFor(kTerminationBackstop - grace);
    kill(getpid(), SIGKILL);
  }).detach();
  for (int signal : signals) {
    struct sigaction action {};
    action.sa_sigaction = noteSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART | SA_NOCLDSTOP;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, &gPrevious[signal]);
  }
}

void terminationReachedMainLoop() { gReachedMainLoop.store(true); }

}  // namespace kavro
