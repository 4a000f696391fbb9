#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "Kavro/session/session_host.h"
#include "Kavro/session/session_test_util.h"

namespace kavro {
namespace {

using State = TerminalSessionHost::State;
using testing::eventually;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Empty lines are kept, and a last line counts even without its line feed: "a\n\nb" gives "a", ""
// and "b", while "a\n" gives only "a".
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      out.push_back(line);
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  if (!line.empty()) out.push_back(line);
  return out;
}

std::string logged(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += "[" + w + "] ";
  return out;
}

// The answers hold dead flag, exit status, signal, command and path; the expected State lists
// exited, exit status, directory and command. Numbers are tried at both ends of the range:
// -2147483648 is read, 2147483648 gives no status but leaves the rest of the state intact.
TEST(PaneStateAnswer, FieldsFollowTheirRules) {
  struct Case {
    std::string output;
    std::optional<State> expected;
  };
  const Case cases[] = {
      {"1\n\n15\n\n/tmp\n", State{true, std::nullopt, "/tmp", std::nullopt}},          // ended by a signal
      {"1\n0\n\nzsh\n/home/u\n", State{true, 0, "/home/u", std::nullopt}},             // dead: no command
      {"0\n\n\nvim\n/a\nb\n", State{false, std::nullopt, "/a\nb", "vim"}},             // line feed in the path
      {"0\n\n\n\n\n", State{false, std::nullopt, std::nullopt, std::nullopt}},          // empty path
      {"1\n-2147483648\n\n\nrel/path", State{true, INT32_MIN, std::nullopt, std::nullopt}},
      {"1\n2147483648\n\n\n/", State{true, std::nullopt, "/", std::nullopt}},           // overflow
      {"1\n+7\n\n\n/", State{true, 7, "/", std::nullopt}},
      {"1\n7x\n\n\n/", State{true, std::nullopt, "/", std::nullopt}},
      {"0\n\n\nsh", std::nullopt},  // four fields
      {"0\n\n\nsh\n", State{false, std::nullopt, std::nullopt, "sh"}},
      {"2\n\n\n\n/tmp\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(TerminalSessionHost::parsePaneState(c.output), c.expected) << c.output;
}

// Each row breaks one rule of parsePoll or keeps them all. Of the four panes only b and d may come
// out: a appears more than once, c has a field too few, and "work" is no pane's name.
TEST(PollAnswer, RowsOfOtherSessionsMalformedRowsAndRepeatedPanesGiveNoState) {
  Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random(), d = Uuid::random();
  // Writes a row with "|" in place of the unit separator, so "1||9||/tmp" stands for the five
  // fields after the name: dead, no status, signal 9, no command and a path.
  auto row = [](const std::string& name, const std::string& rest) {
    std::string r = name + "\x1F";
    for (char ch : rest) r.push_back(ch == '|' ? '\x1F' : ch);
    return r + "\x1E\n";
  };
  std::string output = row("pane-" + a.text(), "0|||zsh|/home") +
                       row("pane-" + b.text(), "1||9||/tmp") +
                       row("work", "0|||sh|/") +
                       row("pane-" + c.text(), "0||sh|/") +  // five fields
                       // A directory whose name holds the separators cannot speak for another pane.
                       row("pane-" + d.text(), "0|||sh|/x\x1E\npane-" + a.text() + "\x1F" "1\x1F" "0\x1F\x1Fsh\x1F/evil") +
                       row("pane-" + a.text(), "1|0|||/again");
  // The path planted in d's row is cut at its own end mark: d keeps "/x", and what follows reads
  // as one more row for a. That row cannot replace a's state, because any repeat removes the pane
  // altogether.
  std::map<Uuid, State> states = TerminalSessionHost::parsePoll(output);
  EXPECT_EQ(states.count(a), 0u);  // in more than one row
  ASSERT_EQ(states.count(b), 1u);
  EXPECT_EQ(states[b], (State{true, std::nullopt, "/tmp", std::nullopt}));
  EXPECT_EQ(states.count(c), 0u);
  EXPECT_EQ(states.size(), 2u);
  ASSERT_EQ(states.count(d), 1u);
  EXPECT_EQ(states[d].foregroundCommand, "sh");
  // An empty output is still split into one row, but that row has a single field and is skipped.
  EXPECT_TRUE(TerminalSessionHost::parsePoll("").empty());
}

// Exact words, through a stand-in helper that logs them.
class StandInRequests : public ::testing::Test {
 protected:
  // The helper is written into the temporary directory here, while the private directory is only
  // named; it is the host that makes it.
  StandInRequests() : host_(testing::writeStandInHelper(tmp_.path()), tmp_ / "private") {}
  void answer(const std::string& word, const std::string& output, int status = 0) {
    writeFile(tmp_ / ("out-" + word), output);
    writeFile(tmp_ / ("status-" + word), std::to_string(status));
  }
  // One entry per run, then the content of its command file; words holding line feeds are
  // joined back.
  std::vector<std::string> log() {
    std::vector<std::string> out;
    for (std::string& line : lines(readFile(tmp_ / "log"))) {
      // A new entry begins with the first base argument or with the quote that opens a command
      // file's line. Any other line continues a word that held a line feed, as the format
      // paneState asks for does, so that query still counts as one run.
      if (out.empty() || line.rfind("[-u] ", 0) == 0 || line.rfind("\"", 0) == 0)
        out.push_back(std::move(line));
      else
        out.back() += "\n" + line;
    }
    // Reading the log also empties it, so each call returns only the runs since the one before.
    unlink((tmp_ / "log").c_str());
    return out;
  }
  std::string base() { return logged(host_.baseArguments()); }

  // Must stay declared before host_, whose construction already writes into this directory.
  // Destruction goes the other way round, so the directory outlives the host.
  TempDir tmp_;
  TerminalSessionHost host_;
  // A fixed id, so the expected words can be written out in full. s_ is the target that names
  // exactly this pane's session.
  Uuid pane_ = *Uuid::parse("0A1B2C3D-0000-4000-8000-00000000ABCD");
  std::string s_ = "=pane-0A1B2C3D-0000-4000-8000-00000000ABCD";
};

// Separates "no answer in time" from "an answer without usable rows". Only the first makes
// answered false; garbage, a cut row and a refusal count as answers with no states.
TEST_F(StandInRequests, APollSaysWhetherTheHelperAnsweredAtAll) {
  const std::string row = "pane-0A1B2C3D-0000-4000-8000-00000000ABCD\x1F" "0\x1F\x1F\x1Fsh\x1F/tmp\x1E\n";
  struct Case {
    const char* name;
    std::string output;
    int status;
    const char* delay;  // seconds the helper takes, or none
    bool answered;
    size_t states;
  };
  const Case cases[] = {
      {"a row", row, 0, nullptr, true, 1},
      {"garbage", "\xFF\xFE not a row at all\n\x1E\x1F\x1F", 0, nullptr, true, 0},
      {"half a row", row.substr(0, row.size() / 2), 0, nullptr, true, 0},
      {"a refusal", "no server running\n", 1, nullptr, true, 0},
      {"a helper that never answers", row, 0, "30", false, 0},
  };
  // Far below the 30 seconds the last case takes, so that case ends by timeout without slowing the
  // test. Its prepared row is valid, which shows that nothing is read from a run that timed out.
  host_.setRunTimeout(std::chrono::milliseconds(500));
  for (const Case& c : cases) {
    answer("list-panes", c.output, c.status);
    // Removed on every pass so that a delay set by one case cannot carry over to the next.
    unlink((tmp_ / "delay-list-panes").c_str());
    if (c.delay) writeFile(tmp_ / "delay-list-panes", c.delay);
    TerminalSessionHost::PollAnswer polled = host_.pollAnswer();
    EXPECT_EQ(polled.answered, c.answered) << c.name;
    EXPECT_EQ(polled.states.size(), c.states) << c.name;
  }
  // A helper replaced by something that is no program any more: an answer, of nothing.
  unlink((tmp_ / "delay-list-panes").c_str());
  // Without execute permission the helper cannot be started. That is an error of the run but not a
  // timeout, so the poll still counts as answered.
  writeFile(tmp_ / "kavro-vesk", "not a program", 0644);
  TerminalSessionHost::PollAnswer polled = host_.pollAnswer();
  EXPECT_TRUE(polled.answered);
  EXPECT_TRUE(polled.states.empty());
}

// The poll has to be on another thread, since it blocks until its run ends or is abandoned.
TEST_F(StandInRequests, AbandonedRunsEndAtOnce) {
  writeFile(tmp_ / "delay-list-panes", "30");
  std::atomic<bool> done{false};
  std::thread polling([&] {
    (void)host_.pollAnswer();
    done = true;
  });
  // Once the run is under way, as the log shows, it is abandoned: the poll ends long before
  // the run timeout.
  const auto asked = std::chrono::steady_clock::now();
  // Waits for the log to show the run, because abandoning before it began would test something
  // else. The limit of 20 seconds ends the loop if the run never shows up.
  while (readFile(tmp_ / "log").find("list-panes") == std::string::npos &&
         std::chrono::steady_clock::now() < asked + std::chrono::seconds(20))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  host_.abandonRuns();
  polling.join();
  EXPECT_TRUE(done);
  // Half the run timeout leaves room for a slow machine and still proves that the poll did not end
  // by timing out.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, TerminalSessionHost::kRunTimeout / 2);
}

// Covers the returned attach command, the words of the creation run, the quoting in its command
// file, and the configuration being sourced for the first pane but not for the second.
TEST_F(StandInRequests, AttachCreatesTheSessionThroughAPrivateFileSourcingTheConfigurationOnce) {
  TerminalCommand command;
  command.arguments = {"/bin/sh", "-l", "-i"};
  // TERM, VESK and VESK_PANE must not reach the command file. The value of A holds each character
  // that gets a backslash, one control byte and a two-byte letter, which must come out as \001 and
  // \303\251.
  command.environment = {{"TERM", "x"}, {"VESK", "v"}, {"VESK_PANE", "p"}, {"B", "2"}, {"A", "1 \"$~\\\x01\xC3\xA9"}};
  // "relative" is not an absolute path, so the creation is expected to name the home directory.
  HostResult<std::vector<std::string>> words = host_.attach(pane_, command, std::string("relative"), false);
  ASSERT_TRUE(words.ok()) << words.error.description();
  std::vector<std::string> expected{host_.executablePath()};
  for (const std::string& a : host_.baseArguments()) expected.push_back(a);
  expected.insert(expected.end(), {"attach-session", "-d", "-t", s_});
  EXPECT_EQ(*words.value, expected);

  // One run: the creation is not preceded by a question whether the session exists.
  std::vector<std::string> runs = log();
  // One run leaves two entries: its words, then the line in its command file.
  ASSERT_EQ(runs.size(), 2u);
  std::string conf = tmp_ / "private/vesk.conf";
  std::string creating = base() + "[start-server] [;] [source-file] [" + conf + "] [;] [source-file] [" +
                         tmp_.path() + "/private/create-";
  // Only the beginning is compared, since the file's name goes on with a random id.
  EXPECT_EQ(runs[0].substr(0, creating.size()), creating);
  // The path is the last word of the run: everything after the last "[", less the closing bracket
  // and space.
  std::string file = runs[0].substr(runs[0].rfind('[') + 1);
  file.resize(file.size() - 2);
  EXPECT_FALSE(g_file_test(file.c_str(), G_FILE_TEST_EXISTS));  // removed after the run
  // No size was given, so 100 by 30 is expected. A comes before B although B was listed first.
  EXPECT_EQ(runs[1], std::string("\"new-session\" \"-d\" \"-s\" \"pane-0A1B2C3D-0000-4000-8000-00000000ABCD\" \"-c\" \"") +
                         g_get_home_dir() +
                         "\" \"-x\" \"100\" \"-y\" \"30\" \"-e\" \"A=1 \\\"\\$\\~\\\\\\001\\303\\251\" \"-e\" \"B=2\" "
                         "\"/bin/sh\" \"-l\" \"-i\"");
  EXPECT_TRUE(host_.didConfigureServer());

  // A second pane in the same run: no source-file of the configuration.
  ASSERT_TRUE(host_.attach(Uuid::random(), command, tmp_.path(), false).ok());
  runs = log();
  ASSERT_EQ(runs.size(), 2u);
  // The run still sources a file, the creation's own, so the check looks for the configuration's
  // path and not for source-file alone.
  EXPECT_EQ(runs[0].find("[source-file] [" + conf + "]"), std::string::npos);
  EXPECT_NE(runs[1].find("\"-c\" \"" + tmp_.path() + "\""), std::string::npos);
}

// A request made while the server starts on a thread of its own waits for that start: it runs
// after it, with the configuration already sourced, and the start's own work is done by then.
TEST_F(StandInRequests, ARequestWhileTheServerStartsInTheBackgroundWaitsForTheStart) {
  // Holds the start for 0.3 seconds, so that attach is called while it is still under way.
  writeFile(tmp_ / "delay-start-server", "0.3");
  std::atomic<bool> started{false};
  host_.startServerInBackground({{"A", "1"}}, [&] { started = true; });
  TerminalCommand command;
  command.arguments = {"/bin/sh"};
  ASSERT_TRUE(host_.attach(pane_, command, std::nullopt, false).ok());
  // The callback sets this flag, so finding it true right after attach shows that attach waited
  // for the callback too and not only for the helper's run.
  EXPECT_TRUE(started);
  EXPECT_TRUE(host_.didConfigureServer());
  std::vector<std::string> runs = log();
  ASSERT_EQ(runs.size(), 3u);  // the start, then the attach's run and its command file
  const std::string conf = "[source-file] [" + tmp_.path() + "/private/vesk.conf]";
  EXPECT_EQ(runs[0], base() + "[start-server] [;] " + conf + " ");
  // The background start had already set the flag, so the attach leaves the configuration out.
  EXPECT_EQ(runs[1].find(conf), std::string::npos);
  EXPECT_EQ(runs[2].rfind("\"new-session\"", 0), 0u);
}

// Session names are asked of the helper only where something listens on its server's socket:
// with no socket, or one a server left when it ended, there is no server to answer, and no
// process is started to say so.
TEST_F(StandInRequests, SessionNamesAreAskedOnlyOfAServerThatListens) {
  // An answer is ready from the beginning, so a missing result below can only mean that the helper
  // was not asked.
  answer("list-sessions", "pane-one\nscratch\n");
  EXPECT_EQ(host_.sessionNames(), std::nullopt);
  // Binding the socket below needs the private directory to exist, and up to here no request has
  // made it.
  ASSERT_TRUE(host_.prepare().ok());
  const std::string path = tmp_ / "private/server.sock";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A longer path would not fit the address. The host takes such a path as listening, and the
  // cases below would then not be tested.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  close(server);  // bound and never listened on: a socket left by a server that ended
  EXPECT_EQ(host_.sessionNames(), std::nullopt);
  EXPECT_TRUE(log().empty());

  // bind refuses a path that already exists, so the stale socket has to go first.
  unlink(path.c_str());
  server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // No accept is needed: the kernel completes a connection once there is room in the backlog, and
  // that is all the host's check looks for.
  ASSERT_EQ(listen(server, 4), 0);
  EXPECT_EQ(host_.sessionNames(), (std::vector<std::string>{"pane-one", "scratch"}));
  EXPECT_EQ(log(), std::vector<std::string>{base() + "[list-sessions] [-F] [#{session_name}] "});
  close(server);
}

// Goes through the outcomes of a refused creation in turn: attach without restart, with restart on
// a dead pane, with restart on a live pane, and refusals that do not mean this session exists.
TEST_F(StandInRequests, AttachToAnExistingSessionRespawnsOnlyADeadPaneOnRestart) {
  // The helper's refusal of a second session of that name is the sign that it exists.
  answer("new-session", "duplicate session: pane-0A1B2C3D-0000-4000-8000-00000000ABCD\n", 1);
  answer("display-message", "1\n0\n\nzsh\n/home\n");
  TerminalCommand command;
  command.arguments = {"/bin/zsh"};
  command.environment = {{"Z", "1"}};

  // The refused creation sourced the configuration first; later runs do not source it again.
  ASSERT_TRUE(host_.attach(pane_, command, std::nullopt, false).ok());
  std::vector<std::string> runs = log();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_NE(runs[0].find("[source-file] [" + tmp_.path() + "/private/vesk.conf] [;]"), std::string::npos);
  EXPECT_TRUE(host_.didConfigureServer());

  ASSERT_TRUE(host_.attach(pane_, command, std::nullopt, false).ok());
  runs = log();
  ASSERT_EQ(runs.size(), 2u);  // the refused creation only
  EXPECT_EQ(runs[0].find("[source-file] [" + tmp_.path() + "/private/vesk.conf]"), std::string::npos);

  ASSERT_TRUE(host_.attach(pane_, command, tmp_.path(), true).ok());
  runs = log();
  // The refused creation and its file, the question about the pane's state, then the respawn and
  // its file.
  ASSERT_EQ(runs.size(), 5u);
  EXPECT_NE(runs[2].find("[display-message] [-p] [-t] [" + s_ + ":0.0]"), std::string::npos);
  EXPECT_EQ(runs[4], "\"respawn-pane\" \"-k\" \"-t\" \"" + s_ + ":0.0\" \"-c\" \"" + tmp_.path() +
                         "\" \"-e\" \"Z=1\" \"/bin/zsh\"");

  answer("display-message", "0\n\n\nzsh\n/home\n");
  ASSERT_TRUE(host_.attach(pane_, command, std::nullopt, true).ok());
  // The creation, its file and the state question; no respawn follows.
  EXPECT_EQ(log().size(), 3u);  // a live pane is not respawned

  // Another session's name in the refusal, or another refusal, is a failure reported as such.
  for (const std::string& refusal : {std::string("duplicate session: pane-0A1B2C3D-0000-4000-8000-00000000ABCE\n"),
                                     std::string("duplicate session: pane-0A1B2C3D-0000-4000-8000-00000000ABCD\nmore\n"),
                                     std::string("create window failed: fork failed\n")}) {
    // The refusals differ from the accepted one by the last digit of the id, by an extra line, or
    // altogether. A comparison by prefix would let the second one pass.
    answer("new-session", refusal, 1);
    HostResult<std::vector<std::string>> r = host_.attach(pane_, command, std::nullopt, false);
    ASSERT_FALSE(r.ok()) << refusal;
    EXPECT_EQ(r.error.description(), "The session helper failed: " + refusal);
  }
}

// attach returns before it sets the flag, so the next attempt names the configuration again.
TEST_F(StandInRequests, AFailedCreationReportsTheOutputAndSourcesAgainNextTime) {
  answer("new-session", "no space left\n", 1);
  TerminalCommand command;
  command.arguments = {"/bin/sh"};
  HostResult<std::vector<std::string>> r = host_.attach(pane_, command, std::nullopt, false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error.description(), "The session helper failed: no space left\n");
  EXPECT_FALSE(host_.didConfigureServer());
  answer("new-session", "", 0);
  // Empties the log of the failed attempt, so that the first entry read below belongs to the next
  // one.
  log();
  ASSERT_TRUE(host_.attach(pane_, command, std::nullopt, false).ok());
  EXPECT_NE(log()[0].find("[source-file] [" + tmp_.path() + "/private/vesk.conf] [;]"), std::string::npos);
}

// Pins the exact words and the number of runs: selecting everything takes one run, typing a line
// takes four, and a copy with nothing selected ends after one.
TEST_F(StandInRequests, SelectAllTypeLineAndCopyWords) {
  host_.selectAll(pane_);
  std::string p = "[" + s_ + ":0.0]";
  std::string expected = base() + "[copy-mode] [-eH] [-t] " + p + " ";
  for (const char* step : {"clear-selection", "rectangle-off", "history-top", "start-of-line", "begin-selection",
                           "history-bottom", "end-of-line", "stop-selection"})
    expected += "[;] [send-keys] [-t] " + p + " [-X] [" + std::string(step) + "] ";
  EXPECT_EQ(log(), std::vector<std::string>{expected});

  // The text begins with "-", which the helper would read as an option without the "--" before it.
  EXPECT_TRUE(host_.typeLine(pane_, "-x y"));
  EXPECT_EQ(log(), (std::vector<std::string>{base() + "[send-keys] [-t] " + p + " [-X] [cancel] ",
                                             base() + "[send-keys] [-t] " + p + " [C-c] ",
                                             base() + "[send-keys] [-t] " + p + " [-l] [--] [-x y] ",
                                             base() + "[send-keys] [-t] " + p + " [Enter] "}));
  // The cancel that opens typeLine fails as well, but its result is ignored; the interrupt is the
  // first step whose failure counts. That makes two runs.
  answer("send-keys", "", 1);
  EXPECT_FALSE(host_.typeLine(pane_, "x"));
  EXPECT_EQ(log().size(), 2u);  // stops at the failed interrupt

  // No selection: the list of buffers is empty, nothing is deleted.
  answer("send-keys", "", 0);
  EXPECT_FALSE(host_.copySelection(pane_));
  std::vector<std::string> runs = log();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_NE(runs[0].find("[copy-selection-no-clear] [-C] [kavro-selection-"), std::string::npos);
  EXPECT_NE(runs[0].find("[list-buffers] [-f] [#{m:kavro-selection-"), std::string::npos);

  // The answer has to match to the last byte, so a "1" without its line feed does not count as a
  // selection.
  answer("display-message", "1");
  EXPECT_FALSE(host_.selectionPresent(pane_));
  answer("display-message", "1\n");
  EXPECT_TRUE(host_.selectionPresent(pane_));
  answer("display-message", "0\n");
  EXPECT_FALSE(host_.selectionPresent(pane_));
  answer("display-message", "0\n-zsh\n");
  EXPECT_EQ(host_.foregroundCommand(pane_), "-zsh");
  // A dead pane still names a command, which must not be reported as running.
  answer("display-message", "1\nzsh\n");
  EXPECT_FALSE(host_.foregroundCommand(pane_));
}

// Clears once with success and once with a refusal; the recorder holding a single line at the end
// shows that success logs nothing.
TEST_F(StandInRequests, AFailedHistoryClearIsLogged) {
  testing::LogRecorder recorder;
  platform::oslog::Sink* previous = platform::oslog::setSink(&recorder);
  EXPECT_TRUE(host_.clearHistory(pane_));
  answer("clear-history", "unknown flag -S", 1);
  EXPECT_FALSE(host_.clearHistory(pane_));
  // The recorder lives on this test's stack, so the former sink must be back before the test
  // returns. The checks above are EXPECT and not ASSERT, which would leave early and skip this
  // line.
  platform::oslog::setSink(previous);
  EXPECT_EQ(recorder.lines, std::vector<std::string>{"Could not clear terminal history. If Kavro was just updated, "
                                                     "quit and reopen it to load the new session helper."});
  EXPECT_EQ(log()[0], base() + "[clear-history] [-S] [-t] [" + s_ + ":0.0] ");
}

// An empty list returns before the listing. Two equal ids fall together in a set, which leaves one
// listing and one kill.
TEST_F(StandInRequests, KillOfNothingRunsNoHelperAndEqualIdsKillOnce) {
  host_.kill({});
  EXPECT_TRUE(log().empty());
  host_.kill({pane_, pane_});
  std::vector<std::string> runs = log();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0], base() + "[list-panes] [-a] [-F] [#{session_name}\t#{pane_dead}\t#{pane_pid}\t#{pid}] ");
  EXPECT_EQ(runs[1], base() + "[kill-session] [-t] [" + s_ + "] ");
}

TEST_F(StandInRequests, ListedSessionsEndInOneRunAndAFailedRunIsRepeatedOneSessionAtATime) {
  Uuid second = *Uuid::parse("0A1B2C3D-0000-4000-8000-00000000ABCE");
  std::string s2 = "=pane-0A1B2C3D-0000-4000-8000-00000000ABCE";
  // Both panes are marked dead, so they count as listed but kill never looks up 100 and 101, which
  // could be real processes on the machine running the test.
  std::string listing = "pane-" + pane_.text() + "\t1\t100\t50\npane-" + second.text() + "\t1\t101\t50\n";
  std::string listRun = base() + "[list-panes] [-a] [-F] [#{session_name}\t#{pane_dead}\t#{pane_pid}\t#{pid}] ";
  std::string oneRun = base() + "[kill-session] [-t] [" + s_ + "] [;] [kill-session] [-t] [" + s2 + "] ";
  std::string first = base() + "[kill-session] [-t] [" + s_ + "] ", other = base() + "[kill-session] [-t] [" + s2 + "] ";

  answer("list-panes", listing);
  // Given in reverse, yet the words come in the order of the ids, because kill goes through a
  // sorted set.
  host_.kill({second, pane_});
  EXPECT_EQ(log(), (std::vector<std::string>{listRun, oneRun}));

  // A session gone between the listing and the kill fails the list: each then runs alone.
  answer("kill-session", "can't find session", 1);
  host_.kill({second, pane_});
  EXPECT_EQ(log(), (std::vector<std::string>{listRun, oneRun, first, other}));

  // A session the listing did not show: one run per session, as without a listing.
  answer("list-panes", "pane-" + pane_.text() + "\t1\t100\t50\n");
  answer("kill-session", "");
  host_.kill({second, pane_});
  EXPECT_EQ(log(), (std::vector<std::string>{listRun, first, other}));
}

// The real helper on a private socket.
class RealHelper : public ::testing::Test {
 protected:
  RealHelper() : host_(VESK_BINARY, tmp_ / "private") {}
  // Ends the server with whatever sessions a test left, such as a "sleep 1000", even after a
  // failed assertion. It runs before the members are destroyed, while the socket's directory is
  // still there.
  ~RealHelper() override { (void)host_.run({"kill-server"}); }

  // Starts a program in a new session and returns its pane. PATH is set last and replaces any the
  // caller gave. The check is EXPECT because ASSERT cannot be used in a function that returns a
  // value.
  Uuid attach(const std::vector<std::string>& arguments, TerminalCommand::Environment environment = {},
              std::optional<std::string> directory = std::nullopt) {
    TerminalCommand command;
    command.arguments = arguments;
    command.environment = std::move(environment);
    command.environment["PATH"] = "/usr/bin:/bin";
    Uuid pane = Uuid::random();
    HostResult<std::vector<std::string>> r = host_.attach(pane, command, directory, false);
    EXPECT_TRUE(r.ok()) << r.error.description();
    return pane;
  }
  // An empty text stands for a failed run, so a caller waiting for some output just tries again.
  std::string capture(const Uuid& pane) {
    HostResult<TerminalSessionHost::RunResult> r = host_.run({"capture-pane", "-p", "-t", TerminalSessionHost::paneTarget(pane)});
    return r.ok() ? r.value->output : "";
  }

  TempDir tmp_;
  TerminalSessionHost host_;
};

// Sends a value full of characters that the command file, the helper's formats or a shell could
// interpret, and expects the same bytes back from inside the pane.
TEST_F(RealHelper, ThePaneGetsTheEnvironmentByteForByteAndItsDirectoryUnexpanded) {
  std::string odd = "q\"\\$x ~y\x01\x7f\xC3\xA9;{}#{pane_id}'\t$(id)";
  // Unescaped, the "#(...)" part would be run as a command by the server, and the pane would not
  // start in this directory.
  std::string dir = tmp_ / "a#(touch ran)b";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  // "../odd" lands in the temporary directory only if the shell really started in dir. exec then
  // makes sleep the pane's own process, which the wait for the foreground command relies on.
  Uuid pane = attach({"/bin/sh", "-c", "printf %s \"$ODD\" > ../odd; exec sleep 1000"}, {{"ODD", odd}}, dir);
  ASSERT_TRUE(eventually([&] { return readFile(tmp_ / "odd") == odd; })) << readFile(tmp_ / "odd");
  ASSERT_TRUE(eventually([&] {
    std::optional<State> s = host_.paneState(pane);
    return s && s->foregroundCommand == "sleep";
  }));
  std::optional<State> state = host_.paneState(pane);
  EXPECT_FALSE(state->exited);
  EXPECT_EQ(state->workingDirectory, dir);
  std::map<Uuid, State> polled = host_.poll();
  ASSERT_EQ(polled.count(pane), 1u);
  // poll and paneState use different formats and parsers, so this holds the two to the same
  // reading of one pane.
  EXPECT_EQ(polled[pane], *state);
  // No creation file is left behind in the private directory.
  GDir* private_ = g_dir_open((tmp_ / "private").c_str(), 0, nullptr);
  ASSERT_NE(private_, nullptr);
  while (const char* name = g_dir_read_name(private_)) EXPECT_EQ(std::string(name).find("create-"), std::string::npos) << name;
  g_dir_close(private_);
}

TEST_F(RealHelper, ADeadPaneIsPolledAndRespawnedOnRestart) {
  std::string marker = tmp_ / "again";
  TerminalCommand command;
  // Exits with 7 as long as the marker is missing and sleeps once it exists, so one command serves
  // for both the dead pane and the respawned one.
  command.arguments = {"/bin/sh", "-c", "[ -f " + marker + " ] && exec sleep 1000; exit 7"};
  Uuid pane = Uuid::random();
  ASSERT_TRUE(host_.attach(pane, command, std::nullopt, false).ok());
  ASSERT_TRUE(eventually([&] {
    std::map<Uuid, State> polled = host_.poll();
    return polled.count(pane) && polled[pane].exited;
  }));
  EXPECT_EQ(host_.poll()[pane].exitStatus, 7);
  EXPECT_FALSE(host_.poll()[pane].foregroundCommand);
  EXPECT_TRUE(host_.paneProcesses({pane}).empty());  // a dead pane has no processes to end
  writeFile(marker, "");
  ASSERT_TRUE(host_.attach(pane, command, std::nullopt, false).ok());
  EXPECT_TRUE(host_.paneState(pane)->exited);  // no respawn without restart
  ASSERT_TRUE(host_.attach(pane, command, std::nullopt, true).ok());
  EXPECT_TRUE(eventually([&] {
    std::optional<State> s = host_.paneState(pane);
    return s && !s->exited;
  }));
}

// The 60 numbers do not fit the 30 rows of the window, so the first ones move into history. The
// copy must contain them, and clearing must then bring the history size to zero.
TEST_F(RealHelper, TypeSelectCopyAndClear) {
  Uuid pane = attach({"/bin/sh"});
  // The quotes keep the typed line different from its result: the screen shows do''ne as typed,
  // and "done" at the start of a line only once the commands have run.
  ASSERT_TRUE(host_.typeLine(pane, "seq 1 60; echo do''ne"));
  ASSERT_TRUE(eventually([&] { return capture(pane).find("\ndone") != std::string::npos; }));

  EXPECT_FALSE(host_.selectionPresent(pane));
  EXPECT_FALSE(host_.copySelection(pane));
  host_.selectAll(pane);
  EXPECT_TRUE(host_.selectionPresent(pane));
  std::optional<std::string> copied = host_.copySelection(pane);
  ASSERT_TRUE(copied);
  EXPECT_NE(copied->find("\n1\n2\n3\n"), std::string::npos);
  EXPECT_NE(copied->find("\n60\ndone"), std::string::npos);
  // The buffer that carried the copy is gone.
  EXPECT_EQ(host_.run({"list-buffers", "-F", "#{buffer_name}"}).value->output, "");

  auto historySize = [&] {
    return host_.run({"display-message", "-p", "-t", TerminalSessionHost::paneTarget(pane), "#{history_size}"})
        .value->output;
  };
  EXPECT_NE(historySize(), "0\n");
  // Copy mode is still on from selectAll, and it is left before the history is cleared.
  host_.cancelCopyMode(pane);
  EXPECT_TRUE(host_.clearHistory(pane));
  EXPECT_EQ(historySize(), "0\n");
}

// Looks at /proc on its own instead of using the host's isLive. The state letter stands two
// characters after the last ")"; a zombie counts as ended. Start times are not compared, so a
// reused pid would look alive.
bool alive(int pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

TEST_F(RealHelper, KillEndsProgramsThatIgnoreHangupDescendantsIncluded) {
  std::string pids = tmp_ / "pids";
  // An ignored hangup is inherited, so neither the shell nor its background sleep ends when the
  // session does. The file gets the shell's pid and then the child's.
  Uuid stubborn = attach({"/bin/sh", "-c", "trap '' HUP; sleep 1000 & echo $$ $! > " + pids + "; wait"});
  Uuid other = attach({"/bin/sh", "-c", "exec sleep 1000"});
  Uuid plain = attach({"/bin/sh", "-c", "exec sleep 1000"});
  // The line feed at the end shows that both pids were written in full.
  ASSERT_TRUE(eventually([&] { return !readFile(pids).empty() && readFile(pids).back() == '\n'; }));
  int shell = 0, child = 0;
  std::istringstream(readFile(pids)) >> shell >> child;
  ASSERT_TRUE(alive(shell) && alive(child));
  std::vector<TerminalSessionHost::ProcessIdentity> found = host_.paneProcesses({stubborn});
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].pid, shell);  // every process before its descendants
  EXPECT_EQ(found[1].pid, child);

  // plain ends from the hangup alone, while stubborn's two processes outlast the grace period and
  // have to be killed.
  host_.kill({stubborn, plain});
  EXPECT_TRUE(eventually([&] { return !alive(shell) && !alive(child); }));
  EXPECT_EQ(host_.run({"has-session", "-t", TerminalSessionHost::sessionTarget(stubborn)}).value->status, 1);
  EXPECT_EQ(host_.run({"has-session", "-t", TerminalSessionHost::sessionTarget(plain)}).value->status, 1);
  EXPECT_EQ(host_.poll().count(other), 1u);  // the other session is untouched
}

TEST_F(RealHelper, SessionNamesListEverySessionAndThoseNamedEndWithTheirPrograms) {
  EXPECT_EQ(host_.sessionNames(), std::nullopt) << "no server, no answer";
  std::string pids = tmp_ / "pids";
  Uuid pane = attach({"/bin/sh", "-c", "trap '' HUP; echo $$ > " + pids + "; exec sleep 1000"});
  Uuid kept = attach({"/bin/sh", "-c", "exec sleep 1000"});
  // This name belongs to no pane, so it takes the path in killSessionsNamed that kills by exact
  // name without looking for processes.
  ASSERT_TRUE(host_.run({"new-session", "-d", "-s", "scratch pad", "sleep 1000"}).ok());
  ASSERT_TRUE(eventually([&] { return !readFile(pids).empty(); }));
  // exec keeps the pid, so this is the sleep that took the shell's place and, like it, ignores
  // hangups.
  int shell = std::atoi(readFile(pids).c_str());
  std::optional<std::vector<std::string>> names = host_.sessionNames();
  ASSERT_TRUE(names);
  // Both lists are sorted because the pane ids are random and the helper's order is not what is
  // being tested.
  std::sort(names->begin(), names->end());
  std::vector<std::string> expected = {TerminalSessionHost::sessionName(pane), TerminalSessionHost::sessionName(kept),
                                       "scratch pad"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(*names, expected);

  // "scratch" names no session of its own; the failure of that kill is ignored and must not keep
  // the pane's session from ending.
  host_.killSessionsNamed({TerminalSessionHost::sessionName(pane), "scratch pad", "scratch"});
  EXPECT_TRUE(eventually([&] { return !alive(shell); })) << "a program ignoring hangups ends too";
  EXPECT_EQ(host_.sessionNames(), std::vector<std::string>{TerminalSessionHost::sessionName(kept)});
}

// paneOfSession builds the name again from the id it parsed and compares, so a lower-case spelling
// is refused even though it may stand for the same id.
TEST(SessionNames, OnlyTheNameAPaneIsGivenMapsBack) {
  Uuid pane = Uuid::random();
  std::string name = TerminalSessionHost::sessionName(pane);
  EXPECT_EQ(TerminalSessionHost::paneOfSession(name), pane);
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const std::string& other : {lower, "pane-" + pane.text() + "x", "x" + name, pane.text(), std::string("pane-"),
                                   std::string("pane-not-an-id"), std::string()})
    EXPECT_EQ(TerminalSessionHost::paneOfSession(other), std::nullopt) << other;
}

TEST(ProcessIdentity, OnlyTheSameLiveProcessIsLive) {
  pid_t child = fork();
  // The child only waits to be killed; _exit would leave without running the exit handlers copied
  // from the test program.
  if (child == 0) {
    pause();
    _exit(0);
  }
  ASSERT_GT(child, 0);
  std::optional<TerminalSessionHost::ProcessIdentity> identity;
  ASSERT_TRUE(eventually([&] { return (identity = TerminalSessionHost::processIdentity(child)).has_value(); }));
  EXPECT_EQ(identity->parentPID, getpid());
  EXPECT_TRUE(TerminalSessionHost::isLive(*identity));
  // The same pid with another start time: a reused pid.
  TerminalSessionHost::ProcessIdentity reused = *identity;
  // The whole seconds stay equal, so this also shows that the microseconds take part in the
  // comparison.
  reused.startedMicroseconds += 10'000;
  EXPECT_FALSE(TerminalSessionHost::isLive(reused));
  kill(child, SIGKILL);
  // A zombie is no longer live, though its pid still answers.
  EXPECT_TRUE(eventually([&] { return !TerminalSessionHost::isLive(*identity); }));
  // Until waitpid collects it, the dead child keeps its entry in /proc. processIdentity does not
  // look at the state, while isLive refuses a zombie.
  EXPECT_TRUE(TerminalSessionHost::processIdentity(child));
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(TerminalSessionHost::isLive(*identity));
}

TEST_F(RealHelper, PollWithoutAServerIsEmptyAndIdentitiesRefuseOthers) {
  EXPECT_TRUE(host_.poll().empty());
  // Process 1 and the calling process are refused by number, before anything is read about them,
  // so kill can never pick either as a target.
  EXPECT_FALSE(TerminalSessionHost::processIdentity(1));
  EXPECT_FALSE(TerminalSessionHost::processIdentity(getpid()));
  std::optional<TerminalSessionHost::ProcessIdentity> parent = TerminalSessionHost::processIdentity(getppid());
  // Under process 1, or in a container where the parent's pid reads as 0, there is no identity to
  // expect.
  if (getppid() > 1) {
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->pid, getppid());
  }
}

}  // namespace
}  // namespace kavro
