// Feeds arbitrary bytes to a message channel as they would arrive on the socket, cut at a point
// the input chooses: every message that comes out must lie within the frame limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

#include "helper/ipc/imsg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 60000)
    return 0;
  size_t cut = data[0] % size;
  data++;
  size--;

  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
    abort();
  struct imsgbuf ibuf;
  if (imsgbuf_init(&ibuf, fds[1]) != 0)
    abort();
  imsgbuf_allow_fdpass(&ibuf);

  const uint8_t *parts[2] = {data, data + cut};
  size_t lens[2] = {cut, size - cut};
  for (int i = 0; i < 2; i++) {
    if (lens[i] == 0)
      continue;
    if (write(fds[0], parts[i], lens[i]) != (ssize_t)lens[i])
      abort();
    if (imsgbuf_read(&ibuf) != 1)
      break;
    struct imsg imsg;
    int n;
    while ((n = imsgbuf_get(&ibuf, &imsg)) == 1) {
      size_t len = imsg_get_len(&imsg);
      if (len > MAX_IMSGSIZE - IMSG_HEADER_SIZE || imsg_get_fd(&imsg) != -1)
        abort();
      imsg_free(&imsg);
    }
    if (n == -1)
      break;
  }
  imsgbuf_clear(&ibuf);
  close(fds[0]);
  close(fds[1]);
  return 0;
}
