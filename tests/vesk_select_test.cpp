// Selection, swap, link, kill, access and wait-for commands end to end: the built kavro-vesk on
// a private socket, command lines with their exact output, errors and exit status, and command
// clients that wait on channels while others signal, lock, disconnect or stop the server.
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "tests/vesk_test_util.h"

namespace {

using namespace std::chrono_literals;

using vesk_test::Result;

class VeskSelect : public vesk_test::ServerTest {
 protected:
  VeskSelect() : ServerTest("/tmp/vesk-sel-") {}

  void TearDown() override {
    ServerTest::TearDown();
    for (vesk_test::Child &c : waiting_) {
      if (c.pid != -1) {
        kill(c.pid, SIGKILL);
        waitpid(c.pid, nullptr, 0);
      }
      close(c.out);
      close(c.err);
    }
  }

  // Starts a command client that is expected to wait; its index for finish() and ended().
  size_t start(const std::vector<std::string> &words) {
    waiting_.push_back(vesk_test::spawnHelper(args(words), env()));
    return waiting_.size() - 1;
  }

  // Whether the started client has ended within the time given.
  bool ended(size_t i, std::chrono::milliseconds within) {
    struct pollfd pfd = {waiting_[i].err, POLLIN, 0};
    // Its error pipe closes when the process exits; nothing is written before then.
    return poll(&pfd, 1, (int)within.count()) > 0;
  }

  Result finish(size_t i) { return vesk_test::collect(waiting_[i], 20000); }

  // Polls a command's output until it is the expected text (the server learns of other clients'
  // state changes asynchronously).
  bool eventually(const std::vector<std::string> &words, const std::string &want) const {
    return runUntil(words, want) == want;
  }

  std::vector<vesk_test::Child> waiting_;
};

const std::vector<std::string> kPanes = {"list-panes", "-t", "s:0", "-F",
                                         "#{pane_index}#{?pane_active,*,}"};
const std::vector<std::string> kWindows = {"list-windows", "-t", "s", "-F",
                                           "#{window_index}#{?window_active,*,}:#{window_name}"};

TEST_F(VeskSelect, PanesAndWindowsAreSelected) {
  steps({
      {{"new-session", "-d", "-s", "s", "-x", "80", "-y", "24", "-n", "a"}, 0, "", ""},
      {{"last-pane", "-t", "s:0"}, 1, "", "no last pane\n"},
      {{"split-window", "-d", "-t", "s:0"}, 0, "", ""},
      // Two panes and an empty stack: the other pane is the last one.
      {{"last-pane", "-t", "s:0"}, 0, "", ""},
      {kPanes, 0, "0\n1*\n", ""},
      {{"select-pane", "-t", "s:0.0"}, 0, "", ""},
      {kPanes, 0, "0*\n1\n", ""},
      {{"select-pane", "-l", "-t", "s:0.0"}, 0, "", ""},
      {kPanes, 0, "0\n1*\n", ""},
      {{"select-pane", "-U", "-t", "s:0.1"}, 0, "", ""},
      {kPanes, 0, "0*\n1\n", ""},
      // Up from the top pane wraps round to the bottom one; nothing lies left of a full-width
      // pane, so nothing changes.
      {{"select-pane", "-U", "-t", "s:0.0"}, 0, "", ""},
      {kPanes, 0, "0\n1*\n", ""},
      {{"select-pane", "-L", "-t", "s:0.0"}, 0, "", ""},
      {kPanes, 0, "0\n1*\n", ""},
      // Looking for a neighbour that is not there leaves a zoomed window zoomed.
      {{"resize-pane", "-Z", "-t", "s:0.1"}, 0, "", ""},
      {{"select-pane", "-L", "-t", "s:0.1"}, 0, "", ""},
      {{"display-message", "-p", "-t", "s:0", "#{window_zoomed_flag}"}, 0, "1\n", ""},
      {{"resize-pane", "-Z", "-t", "s:0.1"}, 0, "", ""},
      {{"display-message", "-p", "-t", "s:0", "#{window_zoomed_flag}"}, 0, "0\n", ""},
      {{"select-pane", "-d", "-t", "s:0.1"}, 0, "", ""},
      {{"list-panes", "-t", "s:0", "-F", "#{pane_input_off}"}, 0, "0\n1\n", ""},
      {{"select-pane", "-e", "-t", "s:0.1"}, 0, "", ""},
      {{"list-panes", "-t", "s:0", "-F", "#{pane_input_off}"}, 0, "0\n0\n", ""},
      {{"select-pane", "-T", "t#{pane_index}", "-t", "s:0.1"}, 0, "", ""},
      {{"list-panes", "-t", "s:0", "-F", "#{?#{==:#{pane_index},1},#{pane_title},-}"}, 0,
       "-\nt1\n", ""},
      {{"select-pane", "-P", "fg=red", "-t", "s:0.1"}, 0, "", ""},
      {{"select-pane", "-g", "-t", "s:0.1"}, 0, "fg=red\n", ""},
      {{"select-pane", "-P", "fg=nosuch", "-t", "s:0.1"}, 1, "", "bad style: fg=nosuch\n"},
      {{"select-pane", "-m", "-t", "s:0.1"}, 0, "", ""},
      {{"list-panes", "-t", "s:0", "-F", "#{pane_marked}"}, 0, "0\n1\n", ""},
      {{"select-pane", "-M", "-t", "s:0.1"}, 0, "", ""},
      {{"list-panes", "-t", "s:0", "-F", "#{pane_marked}"}, 0, "0\n0\n", ""},

      {{"next-window", "-t", "s"}, 1, "", "no next window\n"},
      {{"previous-window", "-t", "s"}, 1, "", "no previous window\n"},
      {{"last-window", "-t", "s"}, 1, "", "no last window\n"},
      {{"new-window", "-d", "-t", "s:3", "-n", "b"}, 0, "", ""},
      {{"next-window", "-t", "s"}, 0, "", ""},
      {kWindows, 0, "0:a\n3*:b\n", ""},
      {{"next-window", "-t", "s"}, 0, "", ""},
      {kWindows, 0, "0*:a\n3:b\n", ""},
      {{"previous-window", "-t", "s"}, 0, "", ""},
      {kWindows, 0, "0:a\n3*:b\n", ""},
      {{"last-window", "-t", "s"}, 0, "", ""},
      {kWindows, 0, "0*:a\n3:b\n", ""},
      // -T on the current window goes to the last one.
      {{"select-window", "-T", "-t", "s:0"}, 0, "", ""},
      {kWindows, 0, "0:a\n3*:b\n", ""},
      {{"select-window", "-t", "s:0"}, 0, "", ""},
      {kWindows, 0, "0*:a\n3:b\n", ""},
      {{"select-window", "-n", "-t", "s:0"}, 0, "", ""},
      {kWindows, 0, "0:a\n3*:b\n", ""},
      {{"next-window", "-a", "-t", "s"}, 1, "", "no next window\n"},
  });
}

TEST_F(VeskSelect, WindowsAreSwappedLinkedMovedAndKilled) {
  steps({
      {{"new-session", "-d", "-s", "s", "-n", "a"}, 0, "", ""},
      {{"new-window", "-d", "-t", "s:1", "-n", "b"}, 0, "", ""},
      {{"new-window", "-d", "-t", "s:2", "-n", "c"}, 0, "", ""},
      {{"new-session", "-d", "-s", "t", "-n", "x"}, 0, "", ""},
      // Without -d the current index stays, so the window swapped into it is shown.
      {{"swap-window", "-s", "s:1", "-t", "s:0"}, 0, "", ""},
      {kWindows, 0, "0*:b\n1:a\n2:c\n", ""},
      {{"swap-window", "-d", "-s", "s:0", "-t", "s:2"}, 0, "", ""},
      {kWindows, 0, "0:c\n1:a\n2*:b\n", ""},
      {{"unlink-window", "-t", "s:1"}, 1, "", "window only linked to one session\n"},
      {{"link-window", "-d", "-s", "s:1", "-t", "t:5"}, 0, "", ""},
      {{"list-windows", "-t", "t", "-F", "#{window_index}:#{window_name}"}, 0, "0:x\n5:a\n", ""},
      {{"link-window", "-s", "s:2", "-t", "t:5"}, 1, "", "index in use: 5\n"},
      {{"unlink-window", "-t", "t:5"}, 0, "", ""},
      {{"link-window", "-d", "-a", "-s", "s:2", "-t", "t:0"}, 0, "", ""},
      {{"list-windows", "-t", "t", "-F", "#{window_index}:#{window_name}"}, 0, "0:x\n1:b\n", ""},
      {{"move-window", "-d", "-s", "s:0", "-t", "t:7"}, 0, "", ""},
      {{"list-windows", "-t", "t", "-F", "#{window_index}:#{window_name}"}, 0,
       "0:x\n1:b\n7:c\n", ""},
      {kWindows, 0, "1:a\n2*:b\n", ""},
      {{"move-window", "-r", "-t", "t"}, 0, "", ""},
      {{"list-windows", "-t", "t", "-F", "#{window_index}:#{window_name}"}, 0,
       "0:x\n1:b\n2:c\n", ""},
      {{"unlink-window", "-k", "-t", "s:1"}, 0, "", ""},
      {kWindows, 0, "2*:b\n", ""},
      {{"kill-window", "-f", "1"}, 1, "", "-f only valid with -a\n"},
      // A filter that is never true kills nothing.
      {{"kill-window", "-a", "-f", "0", "-t", "t:0"}, 0, "", ""},
      {{"list-windows", "-t", "t", "-F", "#{window_index}"}, 0, "0\n1\n2\n", ""},
      {{"kill-window", "-a", "-f", "#{==:#{window_name},c}", "-t", "t:0"}, 0, "", ""},
      {{"list-windows", "-t", "t", "-F", "#{window_index}:#{window_name}"}, 0, "0:x\n1:b\n", ""},
      {{"kill-window", "-t", "t:1"}, 0, "", ""},
      // b was also the last window of s, which goes with it.
      {{"has-session", "-t", "s"}, 1, "", "can't find session: s\n"},
  });
}

TEST_F(VeskSelect, PanesAreKilledSwappedAndRotated) {
  const std::vector<std::string> ids = {"list-panes", "-t", "s:0", "-F",
                                        "#{pane_index}:#{pane_title}#{?pane_active,*,}"};
  steps({
      {{"new-session", "-d", "-s", "s", "-x", "80", "-y", "24"}, 0, "", ""},
      {{"select-pane", "-T", "A", "-t", "s:0.0"}, 0, "", ""},
      {{"split-window", "-d", "-t", "s:0.0"}, 0, "", ""},
      {{"select-pane", "-T", "B", "-t", "s:0.1"}, 0, "", ""},
      {{"split-window", "-d", "-t", "s:0.1"}, 0, "", ""},
      {{"select-pane", "-T", "C", "-t", "s:0.2"}, 0, "", ""},
      {ids, 0, "0:A*\n1:B\n2:C\n", ""},
      {{"swap-pane", "-d", "-s", "s:0.0", "-t", "s:0.2"}, 0, "", ""},
      {ids, 0, "0:C*\n1:B\n2:A\n", ""},
      // -D on the last tiled pane wraps to the first.
      // The target pane is made active where it landed.
      {{"swap-pane", "-D", "-t", "s:0.2"}, 0, "", ""},
      {ids, 0, "0:A*\n1:B\n2:C\n", ""},
      {{"rotate-window", "-t", "s:0"}, 0, "", ""},
      {ids, 0, "0:B*\n1:C\n2:A\n", ""},
      {{"rotate-window", "-D", "-t", "s:0"}, 0, "", ""},
      {ids, 0, "0:A*\n1:B\n2:C\n", ""},
      {{"kill-pane", "-f", "1"}, 1, "", "-f only valid with -a\n"},
      {{"kill-pane", "-a", "-f", "0", "-t", "s:0.0"}, 0, "", ""},
      {ids, 0, "0:A*\n1:B\n2:C\n", ""},
      {{"kill-pane", "-a", "-f", "#{==:#{pane_title},B}", "-t", "s:0.0"}, 0, "", ""},
      {ids, 0, "0:A*\n1:C\n", ""},
      {{"kill-pane", "-a", "-t", "s:0.1"}, 0, "", ""},
      {ids, 0, "0:C*\n", ""},
      // A window of one pane rotates to itself.
      {{"rotate-window", "-t", "s:0"}, 0, "", ""},
      {ids, 0, "0:C*\n", ""},
      // The last pane takes its window with it (and the after hook finds it gone).
      {{"new-window", "-d", "-t", "s:1"}, 0, "", ""},
      {{"kill-pane", "-t", "s:1.0"}, 0, "", ""},
      {{"list-windows", "-t", "s", "-F", "#{window_index}"}, 0, "0\n", ""},
  });
}

TEST_F(VeskSelect, ServerAccessChecksItsArguments) {
  struct passwd *me = getpwuid(getuid());
  ASSERT_NE(me, nullptr);
  std::string self = me->pw_name;
  // The list leaves root out: it may always attach.
  std::string mine = getuid() == 0 ? "" : self + " (U,W)\n";
  steps({
      {{"new-session", "-d", "-s", "s"}, 0, "", ""},
      {{"server-access", "-l"}, 0, mine, ""},
      {{"server-access"}, 1, "", "missing user or group argument\n"},
      {{"server-access", "-a", "no-such-user-here"}, 1, "", "unknown user: no-such-user-here\n"},
      {{"server-access", "-g", "-a", "no-such-group-here"}, 1, "",
       "unknown group: no-such-group-here\n"},
      {{"server-access", "-a", self}, 1, "", self + " owns the server, can't change access\n"},
      {{"server-access", "-a", "root"}, 1, "", "root owns the server, can't change access\n"},
  });
  // Another user, when the system has one to name.
  struct passwd *other = getpwnam("nobody");
  if (other == nullptr || other->pw_uid == getuid() || other->pw_uid == 0)
    return;
  steps({
      {{"server-access", "-a", "-d", "nobody"}, 1, "", "-a and -d cannot be used together\n"},
      {{"server-access", "-r", "-w", "nobody"}, 1, "", "-r and -w cannot be used together\n"},
      {{"server-access", "-d", "nobody"}, 1, "", "user nobody not found\n"},
      {{"server-access", "-a", "nobody"}, 0, "", ""},
      {{"server-access", "-a", "nobody"}, 1, "", "user nobody is already added\n"},
      {{"server-access", "-r", "nobody"}, 0, "", ""},
      {{"server-access", "-l"}, 0, mine + "nobody (U,R)\n", ""},
      {{"server-access", "-d", "nobody"}, 0, "", ""},
      {{"server-access", "-l"}, 0, mine, ""},
  });
}

TEST_F(VeskSelect, WaitForMessages) {
  steps({
      {{"new-session", "-d", "-s", "s"}, 0, "", ""},
      {{"wait-for", "-U", "c"}, 1, "", "channel c not locked\n"},
      {{"wait-for", "-E", "no-such-event"}, 1, "", "invalid event: no-such-event\n"},
      {{"wait-for", "-E", "-w", "nobody", "@mine"}, 1, "", "waiter nobody not found\n"},
      {{"wait-for", "-l", "never-made"}, 0, "", ""},
      // Signalled before anyone waits: the next wait returns at once, the one after waits.
      {{"wait-for", "-S", "early"}, 0, "", ""},
      {{"wait-for", "early"}, 0, "", ""},
  });
  size_t second = start({"wait-for", "early"});
  EXPECT_FALSE(ended(second, 300ms));
  EXPECT_EQ(run({"wait-for", "-S", "early"}).status, 0);
  EXPECT_EQ(finish(second).status, 0);

  // Two signals with nobody waiting: the second removes the wake-up.
  EXPECT_EQ(run({"wait-for", "-S", "twice"}).status, 0);
  EXPECT_EQ(run({"wait-for", "-S", "twice"}).status, 0);
  size_t w = start({"wait-for", "twice"});
  EXPECT_FALSE(ended(w, 300ms));
  EXPECT_EQ(run({"wait-for", "-S", "twice"}).status, 0);
  EXPECT_EQ(finish(w).status, 0);
}

TEST_F(VeskSelect, EveryWaiterContinuesOnceOnSignalAndLocksPassInOrder) {
  ASSERT_EQ(run({"new-session", "-d", "-s", "s"}).status, 0);
  size_t a = start({"wait-for", "chan"});
  size_t b = start({"wait-for", "chan"});
  // Both are listed once the server has their commands.
  const auto listedBy = std::chrono::steady_clock::now() + 30s;
  auto waiters = [](const std::string &list) { return std::count(list.begin(), list.end(), '\n'); };
  std::string listed = run({"wait-for", "-l", "chan"}).out;
  while (waiters(listed) != 2 && std::chrono::steady_clock::now() < listedBy) {
    std::this_thread::sleep_for(50ms);
    listed = run({"wait-for", "-l", "chan"}).out;
  }
  ASSERT_EQ(waiters(listed), 2) << listed;
  EXPECT_FALSE(ended(a, 100ms));
  EXPECT_EQ(run({"wait-for", "-S", "chan"}).status, 0);
  EXPECT_EQ(finish(a).status, 0);
  EXPECT_EQ(finish(b).status, 0);
  // The signal was used: a new wait waits again.
  EXPECT_EQ(run({"wait-for", "-l", "chan"}).out, "");

  // The second locker waits until the first unlocks; the channel stays locked for it.
  EXPECT_EQ(run({"wait-for", "-L", "lock"}).status, 0);
  size_t l = start({"wait-for", "-L", "lock"});
  EXPECT_FALSE(ended(l, 300ms));
  EXPECT_EQ(run({"wait-for", "-U", "lock"}).status, 0);
  EXPECT_EQ(finish(l).status, 0);
  EXPECT_EQ(run({"wait-for", "-U", "lock"}).status, 0);
  EXPECT_EQ(run({"wait-for", "-U", "lock"}).err, "channel lock not locked\n");
}

TEST_F(VeskSelect, WaitersGoOnWhenTheirClientIsLostOrTheServerStops) {
  ASSERT_EQ(run({"new-session", "-d", "-s", "s"}).status, 0);
  size_t lost = start({"wait-for", "gone"});
  ASSERT_TRUE(eventually({"wait-for", "-l", "gone"},
                         "client-" + std::to_string(waiting_[lost].pid) + "\n"));
  kill(waiting_[lost].pid, SIGKILL);
  finish(lost);
  // The emptied channel went with its waiter.
  EXPECT_TRUE(eventually({"wait-for", "-l", "gone"}, ""));
  ASSERT_EQ(run({"has-session", "-t", "s"}).status, 0);

  size_t chan = start({"wait-for", "stay"});
  size_t event = start({"wait-for", "-E", "@never"});
  ASSERT_TRUE(eventually({"wait-for", "-E", "-l", "@never"},
                         "client-" + std::to_string(waiting_[event].pid) + "\n"));
  ASSERT_TRUE(eventually({"wait-for", "-l", "stay"},
                         "client-" + std::to_string(waiting_[chan].pid) + "\n"));
  EXPECT_EQ(run({"kill-server"}).status, 0);
  EXPECT_TRUE(ended(chan, 10s));
  EXPECT_TRUE(ended(event, 10s));
  finish(chan);
  finish(event);
}

TEST_F(VeskSelect, EventWaitsWakeByNameOrCondition) {
  ASSERT_EQ(run({"new-session", "-d", "-s", "s"}).status, 0);
  size_t w = start({"wait-for", "-E", "@ping"});
  std::string name = "client-" + std::to_string(waiting_[w].pid);
  ASSERT_TRUE(eventually({"wait-for", "-E", "-l", "@ping"}, name + "\n"));
  EXPECT_EQ(run({"wait-for", "-E", "-w", name, "@ping"}).status, 0);
  EXPECT_EQ(finish(w).status, 0);

  // A condition that is false keeps the waiter across firings.
  size_t f = start({"wait-for", "-E", "-F", "#{==:#{new_name},last}", "window-renamed"});
  std::string fname = "client-" + std::to_string(waiting_[f].pid);
  ASSERT_TRUE(eventually({"wait-for", "-E", "-l", "window-renamed"}, fname + "\n"));
  EXPECT_EQ(run({"rename-window", "-t", "s:0", "first"}).status, 0);
  EXPECT_FALSE(ended(f, 300ms));
  EXPECT_EQ(run({"rename-window", "-t", "s:0", "last"}).status, 0);
  EXPECT_EQ(finish(f).status, 0);
}

TEST_F(VeskSelect, FloatingPanesArePlacedStackedAndTiledAgain) {
  const std::vector<std::string> at = {"list-panes", "-t", "s:0", "-F",
                                       "#{pane_index}:#{pane_left},#{pane_top}:#{pane_z}"};
  steps({
      {{"new-session", "-d", "-s", "s", "-x", "80", "-y", "24"}, 0, "", ""},
      // Sizes given with a border include it: these panes are 20 by 10.
      {{"new-pane", "-d", "-t", "s:0", "-x", "22", "-y", "12"}, 0, "", ""},
      {{"new-pane", "-d", "-t", "s:0", "-x", "22", "-y", "12"}, 0, "", ""},
      {{"new-pane", "-d", "-t", "s:0", "-x", "22", "-y", "12"}, 0, "", ""},
      {at, 0, "0:0,0:4\n1:4,2:2\n2:8,4:1\n3:12,6:0\n", ""},
      {{"move-pane", "-P", "centre", "-t", "s:0.1"}, 0, "", ""},
      {{"move-pane", "-P", "bottom-right", "-t", "s:0.2"}, 0, "", ""},
      {{"move-pane", "-P", "top-left-center", "-t", "s:0.3"}, 0, "", ""},
      {at, 0, "0:0,0:4\n1:30,7:2\n2:59,13:1\n3:10,1:0\n", ""},
      {{"move-pane", "-P", "middle", "-t", "s:0.1"}, 1, "", "unknown position: middle\n"},
      {{"move-pane", "-P", "front", "-t", "s:0.0"}, 1, "", "pane is not floating\n"},
      {{"move-pane", "-z", "0", "-t", "s:0.1"}, 0, "", ""},
      {at, 0, "0:0,0:4\n1:30,7:0\n2:59,13:2\n3:10,1:1\n", ""},
      {{"move-pane", "-z", "4294967295", "-t", "s:0.1"}, 0, "", ""},
      {at, 0, "0:0,0:4\n1:30,7:2\n2:59,13:1\n3:10,1:0\n", ""},
      {{"move-pane", "-z", "4294967296", "-t", "s:0.1"}, 1, "", "z-index too large\n"},
      {{"move-pane", "-z", "-1", "-t", "s:0.1"}, 1, "", "z-index too small\n"},
      {{"move-pane", "-P", "forward", "-t", "s:0.1"}, 0, "", ""},
      {at, 0, "0:0,0:4\n1:30,7:1\n2:59,13:2\n3:10,1:0\n", ""},
      {{"move-pane", "-P", "backward-loop", "-t", "s:0.3"}, 0, "", ""},
      {at, 0, "0:0,0:4\n1:30,7:0\n2:59,13:2\n3:10,1:1\n", ""},
      {{"move-pane", "-P", "back", "-t", "s:0.1"}, 0, "", ""},
      // The top pane has nothing above it: forward-loop sends it to the back.
      {{"move-pane", "-P", "forward-loop", "-t", "s:0.3"}, 0, "", ""},
      {at, 0, "0:0,0:4\n1:30,7:1\n2:59,13:0\n3:10,1:2\n", ""},
      {{"move-pane", "-X", "5", "-Y", "50%", "-L", "-D3", "-t", "s:0.1"}, 0, "", ""},
      {at, 0, "0:0,0:4\n1:5,16:1\n2:59,13:0\n3:10,1:2\n", ""},
      {{"move-pane", "-X", "81", "-t", "s:0.1"}, 1, "", "position too large\n"},
      {{"move-pane", "-U", "many", "-t", "s:0.1"}, 1, "", "offset invalid\n"},
      {{"join-pane", "-s", "s:0.0", "-t", "s:0.0"}, 1, "",
       "source and target panes must be different\n"},
      // A floating pane joined onto itself is tiled again, at the bottom of the stack.
      {{"join-pane", "-s", "s:0.1", "-t", "s:0.1"}, 0, "", ""},
      {{"list-panes", "-t", "s:0", "-F", "#{pane_index}:#{pane_floating_flag}#{?pane_active,*,}"},
       0, "0:0\n1:0*\n2:1\n3:1\n", ""},
      {{"join-pane", "-h", "-s", "s:0.2", "-t", "s:0.0"}, 0, "", ""},
      {{"list-panes", "-t", "s:0", "-F", "#{pane_index}:#{pane_floating_flag}#{?pane_active,*,}"},
       0, "0:0\n1:0*\n2:0\n3:1\n", ""},
  });
}

TEST_F(VeskSelect, PanesBreakIntoWindowsOrFloat) {
  const std::vector<std::string> wins = {
      "list-windows", "-t", "s", "-F",
      "#{window_index}:#{window_name}:#{window_panes}#{?window_active,*,}"};
  steps({
      {{"new-session", "-d", "-s", "s", "-x", "80", "-y", "24", "-n", "main"}, 0, "", ""},
      {{"split-window", "-d", "-t", "s:0"}, 0, "", ""},
      {{"split-window", "-d", "-t", "s:0"}, 0, "", ""},
      {{"break-pane", "-d", "-s", "s:0.1", "-n", "one", "-P"}, 0, "s:1.0\n", ""},
      {{"break-pane", "-s", "s:0.1", "-n", "two", "-t", "s:5", "-P", "-F", "#{window_name}"}, 0,
       "two\n", ""},
      {wins, 0, "0:main:1\n1:one:1\n5:two:1*\n", ""},
      {{"break-pane", "-s", "s:5.0", "-t", "s:0"}, 1, "", "index in use: 0\n"},
      {{"break-pane", "-n", "bad\xff", "-s", "s:1.0"}, 1, "", "invalid window name: bad\xff\n"},
      // The only pane of its window: the window itself moves.
      {{"break-pane", "-s", "s:5.0", "-t", "s:7", "-P", "-F", "#{window_index}"}, 0, "7\n", ""},
      {wins, 0, "0:main:1\n1:one:1\n7:two:1*\n", ""},
      {{"split-window", "-d", "-t", "s:1"}, 0, "", ""},
      {{"break-pane", "-W", "-d", "-x", "22", "-y", "12", "-X", "2", "-Y", "3", "-s", "s:1.1"}, 0,
       "", ""},
      {{"list-panes", "-t", "s:1", "-F", "#{pane_index}:#{pane_floating_flag}:#{pane_left},"
                                         "#{pane_top}:#{pane_width}x#{pane_height}"},
       0, "0:0:0,0:80x24\n1:1:3,4:20x10\n", ""},
      {{"break-pane", "-W", "-s", "s:1.1"}, 1, "", "pane is already floating\n"},
      {{"join-pane", "-s", "s:1.1", "-t", "s:1.1"}, 0, "", ""},
      {{"list-panes", "-t", "s:1", "-F", "#{pane_index}:#{pane_floating_flag}"}, 0,
       "0:0\n1:0\n", ""},
  });
}

}  // namespace
