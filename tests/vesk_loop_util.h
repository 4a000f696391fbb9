// What the in-process tests of the server's objects share: a window running a real program, and
// the server's loop run in the test until what it waits for has happened.
#pragma once

#include <event2/event.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "helper/ipc/proc.h"
#include "helper/ipc/server.h"
#include "helper/ipc/spawn.h"

namespace vesk_test {

// Collects the children that exited or stopped, as the server's SIGCHLD handling does.
inline void reapChildren() {
  int status;
  pid_t pid;
  while ((pid = waitpid(-1, &status, WNOHANG | WUNTRACED)) > 0)
    server_child_status(pid, status);
}

// The server's loop in process until done holds or 20 seconds have passed: children collected,
// then step (the loop's own passes), then one turn of the events of at most 10 milliseconds.
inline bool runServerUntil(const std::function<bool()> &done, const std::function<void()> &step) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    reapChildren();
    step();
    if (done())
      return true;
    struct timeval tv = {0, 10000};
    event_base_loopexit(proc_event_base, &tv);
    event_base_loop(proc_event_base, EVLOOP_ONCE);
  }
  return done();
}

// A new window in s whose pane runs words (one word goes through the shell); null, with the
// reason in *cause (owned, may be null), when it cannot be spawned.
inline struct winlink *spawnWindow(struct session *s, std::vector<std::string> words, int flags,
                                   const char *cwd, char **cause) {
  std::vector<char *> argv;
  for (auto &w : words)
    argv.push_back(w.data());
  struct spawn_context sc = {};
  sc.s = s;
  sc.idx = -1;
  sc.argc = (int)argv.size();
  sc.argv = argv.data();
  sc.cwd = cwd;
  sc.flags = flags;
  *cause = nullptr;
  return spawn_window(&sc, cause);
}

}  // namespace vesk_test
