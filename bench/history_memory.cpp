// history_memory
//
// What the history costs: the optimised kavro-vesk on a private socket with 10 windows, each a
// pane that ran `cat` of a file of LINES lines into a history of LINES lines, then the server's
// resident size. Three loads: text lines of 68 characters, lines of 68 columns of Chinese words
// (wide characters of three bytes) between spaces, and what `seq 1 LINES` writes. The same
// server with 10 panes that wrote nothing gives the fixed part. Prints per load
// "<load> text <MiB> rss <MiB> empty <MiB> ratio <(rss - empty) / text> per_line <bytes>".
// KAVRO_VESK names another kavro-vesk binary to measure instead of the one built beside this.
// Usage: history_memory [LINES]  (default 100000)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "bench/vesk_run.h"

namespace {

constexpr int kWindows = 10;

double rssMiB(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (f >> key) {
    if (key == "VmRSS:") {
      double kb;
      f >> kb;
      return kb / 1024.0;
    }
  }
  return -1;
}

// Runs one load: kWindows panes each running `cat file`, waits until every pane is dead (they are
// kept by remain-on-exit) and returns the server's resident size.
double load(const std::string &dir, const std::string &name, const std::string &file,
            unsigned int lines) {
  const std::string conf = dir + "/" + name + ".conf", sock = dir + "/" + name + ".sock";
  {
    std::ofstream c(conf);
    c << "set -g history-limit " << lines << "\nset -g remain-on-exit on\n";
  }
  const std::string command = "exec cat '" + file + "'";
  int status;
  vesk_run(sock, conf, {"new-session", "-d", "-x", "80", "-y", "24", command}, &status);
  for (int i = 1; i < kWindows; i++)
    vesk_run(sock, conf, {"new-window", "-d", command}, &status);
  std::string all_dead;
  for (int i = 0; i < kWindows; i++)
    all_dead += "1\n";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  for (;;) {
    std::string dead = vesk_run(sock, conf, {"list-panes", "-a", "-F", "#{pane_dead}"}, &status);
    if (dead == all_dead)
      break;
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "history_memory: panes still running: %s\n", dead.c_str());
      std::exit(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  pid_t pid = vesk_server_pid(sock);
  double rss = pid == -1 ? -1 : rssMiB(pid);
  vesk_run(sock, conf, {"kill-server"}, &status);
  unlink(conf.c_str());
  unlink(sock.c_str());
  return rss;
}

void writeFile(const std::string &path, const std::string &text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  if (!f) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char **argv) {
  const unsigned int lines = argc > 1 ? (unsigned int)std::strtoul(argv[1], nullptr, 10) : 100000;
  char tmpl[] = "/tmp/history_memory.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = tmpl;

  // A screenful more than the history holds, so that every history line is in use.
  std::mt19937 rng(7);
  static const char *const hanzi[] = {"\xe4\xb8\xad", "\xe6\x96\x87", "\xe6\x97\xa5",
                                      "\xe6\x9c\xac", "\xe8\xaa\x9e", "\xe5\xad\x97",
                                      "\xe4\xba\xba", "\xe5\xa4\xa7"};
  std::string text, wide, seq;
  for (unsigned int i = 0; i < lines + 24; i++) {
    std::string wide_line;
    for (unsigned int columns = 0; columns + 2 <= 68;) {
      if (columns != 0 && rng() % 4 == 0) {
        wide_line += ' ';
        columns++;
        continue;
      }
      wide_line += hanzi[rng() % 8];
      columns += 2;
    }
    wide += wide_line + "\n";
    std::string line;
    while (line.size() < 68) {
      if (!line.empty())
        line += ' ';
      for (unsigned int n = 2 + rng() % 9; n > 0; n--)
        line += (char)('a' + rng() % 26);
    }
    line.resize(68);
    text += line + "\n";
    seq += std::to_string(i + 1) + "\n";
  }
  const std::string text_file = dir + "/text", seq_file = dir + "/seq", empty_file = dir + "/empty";
  const std::string wide_file = dir + "/wide";
  writeFile(text_file, text);
  writeFile(wide_file, wide);
  writeFile(seq_file, seq);
  writeFile(empty_file, "");

  const double empty = load(dir, "empty", empty_file, lines);
  const struct {
    const char *name;
    const std::string &file;
    size_t bytes;
  } loads[] = {{"text68", text_file, text.size()},
               {"wide68", wide_file, wide.size()},
               {"seq", seq_file, seq.size()}};
  for (const auto &l : loads) {
    double rss = load(dir, l.name, l.file, lines);
    // The text held: every window's history and screen, the bytes of its lines without newlines.
    double held = (double)(l.bytes - (lines + 24)) * kWindows / (1024.0 * 1024.0);
    double per_line = (rss - empty) * 1024.0 * 1024.0 / ((double)(lines + 24) * kWindows);
    std::printf("%s text %.1f rss %.1f empty %.1f ratio %.2f per_line %.0f\n", l.name, held, rss,
                empty, (rss - empty) / held, per_line);
    std::fflush(stdout);
  }
  for (const char *f : {"text", "wide", "seq", "empty"})
    unlink((dir + "/" + f).c_str());
  rmdir(dir.c_str());
  return 0;
}
