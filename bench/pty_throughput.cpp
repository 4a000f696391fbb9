// pty_throughput FILE...
//
// Runs `cat FILE` in an 80x24 pty twice: through the whole terminal I/O stack (io thread, read
// pair, live stream into a Terminal with the default configuration) and through a bare loop that
// only reads the pty. Prints per file "<file> stack <MB/s> bare <MB/s> ratio <stack/bare>
// reader_cpu <ms per MB>" (MB of 10^6 bytes), then the median round trip of a cursor position
// report (CSI 6 n answered by CSI row ; col R) through the stack and through a bare loop that
// answers at once. The pty bounds this machine, so the numbers are noisy: each is the best of five
// runs taken in turns; compare the ratio and the difference, not absolute values.
// First of all, a query flood: a child writes cursor position requests (CSI 6 n) and never
// reads its input, so every reply stays queued until the writer's cap refuses the rest. Its row
// gives the rate at which the stack took the requests in, in the first and the last quarter of the
// flood (the cap is reached on the way; the two should not differ much), and the peak resident
// size of the process that ran it (a fresh process, so nothing else counts).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <pty.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/config/config.h"
#include "core/config/derived.h"
#include "core/support/log.h"
#include "core/termio/io_thread.h"
#include "core/termio/termio.h"

namespace {

using namespace corvath;
using namespace corvath::termio;
using Clock = std::chrono::steady_clock;

constexpr uint16_t kCols = 80, kRows = 24;
constexpr int kRoundTrips = 200;
constexpr int kRuns = 5;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// CPU time of the thread named `name` (from /proc), in nanoseconds; 0 when not found.
uint64_t threadCpuNs(const std::string& tid) {
  std::ifstream f("/proc/self/task/" + tid + "/schedstat");
  uint64_t ns = 0;
  f >> ns;
  return ns;
}

std::string findThread(const char* name) {
  DIR* d = opendir("/proc/self/task");
  if (!d) return {};
  std::string found;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string c;
    std::getline(comm, c);
    if (c == name) found = e->d_name;
  }
  closedir(d);
  return found;
}

struct StackResult {
  double seconds = 0;
  uint64_t reader_cpu_ns = 0;
};

// Runs argv as a surface's child through the whole stack until it has exited and the read pair
// has handed over everything.
StackResult runStack(const std::vector<std::string>& argv) {
  StackResult r;
  config::Config cfg = config::Config::makeDefault();
  config::TermioDerivedConfig derived;
  (void)config::TermioDerivedConfig::init(cfg, derived);
  AppMailbox app(nullptr);
  RendererState rs;
  const int surface = 0;
  Termio termio(rs, SurfaceMailbox{&surface, &app});
  Terminal::Options o;
  o.cols = kCols;
  o.rows = kRows;
  o.max_scrollback_bytes = cfg.scrollback_limit_bytes.value;
  const SizeRecord size{kCols * 10u, kRows * 20u, 10, 20, 0, 0, 0, 0};
  if (termio.init(o, std::move(derived), size) != Terminal::InitError::none) std::exit(1);
  ExecOptions eo;
  config::Command c;
  c.kind = config::Command::Kind::direct;
  c.argv = argv;
  eo.command = c;
  eo.env = startingEnvironment(1, false);
  eo.term = cfg.term;
  eo.shell_integration = config::ShellIntegration::none_;
  if (Exec::init(std::move(eo), termio.exec) != Exec::InitError::none) std::exit(1);
  termio.exec.grid_columns = kCols;
  termio.exec.grid_rows = kRows;
  IoThread io(termio);
  if (io.init() != 0) std::exit(1);
  const auto start = Clock::now();
  if (io.spawn() != IoError::none) std::exit(1);
  bool exited = false;
  std::string reader;
  while (!(exited && termio.reader_done.load())) {
    while (auto m = app.pop())
      if (std::holds_alternative<SurfaceMessage::ChildExited>(m->message.payload)) exited = true;
    if (reader.empty()) reader = findThread("io-reader");
    if (!reader.empty() && !termio.reader_done.load()) r.reader_cpu_ns = std::max(r.reader_cpu_ns, threadCpuNs(reader));
    if (io.startState() == IoThread::StartState::failed) std::exit(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  r.seconds = seconds(Clock::now() - start);
  app.close();
  io.notifyStop();
  io.join();
  return r;
}

// Queries of the flood: 4 bytes each, 8-byte replies; 9 bytes each held by the writer, so
// 16 Mi of them hold 144 MiB when nothing is refused: well past the writer's 64 MiB cap.
constexpr size_t kFloodQueries = size_t{16} << 20;
constexpr size_t kFloodBatch = 4096;

// The flooding child: writes the queries in batches, never reads, and notes when each quarter
// of the flood was written (nanoseconds since it started) in `out`.
int floodChild(const char* out) {
  // Raw, as a full-screen program would be: no echo of the replies the pty hands it.
  termios t{};
  tcgetattr(0, &t);
  cfmakeraw(&t);
  tcsetattr(0, TCSANOW, &t);
  std::string batch;
  for (size_t i = 0; i < kFloodBatch; ++i) batch += "\x1b[6n";
  std::vector<double> quarters;
  const auto start = Clock::now();
  for (size_t sent = 0; sent < kFloodQueries; sent += kFloodBatch) {
    for (size_t off = 0; off < batch.size();) {
      const ssize_t n = write(1, batch.data() + off, batch.size() - off);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return 1;
      off += static_cast<size_t>(n);
    }
    if ((sent + kFloodBatch) % (kFloodQueries / 4) == 0) quarters.push_back(seconds(Clock::now() - start));
  }
  std::ofstream f(out);
  for (const double q : quarters) f << q << "\n";
  return 0;
}

// Runs the flood through the stack in a child process of its own and prints its row.
void floodRow(const std::string& self) {
  char tmp[] = "/tmp/pty_flood_XXXXXX";
  const int fd = mkstemp(tmp);
  if (fd < 0) return;
  close(fd);
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    (void)runStack({self, "--flood-child", tmp});
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::vector<double> q;
    std::ifstream f(tmp);
    for (double v; f >> v;) q.push_back(v);
    if (q.size() != 4) _exit(1);
    const double quarter_mb = static_cast<double>(kFloodQueries) * 4 / 4 / 1e6;
    std::printf("query-flood first %.1f MB/s last %.1f MB/s peak_rss %.0f MiB\n", quarter_mb / q[0],
                quarter_mb / (q[3] - q[2]), static_cast<double>(ru.ru_maxrss) / 1024);
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::printf("query-flood failed\n");
  unlink(tmp);
}

// Starts argv in a fresh pty; returns the master and the child's pid.
pid_t spawnBare(const std::vector<std::string>& argv, int& master) {
  winsize ws{};
  ws.ws_col = kCols;
  ws.ws_row = kRows;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    std::vector<char*> a;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    execvp(a[0], a.data());
    _exit(127);
  }
  return pid;
}

double runBareRead(const std::vector<std::string>& argv) {
  int master = -1;
  const auto start = Clock::now();
  const pid_t pid = spawnBare(argv, master);
  std::vector<char> buf(65536);
  for (;;) {
    const ssize_t n = read(master, buf.data(), buf.size());
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    break;  // EIO: the child side is gone and everything was read
  }
  const double s = seconds(Clock::now() - start);
  close(master);
  waitpid(pid, nullptr, 0);
  return s;
}

// The child of the round-trip measurement: asks for the cursor position kRoundTrips times and
// writes the median round trip (microseconds) to `out`.
int cprChild(const char* out) {
  termios t{};
  tcgetattr(0, &t);
  cfmakeraw(&t);
  tcsetattr(0, TCSANOW, &t);
  std::vector<double> us;
  for (int i = 0; i < kRoundTrips; ++i) {
    const auto start = Clock::now();
    if (write(1, "\x1b[6n", 4) != 4) return 1;
    char c = 0;
    while (c != 'R')
      if (read(0, &c, 1) != 1) return 1;
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(us.begin(), us.end());
  std::ofstream(out) << us[us.size() / 2] << "\n";
  return 0;
}

double readMedian(const std::string& path) {
  double v = -1;
  std::ifstream(path) >> v;
  return v;
}

double bareRoundTrip(const std::string& self, const std::string& out) {
  int master = -1;
  const pid_t pid = spawnBare({self, "--cpr-child", out}, master);
  std::string pending;
  char buf[256];
  for (;;) {
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    pending.append(buf, static_cast<size_t>(n));
    size_t at;
    while ((at = pending.find("\x1b[6n")) != std::string::npos) {
      pending.erase(0, at + 4);
      if (write(master, "\x1b[1;1R", 6) != 6) break;
    }
  }
  close(master);
  waitpid(pid, nullptr, 0);
  return readMedian(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--cpr-child") == 0) return cprChild(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--flood-child") == 0) return floodChild(argv[2]);
  if (argc < 2) {
    std::fprintf(stderr, "usage: pty_throughput FILE...\n");
    return 2;
  }
  corvath::log::setSwitches({false, false});
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  const std::string self_path(self, static_cast<size_t>(n));
  // Before any thread starts: the flood's process is forked from this one.
  floodRow(self_path);
  for (int i = 1; i < argc; ++i) {
    struct stat st {};
    if (stat(argv[i], &st) != 0) {
      std::perror(argv[i]);
      return 1;
    }
    const double mb = static_cast<double>(st.st_size) / 1e6;
    // The pty's own speed swings from run to run: the two kinds of run take turns and each keeps
    // its best.
    double stack_mbs = 0, bare_mbs = 0, cpu_ms_per_mb = 0;
    for (int run = 0; run < kRuns; ++run) {
      const StackResult stack = runStack({"cat", argv[i]});
      if (mb / stack.seconds > stack_mbs) {
        stack_mbs = mb / stack.seconds;
        cpu_ms_per_mb = static_cast<double>(stack.reader_cpu_ns) / 1e6 / mb;
      }
      bare_mbs = std::max(bare_mbs, mb / runBareRead({"cat", argv[i]}));
    }
    std::printf("%s stack %.1f bare %.1f ratio %.3f reader_cpu %.2f\n", argv[i], stack_mbs, bare_mbs,
                stack_mbs / bare_mbs, cpu_ms_per_mb);
    std::fflush(stdout);
  }
  char tmp[] = "/tmp/pty_throughput_XXXXXX";
  const int fd = mkstemp(tmp);
  if (fd < 0) return 1;
  close(fd);
  double stack_us = 1e12, bare_us = 1e12;
  for (int run = 0; run < kRuns; ++run) {
    (void)runStack({self_path, "--cpr-child", tmp});
    stack_us = std::min(stack_us, readMedian(tmp));
    bare_us = std::min(bare_us, bareRoundTrip(self_path, tmp));
  }
  unlink(tmp);
  std::printf("cpr stack %.1f us bare %.1f us difference %.1f us\n", stack_us, bare_us, stack_us - bare_us);
  return 0;
}
