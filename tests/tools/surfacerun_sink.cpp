/*
 * Puts its own terminal in raw mode, connects to a Unix socket and then polls both ends. Frames
 * from the socket become terminal output or an exit, and bytes read from the terminal go back as
 * frames. A status request follows each output, so the terminal's reply shows that it has worked
 * through everything before it. A count of unanswered requests decides whether a reply is turned
 * into an acknowledgement or passed on as ordinary input.
 */
#include "tests/tools/surfacerun_sink.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace surfacerun {

namespace {

constexpr std::string_view kStatusReply = "\x1b[0n";
constexpr std::string_view kStatusRequest = "\x1b[5n";

// write() may take only part of the bytes, so this goes on with the rest until none are left. An
// interrupted call is retried.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

bool sendFrame(int fd, char type, std::string_view bytes) {
  std::string f(1, type);
  const uint32_t len = static_cast<uint32_t>(bytes.size());
  f.append(reinterpret_cast<const char*>(&len), sizeof len);
  f.append(bytes);
  return writeAll(fd, f);
}

// Until a frame is whole the buffer stays untouched: 'O' with length 2 and "hi" needs 7 bytes, so
// 6 buffered bytes give false. The length starts at offset 1, unaligned, hence the memcpy.
bool takeFrame(std::string& buffer, char& type, std::string& bytes) {
  if (buffer.size() < 5) return false;
  uint32_t len = 0;
  std::memcpy(&len, buffer.data() + 1, sizeof len);
  if (buffer.size() < 5 + size_t{len}) return false;
  type = buffer[0];
  bytes = buffer.substr(5, len);
  buffer.erase(0, 5 + size_t{len});
  return true;
}

int runSink(const char* socket_path) {
  termios t{};
  // Without raw mode the tty would echo input, hold it back until a newline and translate some
  // bytes.
  if (tcgetattr(0, &t) == 0) {
    cfmakeraw(&t);
    (void)tcsetattr(0, TCSANOW, &t);
  }
  const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket_path, sizeof addr.sun_path - 1);
  if (sock < 0 || connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 3;
  std::string from_tool, input;
  size_t pending = 0;  // status reports asked for and not yet answered
  char buf[4096];
  for (;;) {
    pollfd fds[2] = {{0, POLLIN, 0}, {sock, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return 4;
    }
    if (fds[1].revents != 0) {
      const ssize_t n = read(sock, buf, sizeof buf);
      if (n <= 0) return 0;
      from_tool.append(buf, static_cast<size_t>(n));
      char type = 0;
      std::string bytes;
      // One read can bring several frames or end inside one; the remainder waits in from_tool.
      while (takeFrame(from_tool, type, bytes)) {
        if (type == 'X') {
          _exit(bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]));
        } else if (type == 'O') {
          if (!writeAll(1, bytes) || !writeAll(1, kStatusRequest)) return 5;
          ++pending;
        }
      }
    }
    if (fds[0].revents != 0) {
      const ssize_t n = read(0, buf, sizeof buf);
      if (n <= 0) return 0;
      input.append(buf, static_cast<size_t>(n));
      // Forward everything but the replies to our own status requests; keep a tail that may
      // still become one.
      std::string forward;
      size_t i = 0;
      while (i < input.size()) {
        if (pending > 0 && input.compare(i, kStatusReply.size(), kStatusReply) == 0) {
          --pending;
          i += kStatusReply.size();
          if (!sendFrame(sock, 'A', {})) return 6;
          continue;
        }
        const std::string_view rest = std::string_view(input).substr(i);
        // With a request pending, "ab\x1b[0" forwards "ab" and keeps "\x1b[0" for the next read.
        // With none pending nothing is held back.
        if (pending > 0 && rest.size() < kStatusReply.size() && kStatusReply.substr(0, rest.size()) == rest) break;
        forward += input[i++];
      }
      input.erase(0, i);
      if (!forward.empty() && !sendFrame(sock, 'I', forward)) return 6;
    }
  }
}

}  // namespace surfacerun
