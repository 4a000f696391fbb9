// Paste buffers, the buffer commands, send-keys and pipe-pane end to end: the built kavro-vesk
// on a private socket, with exact output, errors and exit status, and panes running real
// programs whose output a pipe writes to a file.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/vesk_test_util.h"

namespace {

using vesk_test::readFile;
using vesk_test::Result;
using vesk_test::waitFile;
using vesk_test::writeFile;

class VeskBuffers : public vesk_test::ServerTest {
 protected:
  // Buffers live in the server: it stays without sessions.
  VeskBuffers() : ServerTest("/tmp/vesk-buf-", "set -s exit-empty off\n") {}

  // A session whose pane shows every byte it is sent (cat -v on a raw terminal), with the pane's
  // output piped to a file.
  std::string echoPane() {
    std::string out = dir_.path() + "/pane.out";
    std::string ready = dir_.path() + "/ready";
    EXPECT_EQ(run({"new-session", "-d", "-s", "p", "-x", "80", "-y", "24",
                   "stty raw -echo; touch " + ready + "; exec cat -v"})
                  .status,
              0);
    waitFile(ready, [&](const std::string &) { return access(ready.c_str(), F_OK) == 0; });
    EXPECT_EQ(run({"pipe-pane", "-t", "p", "-O", "cat >> " + out}).status, 0);
    return out;
  }
};

TEST_F(VeskBuffers, NamesListsAndErrors) {
  std::string big(300, 'x');
  steps({
      {{"start-server"}, 0, "", ""},
      {{"delete-buffer"}, 1, "", "no buffer\n"},
      {{"set-buffer", "first"}, 0, "", ""},
      {{"set-buffer", "-b", "buffer1", "named"}, 0, "", ""},
      // The next automatic name skips one that is taken.
      {{"set-buffer", "second"}, 0, "", ""},
      {{"set-buffer", ""}, 0, "", ""},
      {{"list-buffers"}, 0,
       "buffer2: 6 bytes: \"second\"\nbuffer1: 5 bytes: \"named\"\nbuffer0: 5 bytes: \"first\"\n",
       ""},
      {{"set-buffer", "-a", "-b", "buffer0", "+more"}, 0, "", ""},
      {{"set-buffer", "-a", "new"}, 0, "", ""},
      {{"list-buffers", "-F", "#{buffer_name}=#{buffer_full}", "-O", "name"}, 0,
       "buffer0=first+more\nbuffer1=named\nbuffer2=second\nbuffer3=new\n", ""},
      {{"list-buffers", "-F", "#{buffer_name}", "-O", "size", "-r"}, 0,
       "buffer0\nbuffer2\nbuffer1\nbuffer3\n", ""},
      {{"list-buffers", "-O", "bogus"}, 1, "", "invalid sort order\n"},
      {{"set-buffer", "-b", "big", big}, 0, "", ""},
      {{"list-buffers", "-f", "#{==:#{buffer_name},big}"}, 0,
       "big: 300 bytes: \"" + std::string(200, 'x') + "...\"\n", ""},
      {{"set-buffer", "-n", "renamed"}, 0, "", ""},
      {{"set-buffer", "-b", "nosuch", "-n", "x"}, 1, "", "unknown buffer: nosuch\n"},
      {{"set-buffer", "-b", "big", "-n", ""}, 1, "", "new name is empty\n"},
      {{"set-buffer", "-b", ""}, 1, "", "no data specified\n"},
      {{"set-buffer", "-b", "", "x"}, 1, "", "empty buffer name\n"},
      {{"set-buffer", "-b", "bad\xff", "x"}, 1, "", "invalid buffer name: bad\xff\n"},
      {{"delete-buffer", "-b", "nosuch"}, 1, "", "unknown buffer: nosuch\n"},
      {{"show-buffer", "-b", "nosuch"}, 1, "", "no buffer nosuch\n"},
      {{"save-buffer", "-b", "nosuch", "-"}, 1, "", "no buffer nosuch\n"},
      {{"show-buffer", "-b", "renamed"}, 0, "new", ""},
      {{"list-buffers", "-F", "#{buffer_name}", "-O", "name"}, 0,
       "big\nbuffer0\nbuffer1\nbuffer2\nrenamed\n", ""},
      // Setting with -b names a buffer: buffer0 is no longer automatic, so after the renamed one
      // only buffer2 is.
      {{"delete-buffer", "-b", "renamed", ";", "delete-buffer"}, 0, "", ""},
      // Only named buffers are left: there is no top buffer.
      {{"show-buffer"}, 1, "", "no buffers\n"},
      {{"delete-buffer"}, 1, "", "no buffer\n"},
      {{"set-option", "-s", "buffer-limit", "2", ";", "set-buffer", "a", ";", "set-buffer", "b",
        ";", "set-buffer", "c", ";", "list-buffers", "-F", "#{buffer_name}"},
       0, "buffer6\nbuffer5\nbig\nbuffer0\nbuffer1\n", ""},
  });
}

// The application's copy: a buffer found by its prefix, saved byte for byte to standard output,
// then deleted.
TEST_F(VeskBuffers, SaveAndLoadKeepEveryByte) {
  const char raw[] = "line\r\n\0\x01\xff\x1b[31m tail";
  std::string bytes(raw, sizeof raw - 1);
  std::string in = dir_.path() + "/in";
  writeFile(in, bytes);
  steps({
      {{"start-server", ";", "load-buffer", "-b", "kavro-copy-7", in}, 0, "", ""},
      {{"load-buffer", "-b", "other", in}, 0, "", ""},
      {{"list-buffers", "-f", "#{m:kavro-copy-*,#{buffer_name}}", "-F", "#{buffer_name}"}, 0,
       "kavro-copy-7\n", ""},
      {{"save-buffer", "-b", "kavro-copy-7", "-", ";", "delete-buffer", "-b", "kavro-copy-7"}, 0,
       bytes, ""},
      {{"list-buffers", "-F", "#{buffer_name}"}, 0, "other\n", ""},
      {{"load-buffer", "/nonexistent/x"}, 1, "", "No such file or directory: /nonexistent/x\n"},
      // An endless file stops at the size cap instead of filling the server.
      {{"load-buffer", "/dev/zero"}, 1, "", "File too large: /dev/zero\n"},
      {{"save-buffer", "-b", "other", "/nonexistent/x"}, 1, "",
       "No such file or directory: /nonexistent/x\n"},
  });
  // A new file is private; -a appends.
  std::string out = dir_.path() + "/saved";
  steps({
      {{"save-buffer", "-b", "other", out}, 0, "", ""},
      {{"save-buffer", "-a", "-b", "other", out}, 0, "", ""},
  });
  EXPECT_EQ(readFile(out), bytes + bytes);
  struct stat sb;
  ASSERT_EQ(stat(out.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
}

TEST_F(VeskBuffers, KeysAndPastesReachThePane) {
  std::string out = echoPane();
  steps({
      {{"send-keys", "-t", "p", "-l", "--", "-lit", ";", "send-keys", "-t", "p", "-H", "1b", "100",
        "zz", "41", ";", "send-keys", "-t", "p", "-N", "2", "C-c", "Enter", "nokey"},
       0, "", ""},
  });
  // C-c is ^C, Enter a carriage return; -H 100 and zz send nothing.
  std::string want = "-lit^[A^C^Mnokey^C^Mnokey";
  EXPECT_EQ(waitFile(out, [&](const std::string &t) { return t.size() >= want.size(); }), want);

  steps({
      {{"set-buffer", "-b", "two", "a\nb\033"}, 0, "", ""},
      {{"paste-buffer", "-t", "p", "-b", "two"}, 0, "", ""},
      {{"paste-buffer", "-t", "p", "-b", "two", "-r", "-S"}, 0, "", ""},
      {{"paste-buffer", "-t", "p", "-b", "two", "-s", "|", "-p", "-d"}, 0, "", ""},
      {{"paste-buffer", "-t", "p", "-b", "two"}, 1, "", "no buffer two\n"},
  });
  // Control characters are shown, not sent, unless -S; no brackets without the pane asking.
  want += "a^Mb^[a\nb^[a|b^[";
  EXPECT_EQ(waitFile(out, [&](const std::string &t) { return t.size() >= want.size(); }), want);

  steps({
      {{"send-keys", "-t", "p", "-N", "0", "x"}, 1, "", "repeat count too small\n"},
      {{"send-keys", "-t", "p", "-N", "4294967296", "x"}, 1, "", "repeat count too large\n"},
      // A count that would flood the pane is refused before anything is sent.
      {{"send-keys", "-t", "p", "-N", "4294967295", "x"}, 1, "", "repeat count too large\n"},
      {{"send-keys", "-t", "p", "-X", "cancel"}, 1, "", "not in a mode\n"},
      {{"send-keys", "-t", "p", "-N", "5", "-X", "scroll-up"}, 1, "", "not in a mode\n"},
      {{"send-keys", "-t", "p", "-X", "copy-selection-no-clear", "-C", "kavro-copy-", ";",
        "list-buffers", "-f", "#{m:kavro-copy-*,#{buffer_name}}", "-F", "#{buffer_name}"},
       1, "", "not in a mode\n"},
      {{"send-keys", "-t", "p", "-M"}, 1, "", "no mouse target\n"},
      {{"send-keys", "-t", "p", "-R", "-N", "3", "y"}, 0, "", ""},
  });
  want += "yyy";
  EXPECT_EQ(waitFile(out, [&](const std::string &t) { return t.size() >= want.size(); }), want);
}

TEST_F(VeskBuffers, PipePaneDirectionsAndToggling) {
  std::string out = echoPane();
  std::string second = dir_.path() + "/second.out";
  steps({
      // -o with a pipe open only closes it.
      {{"pipe-pane", "-t", "p", "-o", "cat >> " + second}, 0, "", ""},
      {{"send-keys", "-t", "p", "-l", "after"}, 0, "", ""},
      // -I: the command's output goes into the pane (and so through cat -v back out).
      {{"pipe-pane", "-t", "p", "-I", "-O", "printf 'from-cmd'; cat >> " + second}, 0, "", ""},
  });
  std::string seen = waitFile(second, [](const std::string &t) { return !t.empty(); });
  EXPECT_EQ(seen.rfind("from-cmd", 0), 0u) << seen;
  EXPECT_EQ(readFile(out), "") << "the first pipe was closed before anything was sent";
  steps({
      {{"pipe-pane", "-t", "p"}, 0, "", ""},
      {{"set-option", "-g", "remain-on-exit", "on", ";", "new-session", "-d", "-s", "dead", "true"},
       0, "", ""},
  });
  ASSERT_EQ(runUntil({"list-panes", "-t", "dead", "-F", "#{pane_dead}"}, "1\n"), "1\n");
  steps({
      {{"pipe-pane", "-t", "dead", "cat"}, 1, "", "target pane has exited\n"},
      {{"set-buffer", "x", ";", "paste-buffer", "-t", "dead"}, 1, "", "target pane has exited\n"},
  });
}

// The piped command leads a process group of its own, reads the pane's output on a socket with
// -O, and its errors go to /dev/null.
TEST_F(VeskBuffers, PipePaneCommandHasItsOwnGroupAndNoErrorOutput) {
  echoPane();
  std::string out = dir_.path() + "/group.out";
  steps({{{"pipe-pane", "-t", "p",
           "echo $$ $(cut -d' ' -f5 /proc/$$/stat) $(readlink /proc/$$/fd/0)"
           " $(readlink /proc/$$/fd/2) > " + out + ".part; mv " + out + ".part " + out +
               "; cat >/dev/null"},
          0, "", ""}});
  std::istringstream fields(waitFile(out, [](const std::string &t) { return !t.empty(); }));
  std::string pid, group, input, errors;
  fields >> pid >> group >> input >> errors;
  EXPECT_FALSE(pid.empty());
  EXPECT_EQ(group, pid);
  EXPECT_EQ(input.rfind("socket:", 0), 0u) << input;
  EXPECT_EQ(errors, "/dev/null");
}

// A title a program set lands in the pipe's command as data, never as shell code.
TEST_F(VeskBuffers, PipePaneQuotesWhatProgramsSet) {
  std::string marker = dir_.path() + "/ran";
  std::string title = "x';touch " + marker + ";'$(touch " + marker + ")";
  std::string out = dir_.path() + "/title.out";
  std::string ready = dir_.path() + "/ready";
  std::string file = dir_.path() + "/title";
  writeFile(file, title);
  ASSERT_EQ(run({"new-session", "-d", "-s", "t",
                 "printf '\\033]2;%s\\007' \"$(cat " + file + ")\"; touch " + ready +
                     "; exec sleep 60"})
                .status,
            0);
  waitFile(ready, [&](const std::string &) { return access(ready.c_str(), F_OK) == 0; });
  ASSERT_EQ(runUntil({"list-panes", "-t", "t", "-F", "#{pane_title}"}, title + "\n"), title + "\n");
  steps({{{"pipe-pane", "-t", "t", "echo #{pane_title} \"#{pane_title}\" > " + out}, 0, "", ""}});
  std::string text = waitFile(out, [](const std::string &t) { return !t.empty(); });
  EXPECT_EQ(text, title + " " + title + "\n");
  EXPECT_NE(access(marker.c_str(), F_OK), 0) << "the title ran as a command";
}

}  // namespace

namespace {

// A program that sets the clipboard (with set-clipboard on) leaves a paste buffer.
TEST_F(VeskBuffers, ClipboardSequenceStoresABuffer) {
  ASSERT_EQ(run({"set-option", "-s", "set-clipboard", "on", ";", "new-session", "-d", "-s", "c",
                 "printf '\\033]52;c;aGVsbG8=\\007'; exec sleep 60"})
                .status,
            0);
  EXPECT_EQ(runUntil({"list-buffers", "-F", "#{buffer_name}=#{buffer_full}"}, "buffer0=hello\n"), "buffer0=hello\n");
}

// Text that a program chooses (buffer data through the clipboard escape and set-buffer, a pane
// title through the title escape) is shown escaped only in the choosers; the same variables
// print it as it is everywhere else.
TEST_F(VeskBuffers, ProgramTextPrintsRawOutsideTheChoosers) {
  static const char *const hostile[] = {"#[fg=red]x", "#[list=on]", "##", "#{session_name}", "#"};
  ASSERT_EQ(run({"set-option", "-s", "set-clipboard", "on", ";", "new-session", "-d", "-s", "c",
                 // "#[fg=red]x" as the clipboard's data and as the title, "#" written as \043.
                 "printf '\\033]52;c;I1tmZz1yZWRdeA==\\007\\033]2;\\043[fg=red]x\\007'; "
                 "exec sleep 60"})
                .status,
            0);
  EXPECT_EQ(runUntil({"list-buffers", "-F", "#{buffer_name}=#{buffer_sample}", ";", "display-message", "-p", "-t", "c",
                      "#{pane_title}"},
                     "buffer0=#[fg=red]x\n#[fg=red]x\n"),
            "buffer0=#[fg=red]x\n#[fg=red]x\n");

  for (size_t i = 0; i < sizeof hostile / sizeof hostile[0]; i++) {
    std::string name = "h" + std::to_string(i);
    SCOPED_TRACE(hostile[i]);
    ASSERT_EQ(run({"set-buffer", "-b", name, hostile[i]}).status, 0);
    const Result r = run({"list-buffers", "-f", "#{==:#{buffer_name}," + name + "}", "-F",
                         "#{buffer_sample}|#{buffer_full}"});
    EXPECT_EQ(r.out, std::string(hostile[i]) + "|" + hostile[i] + "\n");
  }
}

}  // namespace

namespace {

// The jobs a command started are listed newest first, numbered from 0. Each job is started by an
// expansion of its own: an expansion has 100 ms in all, and starting the first job of a sanitized
// server on a loaded machine can take that long, which left the second command expanded empty.
TEST_F(VeskBuffers, JobSummaryListsRunningJobs) {
  ASSERT_EQ(run({"start-server"}).status, 0);
  Result r = run({"display-message", "-p", "#(sleep 30)", ";", "display-message", "-p",
                  "#(echo x)", ";", "show-messages", "-J"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::regex want("\n\nJob 0: echo x \\[fd=[0-9]+, pid=[0-9]+, status=0\\]\n"
                  "Job 1: sleep 30 \\[fd=[0-9]+, pid=[0-9]+, status=0\\]\n");
  EXPECT_TRUE(std::regex_match(r.out, want)) << r.out;
}

}  // namespace
