// The requests about many panes at once: the poll of every pane's state in one helper run, and the
// kill of sessions that makes sure their programs are gone, killing survivors after a short grace.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string_view>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "Kavro/session/session_host.h"
#include "Kavro/support/text_split.h"

namespace kavro {

namespace {

constexpr char kUnitSeparator = '\x1F';
constexpr const char* kRowEnd = "\x1E\n";

// Survivors of a killed session get this long to end on their own before SIGKILL.
constexpr auto kKillGrace = std::chrono::milliseconds(150);
constexpr auto kKillScanInterval = std::chrono::milliseconds(10);

struct ProcessRecord {
  TerminalSessionHost::ProcessIdentity identity;
  char state = '?';
};

// A file of /proc whole, with one open and few reads: a kill reads two for every process of the
// system, and streams cost several times that. Empty when it cannot be read.
std::string readProcFile(const std::string& path) {
  std::string out;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return out;
}

// Reads /proc/PID/stat and /proc/PID/status; none unless both are complete and the process
// belongs to this user (effective and real user id).
std::optional<ProcessRecord> readProcess(int32_t pid) {
  if (pid <= 1 || pid == getpid()) return std::nullopt;
  std::string base = "/proc/" + std::to_string(pid);
  std::string stat = readProcFile(base + "/stat");
  // The command name may hold spaces and parentheses; the fields follow the last ")".
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::vector<std::string_view> after;
  std::string_view rest = std::string_view(stat).substr(close + 1);
  while (!rest.empty()) {
    size_t begin = rest.find_first_not_of(" \n");
    if (begin == std::string_view::npos) break;
    size_t end = rest.find_first_of(" \n", begin);
    after.push_back(rest.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
    if (end == std::string_view::npos) break;
    rest = rest.substr(end);
  }
  // After the name: state (3), ppid (4), ..., starttime (22).
  if (after.size() < 20) return std::nullopt;
  ProcessRecord record;
  record.identity.pid = pid;
  record.state = after[0].empty() ? '?' : after[0][0];
  std::optional<int32_t> parent = TerminalSessionHost::parseInt32(std::string(after[1]));
  if (!parent) return std::nullopt;
  record.identity.parentPID = *parent;
  uint64_t ticks = std::strtoull(std::string(after[19]).c_str(), nullptr, 10);
  static const long kTicksPerSecond = sysconf(_SC_CLK_TCK);
  record.identity.startedSeconds = ticks / static_cast<uint64_t>(kTicksPerSecond);
  record.identity.startedMicroseconds =
      (ticks % static_cast<uint64_t>(kTicksPerSecond)) * 1'000'000 / static_cast<uint64_t>(kTicksPerSecond);

  std::string status = readProcFile(base + "/status");
  size_t uid = status.rfind("\nUid:");
  if (uid == std::string::npos) return std::nullopt;
  std::istringstream ids(status.substr(uid + 5, status.find('\n', uid + 1) - uid - 5));
  long real = -1, effective = -1;
  ids >> real >> effective;
  uid_t me = getuid();
  if (real != static_cast<long>(me) || effective != static_cast<long>(me)) return std::nullopt;
  return record;
}

std::vector<int32_t> allProcessIDs() {
  std::vector<int32_t> out;
  DIR* dir = opendir("/proc");
  if (!dir) return out;
  while (dirent* entry = readdir(dir)) {
    if (std::optional<int32_t> pid = TerminalSessionHost::parseInt32(entry->d_name); pid && *pid > 0)
      out.push_back(*pid);
  }
  closedir(dir);
  return out;
}

}  // namespace

std::optional<Uuid> TerminalSessionHost::paneOfSession(const std::string& name) {
  if (name.rfind("pane-", 0) != 0) return std::nullopt;
  std::optional<Uuid> pane = Uuid::parse(std::string_view(name).substr(5));
  // Only the name the application gives: another spelling of the same id is another session.
  if (!pane || sessionName(*pane) != name) return std::nullopt;
  return pane;
}

std::map<Uuid, TerminalSessionHost::State> TerminalSessionHost::parsePoll(const std::string& output) {
  // Rows are split on the two-byte end mark first: a field (a path, a command name) holding one
  // of the separators cannot make a row of its own, and a pane that appears in more than one row
  // is not trusted at all.
  std::map<Uuid, State> states;
  std::unordered_set<Uuid> repeated;
  size_t start = 0;
  for (;;) {
    size_t end = output.find(kRowEnd, start);
    std::string row = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::vector<std::string> f = splitKeepingEmpty(row, kUnitSeparator);
    if (f.size() == 6) {
      if (std::optional<Uuid> pane = paneOfSession(f[0])) {
        State state;
        state.exited = f[1] == "1";
        if (f[3].empty() && !f[2].empty()) state.exitStatus = parseInt32(f[2]);
        if (!f[5].empty() && f[5][0] == '/') state.workingDirectory = f[5];
        if (f[1] == "0" && !f[4].empty()) state.foregroundCommand = f[4];
        if (!states.emplace(*pane, state).second) repeated.insert(*pane);
      }
    }
    if (end == std::string::npos) break;
    start = end + 2;
  }
  for (const Uuid& pane : repeated) states.erase(pane);
  return states;
}

std::map<Uuid, TerminalSessionHost::State> TerminalSessionHost::poll() { return pollAnswer().states; }

TerminalSessionHost::PollAnswer TerminalSessionHost::pollAnswer() {
  std::string format = "#{session_name}";
  for (const char* f : {"#{pane_dead}", "#{pane_dead_status}", "#{pane_dead_signal}", "#{pane_current_command}",
                        "#{pane_current_path}"})
    format += std::string(1, kUnitSeparator) + f;
  format += "\x1E";
  HostResult<RunResult> r = run({"list-panes", "-a", "-F", format});
  PollAnswer answer;
  if (!r.ok()) {
    answer.answered = !(r.error.kind == HostError::Kind::posix && r.error.code == ETIMEDOUT);
    return answer;
  }
  if (r.value->status == 0) answer.states = parsePoll(r.value->output);
  return answer;
}

std::optional<TerminalSessionHost::ProcessIdentity> TerminalSessionHost::processIdentity(int32_t pid) {
  std::optional<ProcessRecord> record = readProcess(pid);
  if (!record) return std::nullopt;
  return record->identity;
}

bool TerminalSessionHost::isLive(const ProcessIdentity& identity) {
  std::optional<ProcessRecord> now = readProcess(identity.pid);
  return now && now->state != 'Z' && now->identity.startedSeconds == identity.startedSeconds &&
         now->identity.startedMicroseconds == identity.startedMicroseconds;
}

std::vector<TerminalSessionHost::ProcessIdentity> TerminalSessionHost::paneProcesses(const std::set<Uuid>& panes) {
  return paneProcesses(panes, nullptr);
}

std::vector<TerminalSessionHost::ProcessIdentity> TerminalSessionHost::paneProcesses(const std::set<Uuid>& panes,
                                                                                     std::set<Uuid>* listed) {
  HostResult<RunResult> r = run({"list-panes", "-a", "-F", "#{session_name}\t#{pane_dead}\t#{pane_pid}\t#{pid}"});
  if (!r.ok() || r.value->status != 0) return {};
  std::vector<ProcessIdentity> roots;
  for (const std::string& line : splitKeepingEmpty(r.value->output, '\n')) {
    if (line.empty()) continue;
    std::vector<std::string> f = splitKeepingEmpty(line, '\t');
    if (f.size() != 4) continue;
    std::optional<Uuid> pane = paneOfSession(f[0]);
    if (!pane || !panes.count(*pane)) continue;
    if (listed) listed->insert(*pane);
    if (f[1] != "0") continue;
    std::optional<int32_t> panePID = parseInt32(f[2]), serverPID = parseInt32(f[3]);
    if (!panePID || !serverPID) continue;
    std::optional<ProcessIdentity> root = processIdentity(*panePID);
    if (root && root->parentPID == *serverPID) roots.push_back(*root);
  }
  if (roots.empty()) return {};

  std::unordered_map<int32_t, std::vector<ProcessIdentity>> children;
  for (int32_t pid : allProcessIDs())
    if (std::optional<ProcessIdentity> identity = processIdentity(pid)) children[identity->parentPID].push_back(*identity);

  std::vector<ProcessIdentity> stack;
  for (const ProcessIdentity& root : roots)
    if (isLive(root)) stack.push_back(root);
  std::vector<ProcessIdentity> result;
  std::unordered_set<int32_t> visited;
  while (!stack.empty()) {
    ProcessIdentity next = stack.back();
    stack.pop_back();
    if (!visited.insert(next.pid).second) continue;
    result.push_back(next);
    auto it = children.find(next.pid);
    if (it != children.end()) stack.insert(stack.end(), it->second.begin(), it->second.end());
  }
  return result;
}

void TerminalSessionHost::kill(const std::vector<Uuid>& panes) {
  std::set<Uuid> set(panes.begin(), panes.end());
  if (set.empty()) return;
  std::set<Uuid> listed;
  std::vector<ProcessIdentity> processes = paneProcesses(set, &listed);
  // Each helper run costs a process start and a client of the server, which is most of a kill's
  // time: sessions that the listing just showed all exist end in one run. The helper drops the
  // rest of a command list at the first error, so a list that fails (a session that ended in
  // between) is run again one session per run, where each error stays its own.
  bool ended = false;
  if (set.size() > 1 && listed == set) {
    std::vector<std::string> words;
    for (const Uuid& pane : set) {
      if (!words.empty()) words.push_back(";");
      words.insert(words.end(), {"kill-session", "-t", sessionTarget(pane)});
    }
    HostResult<RunResult> r = run(words);
    ended = r.ok() && r.value->status == 0;
  }
  if (!ended)
    for (const Uuid& pane : set) (void)run({"kill-session", "-t", sessionTarget(pane)});

  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    bool anyLive = false;
    for (const ProcessIdentity& p : processes) {
      if (isLive(p)) {
        anyLive = true;
        break;
      }
    }
    if (!anyLive || std::chrono::steady_clock::now() >= start + kKillGrace) break;
    std::this_thread::sleep_for(kKillScanInterval);
  }
  // Descendants were listed after their ancestors, so walking backwards signals them first.
  for (auto it = processes.rbegin(); it != processes.rend(); ++it)
    if (isLive(*it)) ::kill(it->pid, SIGKILL);
}

bool TerminalSessionHost::serverListens() const {
  const std::string path = directory_ + "/server.sock";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return true;  // the helper's own run will tell
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;
  const bool listens = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  const int why = errno;
  close(fd);
  return listens || (why != ENOENT && why != ECONNREFUSED);
}

std::optional<std::vector<std::string>> TerminalSessionHost::sessionNames() {
  // Where nothing listens on the server's socket (none there, or one left by a server that ended)
  // there is no server, and a helper run (a process start, which a first start of the application
  // waits for) would only say so.
  awaitStart();
  if (!serverListens()) return std::nullopt;
  HostResult<RunResult> r = run({"list-sessions", "-F", "#{session_name}"});
  if (!r.ok() || r.value->status != 0) return std::nullopt;
  std::vector<std::string> names;
  for (const std::string& line : splitKeepingEmpty(r.value->output, '\n'))
    if (!line.empty()) names.push_back(line);
  return names;
}

void TerminalSessionHost::killSessionsNamed(const std::vector<std::string>& names) {
  std::vector<Uuid> panes;
  for (const std::string& name : names) {
    if (std::optional<Uuid> pane = paneOfSession(name)) {
      panes.push_back(*pane);
    } else {
      // "=" asks for this exact name, never a session it is a prefix of.
      (void)run({"kill-session", "-t", "=" + name});
    }
  }
  kill(panes);
}

}  // namespace kavro
