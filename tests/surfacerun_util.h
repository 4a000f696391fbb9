#pragma once
// The surfacerun fixture: runs the tool on a script in a private TMPDIR and splits its output
// by script line.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace surfacerun_test {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;  // standard error, when the fixture captures it
  // The lines after "> LINE" up to the next "> " line.
  std::vector<std::string> after(const std::string& line) const {
    std::vector<std::string> lines, got;
    size_t i = 0;
    while (i < out.size()) {
      size_t nl = out.find('\n', i);
      if (nl == std::string::npos) nl = out.size();
      lines.push_back(out.substr(i, nl - i));
      i = nl + 1;
    }
    bool in = false;
    for (const std::string& l : lines) {
      if (l.rfind("> ", 0) == 0) {
        if (in) break;
        in = l == "> " + line;
        continue;
      }
      // The renderer reports the scrollbar whenever it draws: not part of any step.
      if (in && l.rfind("action: scrollbar ", 0) != 0) got.push_back(l);
    }
    return got;
  }
  // The output without the renderer's scrollbar reports, which come whenever it draws and so may
  // fall between any two lines of a step.
  std::string steps() const {
    std::string kept;
    size_t i = 0;
    while (i < out.size()) {
      size_t nl = out.find('\n', i);
      nl = nl == std::string::npos ? out.size() : nl + 1;
      if (out.compare(i, 18, "action: scrollbar ") != 0) kept.append(out, i, nl - i);
      i = nl;
    }
    return kept;
  }
  bool has(const std::string& s) const { return steps().find(s) != std::string::npos; }
};

class SurfaceRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("surfacerun-test-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string file(const std::string& name, const std::string& text) {
    const fs::path p = dir / name;
    std::ofstream(p) << text;
    return p.string();
  }

  Outcome run(const std::string& script, std::vector<std::string> args = {}, std::vector<std::string> child = {}) {
    std::vector<std::string> argv{SURFACERUN_BINARY};
    // A loaded machine may take a while to start the sink: each step gets 30 s.
    if (std::find(args.begin(), args.end(), "--timeout") == args.end()) argv.insert(argv.end(), {"--timeout", "30"});
    for (auto& a : args) argv.push_back(a);
    argv.push_back(file("script", script));
    if (!child.empty()) {
      argv.push_back("--");
      for (auto& c : child) argv.push_back(c);
    }
    return exec(argv);
  }

  Outcome exec(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      if (capture_stderr) {
        const int fd = open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) dup2(fd, 2);
      }
      setenv("CORVATH_RESOURCES_DIR", KAVRO_RESOURCES_DIR, 1);
      setenv("TMPDIR", dir.c_str(), 1);
      for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> a;
      for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
      a.push_back(nullptr);
      execv(a[0], a.data());
      _exit(127);
    }
    close(out[1]);
    Outcome r;
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    if (capture_stderr) {
      std::ifstream f(dir / "stderr");
      r.err.assign(std::istreambuf_iterator<char>(f), {});
    }
    return r;
  }

  fs::path dir;
  // Standard error goes to Outcome::err instead of the test's own.
  bool capture_stderr = false;
};

}  // namespace surfacerun_test
