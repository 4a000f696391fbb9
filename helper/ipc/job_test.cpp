// Jobs outside the server: with no event loop a job is refused rather than started, and the
// command parser's fuzz harness (linked here as it is built for fuzzing) never starts a process,
// whatever its input says. This binary never creates an event loop, like the fuzz targets.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "helper/base/osdep.h"
#include "helper/ipc/job.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

class JobWithoutLoop : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vesk-job-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    marker_ = dir_ + "/ran";
  }
  void TearDown() override {
    unlink(marker_.c_str());
    rmdir(dir_.c_str());
  }

  // Runs body in a child process, so that a crash fails the test instead of the whole binary;
  // the child's exit status, or 128 + the signal that ended it.
  static int inChild(void (*body)(const std::string &), const std::string &arg) {
    pid_t pid = fork();
    if (pid == 0) {
      body(arg);
      // A process started on our behalf is a child of this process: none may exist.
      int status;
      _exit(waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD ? 0 : 3);
    }
    int status;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string dir_, marker_;
};

TEST_F(JobWithoutLoop, JobRunRefusesWithoutAnEventLoop) {
  ASSERT_EQ(osdep_event_base(), nullptr);
  int status = inChild(
      [](const std::string &marker) {
        std::string cmd = "touch " + marker;
        struct job *job = job_run(cmd.c_str(), 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, JOB_NOWAIT, -1, -1);
        if (job != nullptr)
          _exit(2);
      },
      marker_);
  EXPECT_EQ(status, 0);
  struct stat sb;
  EXPECT_NE(stat(marker_.c_str(), &sb), 0);
}

// Fault fixed: a #() in an %if condition ran its command while the text was only being parsed,
// and then crashed in the event library for want of a loop.
TEST_F(JobWithoutLoop, ParseHarnessConditionStartsNoProcess) {
  int status = inChild(
      [](const std::string &marker) {
        for (const std::string &text :
             {"%if \"#(touch " + marker + ")\"\n%endif\n",
              "%if \"#(touch " + marker + ")\"\nx\n%elif \"#{#(touch " + marker + ")}\"\n%endif"}) {
          LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(text.data()), text.size());
        }
      },
      marker_);
  EXPECT_EQ(status, 0);
  struct stat sb;
  EXPECT_NE(stat(marker_.c_str(), &sb), 0);
}

}  // namespace
