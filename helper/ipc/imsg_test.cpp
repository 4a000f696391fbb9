// Message framing over a real socket pair: limits, reassembly of partial reads, the descriptor
// that travels with one write, and refused headers.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "helper/ipc/imsg.h"

namespace {

// Each test gets a fresh connected pair: sender_ on fds_[0] and receiver_ on fds_[1]. Tests either
// go through both channels, or bypass one end with raw() or a plain read() to check the exact
// bytes on the wire.
class Channel : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    ASSERT_EQ(imsgbuf_init(&sender_, fds_[0]), 0);
    ASSERT_EQ(imsgbuf_init(&receiver_, fds_[1]), 0);
    imsgbuf_allow_fdpass(&sender_);
    imsgbuf_allow_fdpass(&receiver_);
    // Only the receiving end is non-blocking, so a read with nothing waiting returns instead of
    // hanging the test; writes on fds_[0] still block.
    fcntl(fds_[1], F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    imsgbuf_clear(&sender_);
    imsgbuf_clear(&receiver_);
    close(fds_[0]);
    close(fds_[1]);
  }

  // Writes raw bytes on the sender's end.
  void raw(const void *data, size_t len) {
    ASSERT_EQ(write(fds_[0], data, len), (ssize_t)len);
  }

  // The len argument goes in as given: it must count the 16 header bytes, and it may carry the
  // descriptor mark or a deliberately bad value. The last field is pid -1 as an unsigned 32-bit
  // number.
  static std::string header(uint32_t type, uint32_t len, uint32_t peerid = 8) {
    struct imsg_header h = {type, len, peerid, 0xffffffffU};
    return std::string(reinterpret_cast<const char *>(&h), sizeof h);
  }

  // Reads what is there and returns every complete message as (type, payload, descriptor).
  struct Message {
    uint32_t type;
    std::string payload;
    int fd;
  };
  std::vector<Message> receive(int *status = nullptr) {
    int rv = imsgbuf_read(&receiver_);
    if (status != nullptr)
      *status = rv;
    std::vector<Message> out;
    struct imsg imsg;
    while (imsgbuf_get(&receiver_, &imsg) == 1) {
      Message m;
      m.type = imsg_get_type(&imsg);
      // An empty payload has null data, so an empty literal stands in for it. Passing the length
      // keeps zero bytes inside the payload.
      m.payload.assign(static_cast<char *>(imsg.data) == nullptr ? "" : static_cast<char *>(imsg.data),
                       imsg_get_len(&imsg));
      // Taken before imsg_free, so the descriptor outlives the message and the test that receives
      // one must close it.
      m.fd = imsg_get_fd(&imsg);
      out.push_back(m);
      imsg_free(&imsg);
    }
    return out;
  }

  int fds_[2];
  struct imsgbuf sender_;
  struct imsgbuf receiver_;
};

TEST_F(Channel, ComposeAcceptsTheLargestMessageAndRefusesOneByteMore) {
  // 16384 - 16 = 16368 payload bytes fill the frame exactly; the byte pushed later makes it 16385.
  std::string payload(MAX_IMSGSIZE - IMSG_HEADER_SIZE, 'x');
  EXPECT_EQ(imsg_compose(&sender_, 200, 8, -1, -1, payload.data(), payload.size()), 1);
  payload.push_back('y');
  errno = 0;
  EXPECT_EQ(imsg_compose(&sender_, 200, 8, -1, -1, payload.data(), payload.size()), -1);
  EXPECT_EQ(errno, ERANGE);
  // The refused message leaves nothing behind in the queue.
  EXPECT_EQ(imsgbuf_queuelen(&sender_), 1u);

  ASSERT_EQ(imsgbuf_flush(&sender_), 0);
  std::vector<Message> got;
  // One read may return only part of the frame, which yields no message, so reading repeats until
  // it is whole.
  while (got.empty())
    got = receive();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].payload.size(), (size_t)(MAX_IMSGSIZE - IMSG_HEADER_SIZE));
}

TEST_F(Channel, HeaderFieldsAreHostOrderWithVersionAndPid) {
  ASSERT_EQ(imsg_compose(&sender_, 101, 8, -1, -1, "xterm", 6), 1);
  ASSERT_EQ(imsgbuf_flush(&sender_), 0);
  unsigned char buf[64];
  // 16 header bytes plus the 6 of "xterm" with its terminating zero, which also ends the string
  // built from buf + 16 below.
  ASSERT_EQ(read(fds_[1], buf, sizeof buf), 22);
  struct imsg_header h;
  memcpy(&h, buf, sizeof h);
  EXPECT_EQ(h.type, 101u);
  EXPECT_EQ(h.len, 22u);
  EXPECT_EQ(h.peerid, 8u);
  EXPECT_EQ(h.pid, 0xffffffffU);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf) + 16), "xterm");
}

TEST_F(Channel, OversizeOrShortLengthFieldsFailTheRead) {
  // One below the header size, zero, one above the limit, and the largest value that leaves bit 31
  // clear. Only a header is sent, so the length alone must cause the refusal.
  for (uint32_t len : {15u, 0u, (uint32_t)MAX_IMSGSIZE + 1, 0x7fffffffU}) {
    SCOPED_TRACE(len);
    // A refused stream cannot be reused, so each length gets a new pair; the fixture's own
    // TearDown releases the last one.
    TearDown();
    SetUp();
    std::string h = header(200, len);
    raw(h.data(), h.size());
    int status;
    EXPECT_TRUE(receive(&status).empty());
    EXPECT_EQ(status, -1);
  }
}

TEST_F(Channel, MarkedHeaderWithoutDescriptorGivesMessageWithoutOne) {
  // The descriptor mark plus a length of 16, a bare header. raw() uses plain write(), which cannot
  // carry a descriptor.
  std::string h = header(104, 0x80000010U);
  raw(h.data(), h.size());
  auto got = receive();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, 104u);
  EXPECT_EQ(got[0].payload, "");
  EXPECT_EQ(got[0].fd, -1);
}

TEST_F(Channel, MessagesAreReassembledAcrossReadsAndSplitWithinOne) {
  std::string a = header(101, 16 + 4) + std::string("abc", 4);
  std::string b = header(102, 16 + 3) + std::string("de", 3);
  std::string both = a + b;
  // Two messages in one read.
  raw(both.data(), both.size());
  auto got = receive();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].payload, std::string("abc", 4));
  EXPECT_EQ(got[1].payload, std::string("de", 3));

  // One message over three reads, the first shorter than a header: it comes out once, whole.
  std::string big = header(200, 16 + 100) + std::string(100, 'z');
  // Pieces of 7, 53 and 56 bytes: the second completes the header and brings 44 payload bytes, the
  // third the remaining 56.
  size_t cuts[] = {0, 7, 60, big.size()};
  for (int i = 0; i < 3; i++) {
    raw(big.data() + cuts[i], cuts[i + 1] - cuts[i]);
    got = receive();
    if (i < 2) {
      EXPECT_TRUE(got.empty()) << i;
    }
  }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].payload, std::string(100, 'z'));
}

TEST_F(Channel, DescriptorTravelsWithTheFirstByteOfItsMessage) {
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  ASSERT_EQ(imsg_compose(&sender_, 1, 8, -1, -1, "A", 1), 1);
  ASSERT_EQ(imsg_compose(&sender_, 2, 8, -1, pipefd[1], "B", 1), 1);
  ASSERT_EQ(imsg_compose(&sender_, 3, 8, -1, -1, "C", 1), 1);

  // The first write stops before B, whose descriptor must start a write of its own.
  ASSERT_EQ(imsgbuf_write(&sender_), 0);
  EXPECT_EQ(imsgbuf_queuelen(&sender_), 2u);
  auto got = receive();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, 1u);

  // C has no descriptor, so it can share the write that B starts.
  ASSERT_EQ(imsgbuf_write(&sender_), 0);
  EXPECT_EQ(imsgbuf_queuelen(&sender_), 0u);
  got = receive();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].type, 2u);
  EXPECT_EQ(got[1].type, 3u);
  EXPECT_EQ(got[1].fd, -1);
  ASSERT_GE(got[0].fd, 0);

  // The received descriptor is the pipe's write end.
  ASSERT_EQ(write(got[0].fd, "x", 1), 1);
  char c;
  ASSERT_EQ(read(pipefd[0], &c, 1), 1);
  EXPECT_EQ(c, 'x');
  close(got[0].fd);
  close(pipefd[0]);
}

TEST_F(Channel, EndOfFileReadsAsZero) {
  close(fds_[0]);
  // Gives TearDown a valid descriptor to close in place of the one closed here.
  fds_[0] = open("/dev/null", O_RDONLY);
  int status;
  receive(&status);
  EXPECT_EQ(status, 0);
}

TEST(Ibuf, StringFieldsAndBoundsChecks) {
  struct ibuf *buf = ibuf_dynamic(0, 64);
  ASSERT_NE(buf, nullptr);
  errno = 0;
  // Three bytes hold only "ab" and the terminator. The truncated field is still appended although
  // the call reports failure.
  EXPECT_EQ(ibuf_add_strbuf(buf, "abc", 3), -1);
  EXPECT_EQ(errno, EOVERFLOW);
  EXPECT_EQ(ibuf_size(buf), 3u);
  EXPECT_EQ(std::string(static_cast<char *>(ibuf_data(buf)), 3), std::string("ab\0", 3));

  EXPECT_EQ(ibuf_add_h32(buf, 0x100000000ULL), -1);  // does not fit 32 bits
  EXPECT_EQ(ibuf_add_n16(buf, 0x1234), 0);
  uint16_t v;
  // Skipping the 3-byte string lands on 0x1234, which shows that the refused 32-bit add wrote
  // nothing.
  EXPECT_EQ(ibuf_skip(buf, 3), 0);
  EXPECT_EQ(ibuf_get_n16(buf, &v), 0);
  EXPECT_EQ(v, 0x1234);
  errno = 0;
  EXPECT_EQ(ibuf_get_n16(buf, &v), -1);
  EXPECT_EQ(errno, EBADMSG);

  // Growth stops at the maximum.
  std::string big(59, 'q');
  // 3 + 2 + 59 = 64 bytes, exactly the maximum; bytes already read still count towards it.
  EXPECT_EQ(ibuf_add(buf, big.data(), big.size()), 0);
  errno = 0;
  EXPECT_EQ(ibuf_add(buf, "!", 1), -1);
  EXPECT_EQ(errno, ERANGE);
  ibuf_free(buf);
}

}  // namespace
