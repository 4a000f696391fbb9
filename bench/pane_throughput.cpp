// pane_throughput FILE...
//
// What a user waits for when a program floods a pane: `cat FILE` in the optimised kavro-vesk,
// timed until the pane has ended, beside `cat FILE` in a bare 80x24 pty read 64 KiB at a time,
// all in one run so that the ratios hold on a loaded machine. The bare pty has the modes a pane's
// pty has (IUTF8, which slows the kernel's own pty for non-ASCII output), so that the two differ
// only by the helper. Two ways for each file:
//   detached  `new-session -d -x 80 -y 24 /bin/cat FILE` on a private socket; timed from start
//             until the server has ended, which it does once the pane's last output is read and
//             the session is gone. The server's CPU time is reported too (sampled from /proc
//             every 2 ms), as wall time is noisy on a loaded machine.
//   attached  a client in an 80x24 pty running `new-session /bin/cat FILE`, its terminal output
//             drained as it comes; timed until the client has ended.
//   list-sessions  the slowest answer to list-sessions asked every 20 ms during one more detached
//             run (a server busy with a flood must answer within a second).
// The pane runs cat itself, as the bare pty does, rather than through the user's shell, whose
// start would be counted against the helper.
// Prints per file "<file> bare <ms> detached <ms> <ratio> cpu <ms> attached <ms> <ratio>
// list-sessions <ms>", each timing but the last the best of RUNS runs (default 3, taken in
// turns). Inputs come from vt_gen. KAVRO_VESK names another kavro-vesk binary to time instead of
// the one built beside this benchmark. KAVRO_VESK_BEFORE names the build before, whose detached
// run is taken in the same turns (the load of a busy machine then weighs on both alike) and
// printed after the line's detached figures as "before <ms> <ratio> cpu <ms>". With -d only the
// detached runs (and the bare pty) are timed.
// Usage: pane_throughput [-n RUNS] [-d] FILE...

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/vesk_run.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string tmpdir;
unsigned serial;
const char *vesk = VESK_BINARY;

[[noreturn]] void die(const char *what) {
  std::perror(what);
  std::exit(1);
}

std::string quote(const std::string &s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

void writeFile(const std::string &path, const std::string &text) {
  FILE *fp = std::fopen(path.c_str(), "w");
  if (fp == nullptr || std::fputs(text.c_str(), fp) < 0 || std::fclose(fp) != 0)
    die(path.c_str());
}

// Reads the pty master until the other side has gone, 64 KiB at a time.
void drain(int master) {
  static char buf[65536];
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0)
      continue;
    if (n < 0 && errno == EINTR)
      continue;
    break;
  }
}

// Runs argv in a new 80x24 pty with TERM set, draining its output; returns the wall time.
double inPty(std::vector<std::string> args) {
  int master;
  const auto start = Clock::now();
  pid_t pid = vesk_pty_start(args, &master);
  drain(master);
  int status;
  waitpid(pid, &status, 0);
  const auto end = Clock::now();
  close(master);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "pane_throughput: %s ended with status %d\n", args[0].c_str(), status);
    std::exit(1);
  }
  return ms(end - start);
}

double bare(const std::string &file) { return inPty({"/bin/cat", file}); }

std::string socketPath() { return tmpdir + "/s" + std::to_string(serial++); }

// User and system CPU time of a process in milliseconds, or -1 once it has gone. Read with
// read(2): a process that ends between the open and the read makes the read fail (ESRCH), which
// a stream reports by throwing.
double cpuTime(pid_t pid) {
  int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd == -1)
    return -1;
  char buf[1024];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0)
    return -1;
  std::string stat(buf, (size_t)n);
  size_t paren = stat.rfind(')');
  if (paren == std::string::npos)
    return -1;
  unsigned long utime, stime;
  if (std::sscanf(stat.c_str() + paren + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu",
                  &utime, &stime) != 2)
    return -1;
  return (double)(utime + stime) * 1000.0 / (double)sysconf(_SC_CLK_TCK);
}

// Starts a detached session running cat FILE on sock with a client of binary that ends at once.
void startDetached(const std::string &file, const std::string &sock, const std::string &conf,
                   const char *binary = vesk) {
  writeFile(conf, "set -g exit-empty on\n");
  pid_t client = fork();
  if (client < 0)
    die("fork");
  if (client == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    execl(binary, "kavro-vesk", "-S", sock.c_str(), "-f", conf.c_str(), "new-session", "-d", "-x",
          "80", "-y", "24", "/bin/cat", file.c_str(), (char *)nullptr);
    _exit(127);
  }
  int status;
  waitpid(client, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "pane_throughput: new-session ended with status %d\n", status);
    std::exit(1);
  }
}

// A detached session; timed until the server, which ends with its last session, has gone. Its
// CPU time is the last sample of /proc before it went.
double detached(const std::string &file, double *cpu, const char *binary = vesk) {
  const std::string sock = socketPath();
  const auto start = Clock::now();
  startDetached(file, sock, tmpdir + "/detached.conf", binary);
  pid_t server = vesk_server_pid(sock);
  int pidfd = server == -1 ? -1 : (int)syscall(SYS_pidfd_open, server, 0);
  *cpu = 0;
  if (pidfd != -1) {
    struct pollfd pfd = {pidfd, POLLIN, 0};
    while (poll(&pfd, 1, 2) == 0) {
      double now = cpuTime(server);
      if (now >= 0)
        *cpu = now;
    }
    close(pidfd);
  }
  return ms(Clock::now() - start);
}

// The slowest answer to list-sessions while a detached pane floods: a client every 20 ms until
// the server has gone. A server busy with the flood must still answer within a second.
double slowestAnswer(const std::string &file) {
  const std::string sock = socketPath(), conf = tmpdir + "/answer.conf";
  startDetached(file, sock, conf);
  pid_t server = vesk_server_pid(sock);
  int pidfd = server == -1 ? -1 : (int)syscall(SYS_pidfd_open, server, 0);
  double slowest = 0;
  struct pollfd pfd = {pidfd, POLLIN, 0};
  while (pidfd != -1 && poll(&pfd, 1, 0) == 0) {
    int status;
    const auto start = Clock::now();
    vesk_run(sock, conf, {"list-sessions"}, &status);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
      slowest = std::max(slowest, ms(Clock::now() - start));
    usleep(20 * 1000);
  }
  if (pidfd != -1)
    close(pidfd);
  return slowest;
}

double attached(const std::string &file) {
  const std::string conf = tmpdir + "/attached.conf";
  writeFile(conf, "set -g exit-empty on\n");
  return inPty({vesk, "-S", socketPath(), "-f", conf, "new-session", "/bin/cat", file});
}

}  // namespace

int main(int argc, char **argv) {
  int runs = 3;
  int first = 1;
  bool only_detached = false;
  for (;;) {
    if (first + 1 < argc && std::strcmp(argv[first], "-n") == 0) {
      runs = std::max(1, std::atoi(argv[first + 1]));
      first += 2;
    } else if (first < argc && std::strcmp(argv[first], "-d") == 0) {
      only_detached = true;
      first++;
    } else {
      break;
    }
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: pane_throughput [-n RUNS] [-d] FILE...\n");
    return 2;
  }
  char dir[] = "/tmp/pane_throughput.XXXXXX";
  if (mkdtemp(dir) == nullptr)
    die("mkdtemp");
  tmpdir = dir;
  signal(SIGPIPE, SIG_IGN);
  if (const char *other = std::getenv("KAVRO_VESK"))
    vesk = other;
  const char *before = std::getenv("KAVRO_VESK_BEFORE");
  if (before != nullptr && *before == '\0')
    before = nullptr;

  for (int i = first; i < argc; ++i) {
    char real[PATH_MAX];
    if (realpath(argv[i], real) == nullptr)
      die(argv[i]);
    double best_bare = 1e18, best_detached = 1e18, best_cpu = 1e18, best_attached = 1e18;
    double best_before = 1e18, best_before_cpu = 1e18;
    for (int r = 0; r < runs; ++r) {
      double cpu;
      best_bare = std::min(best_bare, bare(real));
      best_detached = std::min(best_detached, detached(real, &cpu));
      best_cpu = std::min(best_cpu, cpu);
      if (before != nullptr) {
        best_before = std::min(best_before, detached(real, &cpu, before));
        best_before_cpu = std::min(best_before_cpu, cpu);
      }
      if (!only_detached)
        best_attached = std::min(best_attached, attached(real));
    }
    std::printf("%s bare %.0f detached %.0f %.2fx cpu %.0f", argv[i], best_bare, best_detached,
                best_detached / best_bare, best_cpu);
    if (before != nullptr)
      std::printf(" before %.0f %.2fx cpu %.0f", best_before, best_before / best_bare,
                  best_before_cpu);
    if (!only_detached)
      std::printf(" attached %.0f %.2fx list-sessions %.0f", best_attached,
                  best_attached / best_bare, slowestAnswer(real));
    std::printf("\n");
    std::fflush(stdout);
  }
  std::string cmd = "rm -rf " + quote(tmpdir);
  if (std::system(cmd.c_str()) != 0)
    std::fprintf(stderr, "pane_throughput: cannot remove %s\n", tmpdir.c_str());
  return 0;
}
