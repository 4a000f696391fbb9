#include "helper/ipc/file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <event2/buffer.h>
#include <event2/event.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "helper/ipc/proc.h"

namespace {

// Files opened without a client are read and written directly; the callback comes from the
// event loop.
class FileWithoutClient : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = proc_event_base;
    proc_event_base = event_base_new();
    char tmpl[] = "/tmp/vesk-file-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override {
    event_base_free(proc_event_base);
    proc_event_base = saved_;
    std::filesystem::remove_all(dir_);
  }

  struct Done {
    int calls = 0;
    int error = -1;
    std::string data;
  };
  static void done(struct client *, const char *, int error, int closed, struct evbuffer *buffer,
                   void *arg) {
    auto *d = static_cast<Done *>(arg);
    d->calls += closed;
    d->error = error;
    d->data.assign(reinterpret_cast<const char *>(evbuffer_pullup(buffer, -1)),
                   evbuffer_get_length(buffer));
  }
  void run() { event_base_loop(proc_event_base, EVLOOP_NONBLOCK); }

  struct event_base *saved_ = nullptr;
  std::string dir_;
};

TEST_F(FileWithoutClient, WriteThenReadAPath) {
  std::string path = dir_ + "/f";
  Done w;
  file_write(nullptr, path.c_str(), 0, "abc", 3, done, &w);
  run();
  EXPECT_EQ(w.calls, 1);
  EXPECT_EQ(w.error, 0);
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "abc");

  Done r;
  EXPECT_EQ(file_read(nullptr, path.c_str(), done, &r), nullptr);
  run();
  EXPECT_EQ(r.calls, 1);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.data, "abc");
}

TEST_F(FileWithoutClient, ErrorsReachTheCallback) {
  const struct {
    bool write;
    std::string path;
    int error;
  } cases[] = {
      {false, "-", EBADF},
      {true, "-", EBADF},
      {false, dir_ + "/missing", ENOENT},
      {true, dir_ + "/no/such/dir", ENOENT},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    Done d;
    if (c.write)
      file_write(nullptr, c.path.c_str(), 0, "x", 1, done, &d);
    else
      EXPECT_EQ(file_read(nullptr, c.path.c_str(), done, &d), nullptr);
    run();
    EXPECT_EQ(d.calls, 1);
    EXPECT_EQ(d.error, c.error);
  }
}

}  // namespace
