// vesk_soak: random use of the helper as a person at a terminal would, checking after every step
// that the server still answers and, in a sanitised build, that no sanitizer report was written.
//
//   vesk_soak [--seed N] [--seconds S] [--verbose] [--log]
//   vesk_soak --hostile N [--seconds S]
//
// --verbose prints each action as it is taken; --log has the server write its debug log into the
// current directory (to see why a server ended without a sanitizer report, by fatal()).
// --hostile runs the hostile pane program the soak starts in panes (vesk_soak_hostile.h).
//
// A client attached on a real pty gets seeded random actions: every key of the default prefix
// table, keys typed into whatever that opened (choosers, prompts, menus), the mouse (on from the
// start for odd seeds, else once a random set-option turns it on), random commands from
// the server's own command table with random flags and targets, resizes of the client's terminal
// between 20x5 and 250x70, and a second client attached and detached. After every action a
// control client attached to the run asks the server for an answer (a new client asks too, now
// and then). A failing run prints its seed and the actions up to the failure; the same seed
// replays the same actions.
//
// Beside that, hostile programs write random and random-valid escape sequences into panes whose
// sizes change under them; the clients are stopped, continued, killed and attached again (often
// on the terminal number a killed one had); connections are opened and left idle, some after half
// a message, and now and then ten thousand are opened and closed in a loop. After every action a
// client must get its answer within kAnswerBound; the closing line gives the slowest answer.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/vesk_soak_hostile.h"
#include "tests/vesk_test_util.h"

namespace {

using vesk_test::Child;
using vesk_test::TempDir;

// The keys of the default prefix table, as a terminal sends them.
const std::vector<std::pair<const char *, std::string>> kPrefixKeys = {
    {"C-b", "\002"},        {"C-o", "\017"},        {"C-z", "\032"},        {"Space", " "},
    {"!", "!"},             {"\"", "\""},           {"#", "#"},             {"$", "$"},
    {"%", "%"},             {"&", "&"},             {"'", "'"},             {"*", "*"},
    {"@", "@"},             {"(", "("},             {")", ")"},             {",", ","},
    {"-", "-"},             {".", "."},             {"/", "/"},             {"0", "0"},
    {"1", "1"},             {"2", "2"},             {"3", "3"},             {"4", "4"},
    {"5", "5"},             {"6", "6"},             {"7", "7"},             {"8", "8"},
    {"9", "9"},             {":", ":"},             {";", ";"},             {"=", "="},
    {"?", "?"},             {"D", "D"},             {"E", "E"},             {"L", "L"},
    {"M", "M"},             {"T", "T"},             {"[", "["},             {"]", "]"},
    {"c", "c"},             {"d", "d"},             {"f", "f"},             {"i", "i"},
    {"l", "l"},             {"m", "m"},             {"n", "n"},             {"o", "o"},
    {"C", "C"},             {"p", "p"},             {"q", "q"},             {"r", "r"},
    {"s", "s"},             {"t", "t"},             {"w", "w"},             {"x", "x"},
    {"z", "z"},             {"{", "{"},             {"}", "}"},             {"~", "~"},
    {"g", "g"},             {"<", "<"},             {">", ">"},             {"PPage", "\033[5~"},
    {"Tab", "\t"},          {"BTab", "\033[Z"},     {"Up", "\033[A"},       {"Down", "\033[B"},
    {"Right", "\033[C"},    {"Left", "\033[D"},     {"M-1", "\0331"},       {"M-2", "\0332"},
    {"M-3", "\0333"},       {"M-4", "\0334"},       {"M-5", "\0335"},       {"M-6", "\0336"},
    {"M-7", "\0337"},       {"M-n", "\033n"},       {"M-o", "\033o"},       {"M-p", "\033p"},
    {"S-Up", "\033[1;2A"},  {"S-Down", "\033[1;2B"}, {"S-Left", "\033[1;2D"},
    {"S-Right", "\033[1;2C"}, {"DC", "\033[3~"},    {"M-Up", "\033[1;3A"},  {"M-Down", "\033[1;3B"},
    {"M-Left", "\033[1;3D"}, {"M-Right", "\033[1;3C"}, {"C-Up", "\033[1;5A"},
    {"C-Down", "\033[1;5B"}, {"C-Left", "\033[1;5D"}, {"C-Right", "\033[1;5C"},
};

// Keys typed into what the prefix keys open: choosers, prompts, menus, copy mode, the panes.
const std::vector<std::pair<const char *, std::string>> kPlainKeys = {
    {"q", "q"},       {"Enter", "\r"},     {"Escape", "\033"}, {"j", "j"},   {"k", "k"},
    {"Up", "\033[A"}, {"Down", "\033[B"},  {"Left", "\033[D"}, {"Right", "\033[C"},
    {"y", "y"},       {"n", "n"},          {"x", "x"},         {"X", "X"},   {"t", "t"},
    {"T", "T"},       {"C-t", "\024"},     {"Tab", "\t"},      {"C-c", "\003"}, {"/", "/"},
    {"H", "H"},       {"v", "v"},          {"0", "0"},         {"1", "1"},   {"a", "a"},
    {"z", "z"},       {"PPage", "\033[5~"}, {"NPage", "\033[6~"}, {"Home", "\033[H"},
    {"End", "\033[F"}, {"C-s", "\023"},    {"C-r", "\022"},    {"Space", " "}, {"<", "<"},
    {">", ">"},       {"O", "O"},          {"r", "r"},         {"f", "f"},   {"e", "e"},
    {"BSpace", "\177"},
};

// Commands the soak does not run: they end the server, change who may use it, wait for a signal
// that never comes, or lock the client's terminal.
const std::vector<std::string> kSkipped = {"kill-server", "server-access", "lock-server",
                                           "lock-session", "lock-client", "wait-for",
                                           "suspend-client"};

struct Usage {
  std::string name;
  std::string bools;                                        // flags without a value
  std::vector<std::pair<char, std::string>> valued;         // flags with a value, and its kind
  std::vector<std::string> positional;                      // positional arguments by kind
};

// Parses a line of list-commands: "name (alias) [-abc] [-F format] [target] [command ...]".
Usage parseUsage(const std::string &line) {
  Usage u;
  std::istringstream in(line);
  in >> u.name;
  std::string rest;
  std::getline(in, rest);
  size_t i = 0;
  while (i < rest.size()) {
    if (rest[i] == ' ') {
      i++;
      continue;
    }
    if (rest[i] == '(') {
      i = rest.find(')', i);
      i = i == std::string::npos ? rest.size() : i + 1;
      continue;
    }
    std::string token;
    if (rest[i] == '[') {
      int depth = 0;
      size_t j = i;
      for (; j < rest.size(); j++) {
        if (rest[j] == '[')
          depth++;
        else if (rest[j] == ']' && --depth == 0)
          break;
      }
      token = rest.substr(i + 1, j - i - 1);
      i = j + 1;
    } else {
      size_t j = rest.find(' ', i);
      if (j == std::string::npos)
        j = rest.size();
      token = rest.substr(i, j - i);
      i = j;
    }
    if (token.size() > 1 && token[0] == '-') {
      size_t space = token.find(' ');
      if (space == std::string::npos)
        u.bools += token.substr(1);
      else
        u.valued.push_back({token[1], token.substr(space + 1)});
    } else {
      size_t space = token.find(' ');
      u.positional.push_back(space == std::string::npos ? token : token.substr(0, space));
    }
  }
  return u;
}

// The longest a client may wait for the server's answer. Under the sanitizers, with several runs
// side by side on a loaded machine, a second's answer can take a few; this bound is far past
// that, and the closing line says what the slowest answer took.
constexpr long kAnswerBound = 10000;

class Soak {
 public:
  Soak(unsigned long seed, int seconds, bool verbose, bool log)
      : seed_(seed), seconds_(seconds), verbose_(verbose), log_(log), rng_(seed),
        dir_("/tmp/vesk_soak") {}

  int run();

 private:
  struct Client {
    pid_t pid = -1;
    int master = -1;
    bool stopped = false;
  };

  std::string describe() const {
    std::ostringstream out;
    out << "vesk_soak: seed " << seed_ << "; replay with: vesk_soak --seed " << seed_
        << " --seconds " << seconds_ << "\nactions:\n";
    for (size_t i = 0; i < actions_.size(); i++)
      out << "  " << i + 1 << ": " << actions_[i] << "\n";
    return out.str();
  }
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  template <typename T>
  const T &oneOf(const std::vector<T> &v) {
    return v[pick(v.size())];
  }

  Client attach(const std::vector<std::string> &words, int cols, int rows);
  void startControl();
  void stopControl(bool reaped = false);
  void drainControl(int ms);
  bool ping(std::string *why);
  void drainAll(int ms);
  void drain(Client &c, int ms);
  void resize(Client &c, int cols, int rows);
  void type(Client &c, const std::string &bytes);
  vesk_test::Result command(const std::vector<std::string> &words, int timeout_ms = 15000);
  std::string report();
  std::string serverEnd(int ms);
  std::string failure(std::string why);
  bool check(std::string *why, bool ask);
  void refreshTargets();
  std::string value(const std::string &kind, char flag);
  std::vector<std::string> randomCommand();
  void step();
  std::string hostileStep();
  std::string stopOrKillStep();
  std::string idleStep();
  void killClient(Client &c);

  unsigned long seed_;
  int seconds_;
  bool verbose_, log_;
  std::mt19937_64 rng_;
  TempDir dir_;
  std::string sock_, conf_;
  std::vector<std::string> env_, command_env_;
  std::vector<Usage> table_;
  std::vector<std::string> actions_;
  Client main_, second_;
  // The control client that is asked after every action, and what it wrote since.
  Child control_;
  int control_in_ = -1;
  std::string control_out_;
  // The answer the control client was last asked for, and whether it came.
  std::string control_want_;
  bool control_answered_ = false;
  unsigned long pings_ = 0;
  // How long the control client's answers took: the slowest (and the action before it), and how
  // many took longer than a second. One past kAnswerBound fails the run.
  long slowest_ms_ = 0;
  size_t slowest_after_ = 0;
  unsigned long slow_answers_ = 0;
  // Connections opened and left idle, and the hostile programs started so far.
  std::vector<int> idle_;
  unsigned long hostiles_ = 0;
  std::string self_;
  std::string client_name_;
  std::vector<std::string> panes_, windows_, sessions_;
  int cols_ = 80, rows_ = 24;
  pid_t server_pid_ = -1;
  // The server's wait status once this program has reaped it, else -1.
  int server_status_ = -1;
};

Soak::Client Soak::attach(const std::vector<std::string> &words, int cols, int rows) {
  Client c;
  struct winsize ws = {};
  ws.ws_col = (unsigned short)cols;
  ws.ws_row = (unsigned short)rows;
  std::vector<std::string> args = {"kavro-vesk", "-S", sock_, "-f", conf_};
  args.insert(args.end(), words.begin(), words.end());
  std::vector<std::string> env = env_;
  env.push_back("TERM=xterm-256color");
  c.pid = forkpty(&c.master, nullptr, nullptr, &ws);
  if (c.pid == 0) {
    std::vector<char *> argv = vesk_test::execArray(args), envp = vesk_test::execArray(env);
    execve(VESK_BINARY, argv.data(), envp.data());
    _exit(127);
  }
  if (c.master >= 0)
    fcntl(c.master, F_SETFD, FD_CLOEXEC);
  return c;
}

void Soak::drain(Client &c, int ms) {
  if (c.master < 0)
    return;
  struct pollfd pfd = {c.master, POLLIN, 0};
  while (poll(&pfd, 1, ms) > 0) {
    char buf[65536];
    ssize_t n = read(c.master, buf, sizeof buf);
    if (n <= 0)
      break;
    ms = 0;
  }
  int status;
  if (c.pid > 0 && waitpid(c.pid, &status, WNOHANG) == c.pid) {
    close(c.master);
    c.master = -1;
    c.pid = -1;
  }
}

void Soak::drainAll(int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    drain(main_, 10);
    drain(second_, 0);
    drainControl(0);
  } while (std::chrono::steady_clock::now() < until);
}

// A control client on pipes, attached to the session the run keeps (made again when a random
// command killed it). It answers in the server's own queue at a fraction of the cost of starting
// a client, so the server can be asked after every action. It takes no pane output: behind a
// hostile program's flood its own answers would wait their turn, which is no fault.
void Soak::startControl() {
  std::vector<std::string> args = {"kavro-vesk", "-S", sock_, "-f", conf_, "-C",
                                   "new-session", "-A", "-s", "keep", "-f", "no-output"};
  control_ = vesk_test::spawnHelper(args, command_env_, &control_in_);
  control_out_.clear();
}

// Ends the control client; `reaped` when it has ended and been waited for already.
void Soak::stopControl(bool reaped) {
  if (control_.pid < 0)
    return;
  close(control_in_);
  close(control_.out);
  close(control_.err);
  if (!reaped) {
    kill(control_.pid, SIGKILL);
    int status;
    waitpid(control_.pid, &status, 0);
  }
  control_ = Child();
  control_in_ = -1;
}

// Keeps what the control client writes (only the tail matters: an answer is looked for there).
void Soak::drainControl(int ms) {
  if (control_.pid < 0)
    return;
  struct pollfd fds[2] = {{control_.out, POLLIN, 0}, {control_.err, POLLIN, 0}};
  while (poll(fds, 2, ms) > 0) {
    bool read_any = false;
    for (auto &f : fds) {
      if (f.revents == 0)
        continue;
      char buf[65536];
      ssize_t n = read(f.fd, buf, sizeof buf);
      if (n > 0) {
        control_out_.append(buf, (size_t)n);
        read_any = true;
      }
    }
    if (!read_any)
      break;
    ms = 0;
  }
  // Only the tail is kept: a pane's output can arrive faster than anything reads it. An answer
  // asked for is looked for first, so that output behind it cannot push it out.
  if (control_out_.size() > (1u << 20)) {
    if (!control_want_.empty() && control_out_.find(control_want_) != std::string::npos)
      control_answered_ = true;
    control_out_.erase(0, control_out_.size() - 4096);
  }
}

// Asks the server through the control client; one that went (detached, or its session killed by
// a random command) is started again once.
bool Soak::ping(std::string *why) {
  for (int attempt = 0; attempt < 2; attempt++) {
    if (control_.pid < 0)
      startControl();
    std::string word = "soak-ping-" + std::to_string(++pings_);
    std::string line = "display-message -p " + word + "\n";
    std::string want = "\n" + word + "\n%end ";
    control_want_ = want;
    control_answered_ = false;
    auto asked = std::chrono::steady_clock::now();
    // A client that went while asked no longer reads: the write fails.
    bool ended = write(control_in_, line.data(), line.size()) != (ssize_t)line.size();
    bool reaped = false;
    auto deadline = asked + std::chrono::seconds(20);
    while (!ended && std::chrono::steady_clock::now() < deadline) {
      drainControl(20);
      drain(main_, 0);
      drain(second_, 0);
      if (control_answered_ || control_out_.find(want) != std::string::npos) {
        control_out_.clear();
        control_want_.clear();
        long ms = (long)std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - asked)
                      .count();
        if (ms > 1000)
          slow_answers_++;
        if (ms > slowest_ms_) {
          slowest_ms_ = ms;
          slowest_after_ = actions_.size();
        }
        if (ms > kAnswerBound) {
          *why = "the server took " + std::to_string(ms) + " ms to answer the control client";
          return false;
        }
        return true;
      }
      int status;
      if (waitpid(control_.pid, &status, WNOHANG) == control_.pid) {
        drainControl(0);
        ended = reaped = true;
      }
    }
    std::string tail =
        control_out_.substr(control_out_.size() > 300 ? control_out_.size() - 300 : 0);
    if (!ended) {
      *why = "server does not answer the control client: " + tail;
      return false;
    }
    stopControl(reaped);
    *why = "the control client ended twice: " + tail;
  }
  return false;
}

void Soak::resize(Client &c, int cols, int rows) {
  if (c.master < 0)
    return;
  struct winsize ws = {};
  ws.ws_col = (unsigned short)cols;
  ws.ws_row = (unsigned short)rows;
  ioctl(c.master, TIOCSWINSZ, &ws);
}

void Soak::type(Client &c, const std::string &bytes) {
  if (c.master >= 0)
    (void)!write(c.master, bytes.data(), bytes.size());
}

// Runs a command line as its own client; one that has not finished in time is killed (a command
// may wait on a prompt or a shell), which is no fault of the server's.
vesk_test::Result Soak::command(const std::vector<std::string> &words, int timeout_ms) {
  std::vector<std::string> args = {"kavro-vesk", "-S", sock_, "-f", conf_};
  args.insert(args.end(), words.begin(), words.end());
  Child c = vesk_test::spawnHelper(args, command_env_);
  vesk_test::Result r;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  struct pollfd fds[2] = {{c.out, POLLIN, 0}, {c.err, POLLIN, 0}};
  std::string *sinks[2] = {&r.out, &r.err};
  int open_fds = 2;
  while (open_fds > 0) {
    int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(
                   deadline - std::chrono::steady_clock::now())
                   .count();
    if (left <= 0) {
      kill(c.pid, SIGKILL);
      break;
    }
    drain(main_, 0);
    drain(second_, 0);
    drainControl(0);
    // A hang-up this program is sent (detach-client -P, or x in choose-client, names the
    // attached clients' parent) interrupts the wait: it goes on, or the client's answer would
    // be cut short and look empty.
    if (poll(fds, 2, std::min(left, 20)) < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd < 0 || fds[i].revents == 0)
        continue;
      char buf[65536];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        open_fds--;
      } else {
        sinks[i]->append(buf, (size_t)n);
      }
    }
  }
  for (auto &fd : fds) {
    if (fd.fd >= 0)
      close(fd.fd);
  }
  int status;
  waitpid(c.pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// The first sanitizer report any process of the run wrote, or nothing.
std::string Soak::report() {
  for (const auto &entry : std::filesystem::directory_iterator(dir_.path())) {
    std::string name = entry.path().filename().string();
    if (name.rfind("sanitizer.", 0) == 0)
      return entry.path().string();
  }
  return "";
}

// How the server ended, waiting up to `ms` for it to; empty while it runs. The run is the
// subreaper of what it starts, so the server, whose parent is the client that started it, is
// this program's child once that client is gone, and its exit status tells a crash (a signal),
// fatal() (status 1) and an end it was asked for (status 0) apart.
std::string Soak::serverEnd(int ms) {
  if (server_pid_ <= 0)
    return "";
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int status;
    if (waitpid(server_pid_, &status, WNOHANG) == server_pid_) {
      server_pid_ = -1;
      server_status_ = status;
      if (WIFSIGNALED(status))
        return "the server was killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
      if (WEXITSTATUS(status) == 0)
        return "the server ended with status 0, as when it is told to end";
      return "the server exited with status " + std::to_string(WEXITSTATUS(status)) +
             " (a fatal error; --log shows it)";
    }
    // Still the child of the client that started it: gone, or waiting for that client to reap it.
    std::string stat = vesk_test::readFile("/proc/" + std::to_string(server_pid_) + "/stat");
    size_t close = stat.rfind(')');
    if (stat.empty() || (close != std::string::npos && stat.compare(close, 3, ") Z") == 0))
      return "the server has gone (its exit status went to the client that started it)";
    if (std::chrono::steady_clock::now() >= until)
      return "";
    usleep(20 * 1000);
  }
}

// Adds to a failure what else is known: a sanitizer report on its way while the server dies, and
// how the server ended.
std::string Soak::failure(std::string why) {
  std::string end = serverEnd(2000);
  std::string found = report();
  if (!end.empty())
    why += "\n" + end;
  if (!found.empty())
    why += "\nsanitizer report " + found + ":\n" + vesk_test::readFile(found);
  return why;
}

// Whether the server is still there, has written no report, and (when asked) answers a command.
bool Soak::check(std::string *why, bool ask) {
  std::string found = report();
  if (!found.empty()) {
    *why = "sanitizer report " + found + ":\n" + vesk_test::readFile(found);
    return false;
  }
  std::string end = serverEnd(0);
  if (!end.empty()) {
    *why = failure(end);
    return false;
  }
  if (!ping(why)) {
    *why = failure(*why);
    return false;
  }
  if (!ask)
    return true;
  vesk_test::Result r = command({"show-options", "-gv", "exit-empty"}, 20000);
  if (r.out != "off\n") {
    *why = failure("server does not answer (status " + std::to_string(r.status) + "): " + r.out +
                   r.err);
    return false;
  }
  return true;
}

void Soak::refreshTargets() {
  auto lines = [](const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
      if (!line.empty())
        out.push_back(line);
    return out;
  };
  panes_ = lines(command({"list-panes", "-a", "-F", "#{pane_id}"}).out);
  windows_ = lines(command({"list-windows", "-a", "-F", "#{window_id}"}).out);
  sessions_ = lines(command({"list-sessions", "-F", "#{session_id}"}).out);
  std::vector<std::string> clients = lines(command({"list-clients", "-F", "#{client_name}"}).out);
  client_name_ = clients.empty() ? "" : clients.front();
}

// A random value for an argument of the given kind (its name in the command's usage).
std::string Soak::value(const std::string &kind, char flag) {
  auto has = [&](const char *part) { return kind.find(part) != std::string::npos; };
  if (has("pane") || (kind == "target" && flag == 't')) {
    std::vector<std::string> v = {"", "!", "{marked}", ":.+", ":.-", "{last}", "{next}",
                                  "{top}", "{bottom}", "%999", "=", "{mouse}", ".1"};
    for (const auto &p : panes_)
      v.push_back(p);
    for (const auto &p : panes_)
      v.push_back(p);
    return oneOf(v);
  }
  if (has("window")) {
    std::vector<std::string> v = {":", ":+", ":-", ":!", ":{start}", ":{end}", ":0", ":1",
                                  ":5", "@999", "main:", "keep:", ":^", ":$"};
    for (const auto &w : windows_)
      v.push_back(w);
    return oneOf(v);
  }
  if (has("session") || has("group")) {
    std::vector<std::string> v = {"main", "keep", "$999", "=main", "nosuch"};
    for (const auto &s : sessions_)
      v.push_back(s);
    return oneOf(v);
  }
  if (has("client"))
    return pick(4) == 0 ? "/dev/nosuch" : client_name_;
  if (has("format") || has("filter"))
    return oneOf(std::vector<std::string>{"#{pane_id}", "#S:#I.#P", "#{window_width}",
                                          "#{?pane_in_mode,x,y}", "#{pane_dead}", "",
                                          "#{==:#{window_index},0}"});
  if (has("sort"))
    return oneOf(std::vector<std::string>{"index", "name", "time", "size", "bogus"});
  if (has("buffer"))
    return oneOf(std::vector<std::string>{"b0", "b1", "buffer0", "nosuch"});
  if (has("table"))
    return oneOf(std::vector<std::string>{"soak", "soak2"});
  if (has("name") || has("title") || has("prompt") || has("message") || has("note"))
    return oneOf(std::vector<std::string>{"n", "name two", "x:y", "\xc3\xa9t\xc3\xa9", ""});
  if (has("directory") || has("path") || has("file"))
    return oneOf(std::vector<std::string>{dir_.path(), dir_.path() + "/f", "/nonexistent/x"});
  if (has("environment") || has("variable"))
    return oneOf(std::vector<std::string>{"SOAK=1", "SOAK", "A=b c"});
  if (has("position"))
    return oneOf(std::vector<std::string>{"0", "5", "-3", "50%", "C", "R", "P", "M", "W", "S",
                                          "centre", "front", "back", "bogus", "1000"});
  if (has("key"))
    return oneOf(std::vector<std::string>{"F12", "M-F12", "C-F11", "x", "Enter"});
  if (has("delay") || has("duration") || has("interval"))
    return oneOf(std::vector<std::string>{"0", "10", "100", "-1"});
  if (has("flags"))
    return oneOf(std::vector<std::string>{"read-only", "active-pane", "ignore-size", "no-output",
                                          "pause-after=1", "bogus"});
  if (has("style"))
    return oneOf(std::vector<std::string>{"fg=red", "bg=blue,bold", "bogus=x", "default"});
  if (has("border") || has("lines"))
    return oneOf(std::vector<std::string>{"single", "double", "heavy", "none", "simple",
                                          "padded", "3", "-1"});
  // Sizes, offsets, counts, lines and everything else that reads a number.
  return oneOf(std::vector<std::string>{"0", "1", "2", "5", "10", "-1", "-5", "50%", "100%",
                                        "200", "1000", "x"});
}

std::vector<std::string> Soak::randomCommand() {
  // Half the commands come from those that change panes, modes and layouts, where the faults
  // found so far were; the rest from the whole table.
  static const std::vector<std::string> hot = {
      "respawn-pane", "clear-history", "break-pane", "join-pane",     "move-pane",
      "swap-pane",    "kill-pane",     "new-pane",   "split-window",  "select-layout",
      "resize-pane",  "choose-tree",   "find-window", "customize-mode", "copy-mode",
      "switch-mode",  "display-panes", "select-pane", "choose-buffer", "choose-client",
      "respawn-window", "kill-window", "new-window", "rotate-window", "next-layout"};
  const Usage *chosen = &oneOf(table_);
  if (pick(2) == 0) {
    const std::string &name = oneOf(hot);
    for (const Usage &t : table_) {
      if (t.name == name)
        chosen = &t;
    }
  }
  const Usage &u = *chosen;
  std::vector<std::string> words = {u.name};
  // Options of set-option and friends are chosen from those a random run can safely change.
  if (u.name == "set-option" || u.name == "set-window-option") {
    static const std::vector<std::vector<std::string>> sets = {
        {"-g", "status", "off"},
        {"-g", "status", "on"},
        {"-g", "status", "2"},
        {"-g", "status-position", "top"},
        {"-g", "status-position", "bottom"},
        {"-g", "mouse", "on"},
        {"-g", "window-size", "latest"},
        {"-g", "window-size", "largest"},
        {"-g", "window-size", "smallest"},
        {"-g", "window-size", "manual"},
        {"-w", "aggressive-resize", "on"},
        {"-g", "pane-border-status", "top"},
        {"-g", "pane-border-status", "off"},
        {"-g", "pane-border-lines", "double"},
        {"-g", "pane-border-lines", "none"},
        {"-g", "pane-scrollbars", "on"},
        {"-g", "pane-scrollbars", "modal"},
        {"-g", "pane-scrollbars", "off"},
        {"-g", "mode-keys", "vi"},
        {"-g", "history-limit", "5"},
        {"-g", "status-left", "#S #{pane_mode}"},
        {"-g", "status-justify", "centre"},
        {"-w", "synchronize-panes", "on"},
        {"-w", "synchronize-panes", "off"},
        {"-g", "display-panes-time", "100"},
        {"-w", "main-pane-width", "10"},
        {"-g", "@kavro-clear-scrollback", "on"},
        {"-g", "popup-border-lines", "none"},
    };
    const auto &s = oneOf(sets);
    words.insert(words.end(), s.begin(), s.end());
    return words;
  }
  for (char f : u.bools) {
    if (pick(4) == 0)
      words.push_back(std::string("-") + f);
  }
  for (const auto &[flag, kind] : u.valued) {
    if (pick(3) != 0)
      continue;
    words.push_back(std::string("-") + flag);
    words.push_back(value(kind, flag));
  }
  for (const auto &kind : u.positional) {
    if (kind.find("command") != std::string::npos || kind.find("template") != std::string::npos) {
      if (pick(2) == 0)
        continue;
      static const std::vector<std::string> commands = {
          "true", "cat", "display-message soak", "printf '\\033[3J'", "sleep 1",
          "exit 1", "list-panes", "echo soak"};
      words.push_back(oneOf(commands));
      break;  // the rest are the command's own arguments
    }
    if (kind == "key" || kind.find("key") != std::string::npos) {
      // One key or a few: a key that ends a mode can have more keys behind it.
      for (size_t n = 1 + pick(3); n > 0; n--)
        words.push_back(oneOf(std::vector<std::string>{"F12", "M-F12", "Enter", "q", "x", "C-c",
                                                       "Up", "Escape"}));
      continue;
    }
    if (kind == "option" || kind == "name") {
      words.push_back(oneOf(std::vector<std::string>{"status", "mouse", "@soak", "bogus"}));
      continue;
    }
    if (pick(2) == 0)
      words.push_back(value(kind, 0));
  }
  // Files read as commands are the soak's own, never a buffer it saved.
  if (u.name == "source-file") {
    words = {u.name};
    if (pick(2) == 0)
      words.push_back("-v");
    words.push_back(pick(4) == 0 ? "/nonexistent/soak.conf" : dir_.path() + "/soak.conf");
  }
  // Bindings go to tables of the soak's own, so that the keys it types keep their meaning.
  if (u.name == "bind-key" || u.name == "unbind-key") {
    words = {u.name, "-T", "soak", oneOf(std::vector<std::string>{"F12", "x", "M-F12"})};
    if (u.name == "bind-key")
      words.push_back("display-message");
  }
  return words;
}

// A hostile program in a new pane or window, or in place of a pane's program; or the size of a
// window that shows one changed under it, to a size a person would not use.
std::string Soak::hostileStep() {
  std::string program = "exec '" + self_ + "' --hostile " + std::to_string(seed_ * 1000 + ++hostiles_) +
                        " --seconds " + std::to_string(pick(2) == 0 ? 5 : 60);
  std::vector<std::string> words;
  switch (pick(5)) {
  case 0:
    words = {"split-window", "-d", "-t", "main:", program};
    break;
  case 1:
    words = {"new-window", "-d", "-t", "main:", program};
    break;
  case 2:
    refreshTargets();
    words = {"respawn-pane", "-k", "-t", panes_.empty() ? "main:" : oneOf(panes_), program};
    break;
  default: {
    static const std::vector<std::pair<int, int>> sizes = {
        {1, 1}, {2, 1}, {1, 40}, {300, 2}, {500, 120}, {80, 24}, {40, 10}, {100, 10}, {10000, 2}};
    auto [x, y] = oneOf(sizes);
    words = {"resize-window", "-t", pick(2) == 0 ? "main:" : "keep:", "-x", std::to_string(x),
             "-y", std::to_string(y)};
    if (pick(3) == 0)
      words = {"resize-window", "-A", "-t", "main:"};
    break;
  }
  }
  vesk_test::Result r = command(words, 5000);
  std::string action = "command";
  for (const auto &w : words)
    action += " '" + w + "'";
  if (verbose_ && !r.err.empty())
    action += " -> " + r.err.substr(0, r.err.find('\n'));
  drainAll(30);
  return action;
}

void Soak::killClient(Client &c) {
  kill(c.pid, SIGKILL);
  int status;
  waitpid(c.pid, &status, 0);
  close(c.master);
  c = Client();
}

// A client stopped as a shell's job control would, continued, or killed; a killed one is often
// attached again at once, on the terminal number it had. Keys reach a stopped client's terminal.
std::string Soak::stopOrKillStep() {
  bool main = second_.pid < 0 || pick(3) != 0;
  Client &c = main ? main_ : second_;
  std::string who = main ? "the main client" : "the second client";
  if (c.pid < 0)
    return "none";
  std::string action;
  if (!c.stopped && pick(3) != 0) {
    kill(c.pid, SIGSTOP);
    c.stopped = true;
    action = "stop " + who;
    if (pick(2) == 0) {
      const auto &[name, bytes] = oneOf(kPrefixKeys);
      type(c, "\002" + bytes);
      action += ", then type C-b " + std::string(name) + " into its terminal";
    }
  } else if (c.stopped && pick(2) == 0) {
    kill(c.pid, SIGCONT);
    c.stopped = false;
    action = "continue " + who;
  } else {
    killClient(c);
    action = "kill " + who;
    if (pick(2) == 0) {
      c = attach({"attach-session", "-t", main ? "main" : "keep"}, cols_, rows_);
      action += " and attach it again at once";
    }
  }
  drainAll(60);
  return action;
}

// Connections to the socket left idle: some never say anything, some stop half way through a
// message; now and then they all go at once.
std::string Soak::idleStep() {
  struct sockaddr_un sa = {};
  sa.sun_family = AF_UNIX;
  snprintf(sa.sun_path, sizeof sa.sun_path, "%s", sock_.c_str());
  if (pick(20) == 0) {
    // Ten thousand connections opened and closed in a loop, some after half a message.
    int refused = 0;
    for (int i = 0; i < 10000; i++) {
      int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0 || connect(fd, (struct sockaddr *)&sa, sizeof sa) != 0)
        refused++;
      else if (i % 2 == 1) {
        uint32_t half[2] = {200, 4096};
        (void)!write(fd, half, sizeof half);
      }
      if (fd >= 0)
        close(fd);
      if (i % 500 == 0) {
        drain(main_, 0);
        drain(second_, 0);
        drainControl(0);
      }
    }
    return "open and close 10000 connections (" + std::to_string(refused) + " refused)";
  }
  if (idle_.size() >= 40 || (!idle_.empty() && pick(4) == 0)) {
    size_t n = pick(3) == 0 ? idle_.size() : 1;
    for (size_t i = 0; i < n; i++) {
      close(idle_.back());
      idle_.pop_back();
    }
    return "close " + std::to_string(n) + " idle connections";
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, (struct sockaddr *)&sa, sizeof sa) != 0) {
    if (fd >= 0)
      close(fd);
    return "open an idle connection (refused)";
  }
  idle_.push_back(fd);
  if (pick(2) == 0) {
    // The first half of a message's header: its type and length, then nothing.
    uint32_t half[2] = {200, 4096};
    (void)!write(fd, half, sizeof half);
    return "open a connection that stalls half way through a message";
  }
  return "open an idle connection";
}

void Soak::step() {
  int what = between(0, 119);
  std::string action;
  if (main_.pid < 0 || what < 3) {
    if (main_.pid < 0) {
      main_ = attach({"new-session", "-A", "-s", "main"}, cols_, rows_);
      action = "attach the main client again at " + std::to_string(cols_) + "x" +
               std::to_string(rows_);
      drainAll(300);
    } else {
      action = "none";
    }
  } else if (what < 40) {
    const auto &[name, bytes] = oneOf(kPrefixKeys);
    action = std::string("key C-b ") + name;
    type(main_, "\002" + bytes);
    drainAll(60);
    if (bytes == "\032") {
      // suspend-client stops the client as a shell's job would be; a shell would continue it.
      usleep(100 * 1000);
      if (main_.pid > 0)
        kill(main_.pid, SIGCONT);
    }
  } else if (what < 52) {
    const auto &[name, bytes] = oneOf(kPlainKeys);
    action = std::string("key ") + name;
    type(main_, bytes);
    drainAll(30);
  } else if (what < 60) {
    // The mouse, in the encoding the server asks the terminal for when "mouse" is on: a press
    // and release, a drag, the wheel or the right button, anywhere on the terminal.
    int x = between(1, cols_), y = between(1, rows_);
    std::string at = ";" + std::to_string(x) + ";" + std::to_string(y);
    std::string bytes;
    switch (pick(5)) {
    case 0:
      action = "click at ";
      bytes = "\033[<0" + at + "M\033[<0" + at + "m";
      break;
    case 1: {
      int x2 = between(1, cols_), y2 = between(1, rows_);
      action = "drag to " + std::to_string(x2) + "," + std::to_string(y2) + " from ";
      bytes = "\033[<0" + at + "M\033[<32;" + std::to_string((x + x2) / 2) + ";" +
              std::to_string((y + y2) / 2) + "M\033[<32;" + std::to_string(x2) + ";" +
              std::to_string(y2) + "M\033[<0;" + std::to_string(x2) + ";" + std::to_string(y2) +
              "m";
      break;
    }
    case 2:
      action = "wheel up at ";
      bytes = "\033[<64" + at + "M";
      break;
    case 3:
      action = "wheel down at ";
      bytes = "\033[<65" + at + "M";
      break;
    default:
      action = "right click at ";
      bytes = "\033[<2" + at + "M\033[<2" + at + "m";
      break;
    }
    action = "mouse " + action + std::to_string(x) + "," + std::to_string(y);
    type(main_, bytes);
    drainAll(60);
  } else if (what < 82) {
    if (pick(8) == 0)
      refreshTargets();
    std::vector<std::string> words = randomCommand();
    action = "command";
    for (const auto &w : words)
      action += " '" + w + "'";
    // A command waiting on a prompt's answer is given up after a while, as a person would.
    vesk_test::Result r = command(words, 3000);
    if (verbose_ && !r.err.empty())
      action += " -> " + r.err.substr(0, r.err.find('\n'));
  } else if (what >= 100) {
    action = what < 106 ? hostileStep() : what < 114 ? stopOrKillStep() : idleStep();
  } else if (what < 94) {
    if (pick(3) == 0) {
      cols_ = between(20, 250);
      rows_ = between(5, 70);
    } else {
      // Most resizes go between the sizes of the reported faults: grow, then back.
      static const std::vector<std::pair<int, int>> sizes = {{80, 24}, {200, 50}, {60, 15},
                                                             {20, 5},  {250, 70}};
      auto [c, r] = oneOf(sizes);
      cols_ = c;
      rows_ = r;
    }
    action = "resize the main client to " + std::to_string(cols_) + "x" + std::to_string(rows_);
    resize(main_, cols_, rows_);
    drainAll(60);
  } else {
    if (second_.pid < 0) {
      int c = between(20, 250), r = between(5, 70);
      std::string target = pick(2) == 0 ? "main" : "keep";
      second_ = attach({"attach-session", "-t", target}, c, r);
      action = "attach a second client to " + target + " at " + std::to_string(c) + "x" +
               std::to_string(r);
      drainAll(200);
    } else if (pick(2) == 0) {
      action = "type into the second client";
      type(second_, "\002" + oneOf(kPrefixKeys).second);
      drainAll(60);
    } else {
      action = "detach the second client";
      type(second_, "\002d");
      drainAll(200);
      if (second_.pid > 0) {
        kill(second_.pid, SIGHUP);
        drainAll(100);
      }
    }
  }
  actions_.push_back(action);
  if (verbose_)
    fprintf(stderr, "%zu: %s\n", actions_.size(), action.c_str());
}

int Soak::run() {
  char exe[4096];
  ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
  self_ = len > 0 ? std::string(exe, (size_t)len) : "vesk_soak";
  sock_ = dir_.path() + "/sock";
  conf_ = dir_.path() + "/vesk.conf";
  vesk_test::ServerReaper reaper(sock_);
  // Orphans of the run (the server, once the client that started it is gone) come to this
  // program, so that it learns how the server ended.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  // Panes run cat, so that typed keys reach no shell; the server outlives its sessions so that
  // only a crash ends it.
  vesk_test::writeFile(conf_,
                       "set -g exit-empty off\n"
                       "set -g exit-unattached off\n"
                       "set -g default-command 'exec cat'\n"
                       "set -g display-time 50\n" +
                           // Odd seeds start with the mouse on, even ones as a new user would.
                           std::string(seed_ % 2 == 1 ? "set -g mouse on\n" : ""));
  vesk_test::writeFile(dir_.path() + "/soak.conf", "display-message sourced\nlist-panes\n");
  env_ = vesk_test::baseEnv(dir_.path());
  std::string sanitizer = "log_path=" + dir_.path() + "/sanitizer";
  const char *asan = getenv("ASAN_OPTIONS");
  const char *ubsan = getenv("UBSAN_OPTIONS");
  env_.push_back("ASAN_OPTIONS=" + (asan != nullptr ? std::string(asan) + ":" : "") + sanitizer);
  env_.push_back("UBSAN_OPTIONS=" + (ubsan != nullptr ? std::string(ubsan) + ":" : "") +
                 sanitizer + ":print_stacktrace=1");
  env_.push_back("SHELL=/bin/sh");
  env_.push_back("HOME=" + dir_.path());
  // Command clients skip the leak check at their exit, which costs more than the rest of their
  // run; the server, started by the attached client, keeps it.
  command_env_ = env_;
  for (auto &e : command_env_) {
    if (e.rfind("ASAN_OPTIONS=", 0) == 0)
      e += ":detect_leaks=0";
  }

  if (log_)
    main_ = attach({"-vv", "new-session", "-s", "main"}, cols_, rows_);
  else
    main_ = attach({"new-session", "-s", "main"}, cols_, rows_);
  drainAll(300);
  command({"new-session", "-d", "-s", "keep"});
  startControl();
  std::string why;
  if (!check(&why, true)) {
    fprintf(stderr, "vesk_soak: the server did not start: %s\n", why.c_str());
    return 1;
  }
  std::istringstream table(command({"list-commands"}).out);
  std::string line;
  while (std::getline(table, line)) {
    Usage u = parseUsage(line);
    bool skipped = false;
    for (const auto &s : kSkipped)
      skipped |= u.name == s;
    if (!u.name.empty() && !skipped)
      table_.push_back(u);
  }
  if (table_.size() < 50) {
    fprintf(stderr, "vesk_soak: the command table has %zu entries\n", table_.size());
    return 1;
  }
  refreshTargets();
  server_pid_ = (pid_t)atol(command({"display-message", "-p", "#{pid}"}).out.c_str());

  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds_);
  while (std::chrono::steady_clock::now() < end) {
    step();
    // Every step asks the server through the control client; every tenth through a new client.
    if (!check(&why, true)) {
      // Whether a new client still gets an answer tells a hung server from a stuck client.
      vesk_test::Result r = command({"display-message", "-p", "up"}, 5000);
      why += "\na new client gets (status " + std::to_string(r.status) + "): " + r.out + r.err;
      fprintf(stderr, "vesk_soak: FAILED after %zu actions: %s\n%s", actions_.size(), why.c_str(),
              describe().c_str());
      stopControl();
      command({"kill-server"});
      return 1;
    }
  }
  // The server's own end is checked too: what it frees on the way out, and its leak check.
  for (int fd : idle_)
    close(fd);
  idle_.clear();
  for (Client *c : {&main_, &second_})
    if (c->pid > 0 && c->stopped)
      kill(c->pid, SIGCONT);
  stopControl();
  command({"kill-server"});
  for (int i = 0; i < 100 && (main_.pid > 0 || second_.pid > 0); i++) {
    drainAll(50);
    if (i == 60) {
      for (Client *c : {&main_, &second_})
        if (c->pid > 0)
          kill(c->pid, SIGHUP);
    }
  }
  for (int i = 0; i < 40 && command({"list-sessions"}, 5000).err.find("no server") ==
                                std::string::npos;
       i++)
    usleep(50 * 1000);
  // Told to end, the server ends with status 0; anything else is a fault on the way out.
  std::string ended = serverEnd(10000);
  if (server_status_ != -1 && server_status_ != 0) {
    fprintf(stderr, "vesk_soak: FAILED at the server's exit: %s\n%s", ended.c_str(),
            describe().c_str());
    return 1;
  }
  usleep(300 * 1000);
  std::string found = report();
  if (!found.empty()) {
    fprintf(stderr, "vesk_soak: FAILED at the server's exit: sanitizer report %s:\n%s\n%s",
            found.c_str(), vesk_test::readFile(found).c_str(), describe().c_str());
    return 1;
  }
  printf("vesk_soak: seed %lu: %zu actions, the server answered after each; slowest answer %ld ms "
         "(after action %zu), %lu answers over 1 s\n",
         seed_, actions_.size(), slowest_ms_, slowest_after_, slow_answers_);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  unsigned long seed = (unsigned long)time(nullptr);
  int seconds = 20;
  bool verbose = false, log = false, hostile = false;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--hostile" && i + 1 < argc) {
      hostile = true;
      seed = strtoul(argv[++i], nullptr, 10);
    } else if (a == "--seed" && i + 1 < argc)
      seed = strtoul(argv[++i], nullptr, 10);
    else if (a == "--seconds" && i + 1 < argc)
      seconds = atoi(argv[++i]);
    else if (a == "--verbose")
      verbose = true;
    else if (a == "--log")
      log = true;
    else {
      fprintf(stderr, "usage: vesk_soak [--seed N] [--seconds S] [--verbose] [--log]\n"
                      "       vesk_soak --hostile N [--seconds S]\n");
      return 2;
    }
  }
  if (hostile)
    return vesk_soak::hostileMain(seed, seconds);
  signal(SIGPIPE, SIG_IGN);
  // detach-client -P hangs up the attached client's parent, which is this program: it goes on.
  // (A handler rather than SIG_IGN, which the clients started from here would inherit.)
  signal(SIGHUP, [](int) {});
  printf("vesk_soak: seed %lu, %d seconds\n", seed, seconds);
  fflush(stdout);
  return Soak(seed, seconds, verbose, log).run();
}
