/*
 * Starts processes for the benchmarks and finds a running server through /proc. vesk_run blocks
 * until its child's output ends and the child is reaped, while vesk_pty_start returns at once and
 * leaves the pid and the master descriptor to its caller. Both build argv as pointers into the
 * strings of a local vector, which must stay unchanged until the process has started.
 */
#include "bench/vesk_run.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char **environ;

std::string vesk_run(const std::string &socket, const std::string &conf,
                     const std::vector<std::string> &words, int *status) {
  std::vector<std::string> args = {"kavro-vesk", "-S", socket, "-f", conf};
  args.insert(args.end(), words.begin(), words.end());
  std::vector<char *> argv;
  for (auto &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  // Close-on-exec keeps both pipe ends out of the new program; the dup2 copy on descriptor 1 lacks
  // the flag and survives.
  if (pipe2(out, O_CLOEXEC) != 0) {
    std::perror("pipe2");
    std::exit(1);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid;
  const char *binary = std::getenv("KAVRO_VESK");
  if (posix_spawn(&pid, binary != nullptr ? binary : VESK_BINARY, &actions, nullptr, argv.data(),
                  environ) != 0) {
    std::perror("posix_spawn");
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  // While this write end stayed open, the read loop would never see end of file.
  close(out[1]);
  std::string text;
  char buf[65536];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0)
    text.append(buf, (size_t)n);
  close(out[0]);
  // Reaped only after draining: a child blocked on a full pipe would never exit.
  waitpid(pid, status, 0);
  return text;
}

pid_t vesk_server_pid(const std::string &socket) {
  DIR *d = opendir("/proc");
  if (d == nullptr)
    return -1;
  pid_t found = -1;
  // The NULs on both sides match a whole argument, so /tmp/a does not match /tmp/ab.
  const std::string arg = std::string(1, '\0') + socket + '\0';
  while (dirent *e = readdir(d)) {
    // Names that don't start with a number, such as self, give 0 and are skipped.
    pid_t pid = (pid_t)std::atoi(e->d_name);
    if (pid <= 0)
      continue;
    std::ifstream f(std::string("/proc/") + e->d_name + "/cmdline", std::ios::binary);
    std::string args((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (args.find(arg) != std::string::npos) {
      found = pid;
      break;
    }
  }
  closedir(d);
  return found;
}

pid_t vesk_pty_start(std::vector<std::string> args, int *master) {
  std::vector<char *> argv;
  for (auto &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  // Rows come first: 24 rows of 80 columns.
  struct winsize ws = {24, 80, 0, 0};
  pid_t pid = forkpty(master, nullptr, nullptr, &ws);
  if (pid < 0) {
    std::perror("forkpty");
    std::exit(1);
  }
  if (pid == 0) {
    // IUTF8, as every pane's pty and a UTF-8 terminal's pty have it: with it the kernel's pty is
    // itself markedly slower for non-ASCII output (a 32 MB mixed Unicode file through a bare pty,
    // median of 16: 750 against 525 ms), a cost a yardstick without it would charge the helper.
    struct termios tio;
    if (tcgetattr(STDIN_FILENO, &tio) == 0) {
      tio.c_iflag |= IUTF8;
      (void)tcsetattr(STDIN_FILENO, TCSANOW, &tio);
    }
    setenv("TERM", "xterm-256color", 1);
    execv(argv[0], argv.data());
    // _exit doesn't flush stdio buffers copied from the parent, which would print their text
    // twice.
    _exit(127);
  }
  return pid;
}
