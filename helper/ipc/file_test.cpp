/*
 * Checks reads and writes made without a client, the errors they report and the size limit on
 * reads, the last one also with messages fed in for a peer on a socket pair. Each test has its own
 * event base and temporary directory. Completions are queued, so a test must call run() before it
 * looks at what the callback saved.
 */
#include "helper/ipc/file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <event2/buffer.h>
#include <event2/event.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "helper/ipc/proc.h"

namespace {

// Files opened without a client are read and written directly; the callback comes from the
// event loop.
class FileWithoutClient : public testing::Test {
 protected:
  // proc_event_base is global, so the old value is kept and put back in TearDown for whatever runs
  // next.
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

  // error starts at -1, so a later 0 shows that the callback really ran.
  struct Done {
    int calls = 0;
    int error = -1;
    std::string data;
  };
  static void done(struct client *, const char *, int error, int closed, struct evbuffer *buffer,
                   void *arg) {
    auto *d = static_cast<Done *>(arg);
    // closed is 1 for the final call and 0 for progress, so calls counts completions alone.
    d->calls += closed;
    d->error = error;
    // Copied, because the stream frees its buffer after the final callback.
    d->data.assign(reinterpret_cast<const char *>(evbuffer_pullup(buffer, -1)),
                   evbuffer_get_length(buffer));
  }
  // One pass that runs what is queued and returns instead of waiting for more.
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
  // A new file holding pane text is private to the user.
  struct stat sb;
  ASSERT_EQ(stat(path.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0600u);

  Done r;
  // Null is the expected return: without a client the read is over before the call returns.
  EXPECT_EQ(file_read(nullptr, path.c_str(), done, &r), nullptr);
  run();
  EXPECT_EQ(r.calls, 1);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.data, "abc");
}

TEST_F(FileWithoutClient, ErrorsReachTheCallback) {
  // "-" fails because there is no client whose stream it could be. A missing file fails to open
  // for reading, while a write would create it, so the write case uses a missing directory.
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

// Fault fixed: data a client sent for a read, and a local file without end, were added to the
// server's buffer without bound.
TEST_F(FileWithoutClient, ReadsStopAtTheLimitWithEFBIG) {
  struct Result {
    int done = 0, error = -1;
    size_t kept = 0;
  };
  auto finished = [](struct client *, const char *, int error, int closed,
                     struct evbuffer *buffer, void *arg) {
    auto *r = static_cast<Result *>(arg);
    // The peer read also calls back after each block; only its end matters here.
    if (!closed)
      return;
    r->done++;
    r->error = error;
    r->kept = evbuffer_get_length(buffer);
  };

  Result local;
  // This device has no end, so the limit alone stops the loop.
  EXPECT_EQ(file_read(nullptr, "/dev/zero", finished, &local), nullptr);
  run();
  EXPECT_EQ(local.done, 1);
  EXPECT_EQ(local.error, EFBIG);
  EXPECT_LE(local.kept, FILE_READ_MAX);

  // A client that keeps sending: the read fails, the client is told to stop, and what it still
  // sends for the stream is ignored.
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  struct proc *tp = proc_start("file-test");
  struct peer *peer = proc_add_peer(
      tp, fds[0], [](struct imsg *, void *) {}, nullptr);
  client_files tree;
  Result remote;
  file_create_with_peer(peer, &tree, 9, finished, &remote);

  // The payload is the stream number followed by 16364 data bytes.
  std::string block(sizeof(struct msg_read_data) + 16364, 'x');
  int stream = 9;
  memcpy(block.data(), &stream, sizeof stream);
  struct imsg imsg;
  memset(&imsg, 0, sizeof imsg);
  imsg.hdr.type = MSG_READ;
  imsg.hdr.len = (uint32_t)(IMSG_HEADER_SIZE + block.size());
  imsg.data = block.data();
  // 4101 blocks make 67108764 bytes, 100 short of the limit, so the 4102nd fails the read. The
  // loop sends 4106, and the last four find no stream.
  for (size_t sent = 0; sent < FILE_READ_MAX + 4 * 16364; sent += 16364)
    ASSERT_EQ(file_read_data(&tree, &imsg), 0);
  EXPECT_TRUE(tree.empty());
  struct msg_read_done done_msg = {9, 0};
  imsg.hdr.type = MSG_READ_DONE;
  imsg.hdr.len = (uint32_t)(IMSG_HEADER_SIZE + sizeof done_msg);
  imsg.data = &done_msg;
  // A late answer for the finished stream must be accepted without a second completion;
  // remote.done would show it.
  EXPECT_EQ(file_read_done(&tree, &imsg), 0);
  run();
  EXPECT_EQ(remote.done, 1);
  EXPECT_EQ(remote.error, EFBIG);
  EXPECT_LE(remote.kept, FILE_READ_MAX);

  proc_flush_peer(peer);
  run();
  uint32_t header[4] = {};
  // The other end of the socket pair plays the client: the first message it receives must be the
  // cancel.
  ASSERT_EQ(read(fds[1], header, sizeof header), (ssize_t)sizeof header);
  EXPECT_EQ(header[0], (uint32_t)MSG_READ_CANCEL);
  proc_remove_peer(peer);
  close(fds[1]);
  free(const_cast<char *>(tp->name));
  free(tp);
}

}  // namespace
