/*
 * Buffers bytes and frames them into messages, each able to carry one file descriptor over a
 * socket. The unread part of an ibuf lies between rpos and wpos; a msgbuf holds a write queue and
 * a receive queue of them, and an imsgbuf adds message headers. To send, a message is composed and
 * queued, and a later write call gathers the queue. To receive, imsgbuf_read splits the bytes into
 * whole messages, which imsgbuf_get hands out. The fd field of an ibuf is a descriptor it owns, -1
 * for none, or -2 for a borrowed view, which cannot grow, be queued or be freed.
 */
#include "helper/ipc/imsg.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <endian.h>
#include <sys/socket.h>
#include <unistd.h>

// Grows to exactly wpos + len and needs that to exceed size. With size 16, wpos 16 and len 4, need
// is 20 and bytes 16 to 19 are zeroed. A failed realloc leaves the old block in place.
static int ibuf_realloc(struct ibuf *buf, size_t len) {
  size_t need = buf->wpos + len;
  unsigned char *b = static_cast<unsigned char *>(realloc(buf->buf, need));
  if (b == nullptr)
    return -1;
  memset(b + buf->size, 0, need - buf->size);
  buf->buf = b;
  buf->size = need;
  return 0;
}

// size equals max, so this buffer never grows; msgbuf_read_parse relies on ibuf_left reaching 0
// when it is full.
struct ibuf *ibuf_open(size_t len) {
  if (len == 0) {
    errno = EINVAL;
    return nullptr;
  }
  struct ibuf *buf = static_cast<struct ibuf *>(calloc(1, sizeof *buf));
  if (buf == nullptr)
    return nullptr;
  buf->buf = static_cast<unsigned char *>(calloc(len, 1));
  if (buf->buf == nullptr) {
    free(buf);
    return nullptr;
  }
  buf->size = buf->max = len;
  buf->fd = -1;
  return buf;
}

struct ibuf *ibuf_dynamic(size_t len, size_t max) {
  if (max == 0 || max < len) {
    errno = EINVAL;
    return nullptr;
  }
  struct ibuf *buf = static_cast<struct ibuf *>(calloc(1, sizeof *buf));
  if (buf == nullptr)
    return nullptr;
  if (len > 0) {
    buf->buf = static_cast<unsigned char *>(calloc(len, 1));
    if (buf->buf == nullptr) {
      free(buf);
      return nullptr;
    }
  }
  buf->size = len;
  buf->max = max;
  buf->fd = -1;
  return buf;
}

// The returned pointer holds only until the next growth, since realloc may move the block.
void *ibuf_reserve(struct ibuf *buf, size_t len) {
  if (len > SIZE_MAX - buf->wpos) {
    errno = ERANGE;
    return nullptr;
  }
  if (buf->fd == -2) {
    errno = EINVAL;
    return nullptr;
  }
  if (buf->wpos + len > buf->size) {
    if (buf->wpos + len > buf->max) {
      errno = ERANGE;
      return nullptr;
    }
    if (ibuf_realloc(buf, len) == -1)
      return nullptr;
  }
  void *b = buf->buf + buf->wpos;
  buf->wpos += len;
  return b;
}

int ibuf_add(struct ibuf *buf, const void *data, size_t len) {
  if (len == 0)
    return 0;
  void *b = ibuf_reserve(buf, len);
  if (b == nullptr)
    return -1;
  memcpy(b, data, len);
  return 0;
}

int ibuf_add_ibuf(struct ibuf *buf, const struct ibuf *from) {
  return ibuf_add(buf, ibuf_data(from), ibuf_size(from));
}

// A value too big for its width breaks out to EINVAL with nothing written: 65535 fits two bytes,
// 65536 does not. With network set, 0x1234 is stored as 12 34; otherwise host order is kept.
static int ibuf_add_value(struct ibuf *buf, uint64_t value, unsigned int width, bool network) {
  unsigned char bytes[8];
  switch (width) {
  case 1:
    if (value > UINT8_MAX)
      break;
    bytes[0] = (unsigned char)value;
    return ibuf_add(buf, bytes, 1);
  case 2: {
    if (value > UINT16_MAX)
      break;
    uint16_t v = network ? htobe16((uint16_t)value) : (uint16_t)value;
    return ibuf_add(buf, &v, 2);
  }
  case 4: {
    if (value > UINT32_MAX)
      break;
    uint32_t v = network ? htobe32((uint32_t)value) : (uint32_t)value;
    return ibuf_add(buf, &v, 4);
  }
  default: {
    uint64_t v = network ? htobe64(value) : value;
    return ibuf_add(buf, &v, 8);
  }
  }
  errno = EINVAL;
  return -1;
}

int ibuf_add_n8(struct ibuf *buf, uint64_t value) { return ibuf_add_value(buf, value, 1, true); }
int ibuf_add_n16(struct ibuf *buf, uint64_t value) { return ibuf_add_value(buf, value, 2, true); }
int ibuf_add_n32(struct ibuf *buf, uint64_t value) { return ibuf_add_value(buf, value, 4, true); }
int ibuf_add_n64(struct ibuf *buf, uint64_t value) { return ibuf_add_value(buf, value, 8, true); }
int ibuf_add_h16(struct ibuf *buf, uint64_t value) { return ibuf_add_value(buf, value, 2, false); }
int ibuf_add_h32(struct ibuf *buf, uint64_t value) { return ibuf_add_value(buf, value, 4, false); }
int ibuf_add_h64(struct ibuf *buf, uint64_t value) { return ibuf_add_value(buf, value, 8, false); }

int ibuf_add_zero(struct ibuf *buf, size_t len) {
  if (len == 0)
    return 0;
  void *b = ibuf_reserve(buf, len);
  if (b == nullptr)
    return -1;
  memset(b, 0, len);
  return 0;
}

// abc with len 8 gives three letters and five zeros. A string of len or more characters is cut to
// len - 1 plus a NUL; the call then returns -1, yet the field has been added.
int ibuf_add_strbuf(struct ibuf *buf, const char *str, size_t len) {
  char *b = static_cast<char *>(ibuf_reserve(buf, len));
  if (b == nullptr)
    return -1;
  memset(b, 0, len);
  size_t n = strlen(str);
  if (n >= len) {
    if (len > 0)
      memcpy(b, str, len - 1);
    errno = EOVERFLOW;
    return -1;
  }
  memcpy(b, str, n);
  return 0;
}

// pos counts from the read position. Testing pos first and then len against have - pos avoids a
// sum that could wrap: with 10 unread bytes, pos 8 allows a len of at most 2.
void *ibuf_seek(struct ibuf *buf, size_t pos, size_t len) {
  size_t have = buf->wpos - buf->rpos;
  if (pos > have || len > have - pos) {
    errno = ERANGE;
    return nullptr;
  }
  return buf->buf + buf->rpos + pos;
}

int ibuf_set(struct ibuf *buf, size_t pos, const void *data, size_t len) {
  void *b = ibuf_seek(buf, pos, len);
  if (b == nullptr)
    return -1;
  if (len > 0)
    memcpy(b, data, len);
  return 0;
}

static int ibuf_set_value(struct ibuf *buf, size_t pos, uint64_t value, unsigned int width,
                          bool network) {
  switch (width) {
  case 1: {
    if (value > UINT8_MAX)
      break;
    uint8_t v = (uint8_t)value;
    return ibuf_set(buf, pos, &v, 1);
  }
  case 2: {
    if (value > UINT16_MAX)
      break;
    uint16_t v = network ? htobe16((uint16_t)value) : (uint16_t)value;
    return ibuf_set(buf, pos, &v, 2);
  }
  case 4: {
    if (value > UINT32_MAX)
      break;
    uint32_t v = network ? htobe32((uint32_t)value) : (uint32_t)value;
    return ibuf_set(buf, pos, &v, 4);
  }
  default: {
    uint64_t v = network ? htobe64(value) : value;
    return ibuf_set(buf, pos, &v, 8);
  }
  }
  errno = EINVAL;
  return -1;
}

int ibuf_set_n8(struct ibuf *b, size_t p, uint64_t v) { return ibuf_set_value(b, p, v, 1, true); }
int ibuf_set_n16(struct ibuf *b, size_t p, uint64_t v) { return ibuf_set_value(b, p, v, 2, true); }
int ibuf_set_n32(struct ibuf *b, size_t p, uint64_t v) { return ibuf_set_value(b, p, v, 4, true); }
int ibuf_set_n64(struct ibuf *b, size_t p, uint64_t v) { return ibuf_set_value(b, p, v, 8, true); }
int ibuf_set_h16(struct ibuf *b, size_t p, uint64_t v) { return ibuf_set_value(b, p, v, 2, false); }
int ibuf_set_h32(struct ibuf *b, size_t p, uint64_t v) { return ibuf_set_value(b, p, v, 4, false); }
int ibuf_set_h64(struct ibuf *b, size_t p, uint64_t v) { return ibuf_set_value(b, p, v, 8, false); }

int ibuf_set_maxsize(struct ibuf *buf, size_t max) {
  if (buf->fd == -2) {
    errno = EINVAL;
    return -1;
  }
  if (max > buf->max) {
    errno = ERANGE;
    return -1;
  }
  buf->max = max;
  return 0;
}

size_t ibuf_left(const struct ibuf *buf) {
  if (buf->fd == -2)
    return 0;
  return buf->max - buf->wpos;
}

// len counts unread bytes. With rpos 4 and wpos 10, len 3 moves wpos to 7, while len 8 adds two
// zeros.
int ibuf_truncate(struct ibuf *buf, size_t len) {
  if (ibuf_size(buf) >= len) {
    buf->wpos = buf->rpos + len;
    return 0;
  }
  if (buf->fd == -2) {
    errno = ERANGE;
    return -1;
  }
  return ibuf_add_zero(buf, len - ibuf_size(buf));
}

void ibuf_rewind(struct ibuf *buf) {
  buf->rpos = 0;
}

// Makes a view over memory the caller keeps alive. The struct is overwritten without freeing, so
// it must not hold a buffer of its own.
void ibuf_from_buffer(struct ibuf *buf, void *data, size_t len) {
  memset(buf, 0, sizeof *buf);
  buf->buf = static_cast<unsigned char *>(data);
  buf->size = buf->wpos = len;
  buf->fd = -2;
}

void ibuf_from_ibuf(struct ibuf *buf, const struct ibuf *from) {
  ibuf_from_buffer(buf, ibuf_data(from), ibuf_size(from));
}

int ibuf_get(struct ibuf *buf, void *data, size_t len) {
  if (ibuf_size(buf) < len) {
    errno = EBADMSG;
    return -1;
  }
  if (len > 0)
    memcpy(data, ibuf_data(buf), len);
  buf->rpos += len;
  return 0;
}

// out shares the memory of buf, so it must not outlive that block.
int ibuf_get_ibuf(struct ibuf *buf, size_t len, struct ibuf *out) {
  if (ibuf_size(buf) < len) {
    errno = EBADMSG;
    return -1;
  }
  ibuf_from_buffer(out, ibuf_data(buf), len);
  buf->rpos += len;
  return 0;
}

int ibuf_get_n8(struct ibuf *buf, uint8_t *value) { return ibuf_get(buf, value, 1); }

int ibuf_get_n16(struct ibuf *buf, uint16_t *value) {
  int rv = ibuf_get(buf, value, 2);
  *value = be16toh(*value);
  return rv;
}

int ibuf_get_n32(struct ibuf *buf, uint32_t *value) {
  int rv = ibuf_get(buf, value, 4);
  *value = be32toh(*value);
  return rv;
}

int ibuf_get_n64(struct ibuf *buf, uint64_t *value) {
  int rv = ibuf_get(buf, value, 8);
  *value = be64toh(*value);
  return rv;
}

int ibuf_get_h16(struct ibuf *buf, uint16_t *value) { return ibuf_get(buf, value, 2); }
int ibuf_get_h32(struct ibuf *buf, uint32_t *value) { return ibuf_get(buf, value, 4); }
int ibuf_get_h64(struct ibuf *buf, uint64_t *value) { return ibuf_get(buf, value, 8); }

// strndup stops at the first NUL but rpos moves by all of len: ab, a NUL and two more bytes give
// ab and consume five. The caller frees the result.
char *ibuf_get_string(struct ibuf *buf, size_t len) {
  if (ibuf_size(buf) < len) {
    errno = EBADMSG;
    return nullptr;
  }
  char *str = strndup(static_cast<const char *>(ibuf_data(buf)), len);
  if (str == nullptr)
    return nullptr;
  buf->rpos += len;
  return str;
}

// When the last byte is not NUL it is replaced by one, so str is terminated even though the call
// fails, and the field counts as read.
int ibuf_get_strbuf(struct ibuf *buf, char *str, size_t len) {
  if (len == 0) {
    errno = EINVAL;
    return -1;
  }
  if (ibuf_get(buf, str, len) == -1)
    return -1;
  if (str[len - 1] != '\0') {
    str[len - 1] = '\0';
    errno = EOVERFLOW;
    return -1;
  }
  return 0;
}

int ibuf_skip(struct ibuf *buf, size_t len) {
  if (ibuf_size(buf) < len) {
    errno = EBADMSG;
    return -1;
  }
  buf->rpos += len;
  return 0;
}

void *ibuf_data(const struct ibuf *buf) {
  return buf->buf + buf->rpos;
}

size_t ibuf_size(const struct ibuf *buf) {
  return buf->wpos - buf->rpos;
}

int ibuf_fd_avail(struct ibuf *buf) {
  return buf->fd >= 0;
}

// The caller must close the result. The field becomes -1, so ibuf_free will not close it too.
int ibuf_fd_get(struct ibuf *buf) {
  if (buf->fd < 0)
    return -1;
  int fd = buf->fd;
  buf->fd = -1;
  return fd;
}

void ibuf_fd_set(struct ibuf *buf, int fd) {
  if (buf->fd == -2)
    abort();  // a borrowed buffer never owns a descriptor
  if (buf->fd >= 0)
    close(buf->fd);
  // Any negative fd becomes -1, since storing -2 would mark an owned buffer as borrowed.
  buf->fd = fd >= 0 ? fd : -1;
}

// Restores errno at the end, so error paths can set it, free the buffer and return.
void ibuf_free(struct ibuf *buf) {
  if (buf == nullptr)
    return;
  if (buf->fd == -2)
    abort();  // borrowed buffers are never freed
  int saved = errno;
  if (buf->fd >= 0)
    close(buf->fd);
  if (buf->buf != nullptr) {
    explicit_bzero(buf->buf, buf->size);
    free(buf->buf);
  }
  free(buf);
  errno = saved;
}

struct ibufqueue *ibufq_new(void) {
  struct ibufqueue *bufq = static_cast<struct ibufqueue *>(calloc(1, sizeof *bufq));
  if (bufq == nullptr)
    return nullptr;
  TAILQ_INIT(&bufq->bufs);
  return bufq;
}

void ibufq_flush(struct ibufqueue *bufq) {
  struct ibuf *buf;
  while ((buf = TAILQ_FIRST(&bufq->bufs)) != nullptr) {
    TAILQ_REMOVE(&bufq->bufs, buf, entry);
    ibuf_free(buf);
  }
  bufq->queued = 0;
}

void ibufq_free(struct ibufqueue *bufq) {
  if (bufq == nullptr)
    return;
  ibufq_flush(bufq);
  free(bufq);
}

struct ibuf *ibufq_pop(struct ibufqueue *bufq) {
  struct ibuf *buf = TAILQ_FIRST(&bufq->bufs);
  if (buf == nullptr)
    return nullptr;
  TAILQ_REMOVE(&bufq->bufs, buf, entry);
  bufq->queued--;
  return buf;
}

// The queue owns buf from here. The links sit inside the ibuf, so it can be in only one queue at a
// time.
void ibufq_push(struct ibufqueue *bufq, struct ibuf *buf) {
  if (buf->fd == -2)
    abort();  // borrowed buffers are never queued
  TAILQ_INSERT_TAIL(&bufq->bufs, buf, entry);
  bufq->queued++;
}

uint32_t ibufq_queuelen(struct ibufqueue *bufq) {
  return bufq->queued;
}

void ibufq_concat(struct ibufqueue *to, struct ibufqueue *from) {
  struct ibuf *buf;
  while ((buf = ibufq_pop(from)) != nullptr)
    ibufq_push(to, buf);
}

static void ibufq_dequeue(struct ibufqueue *bufq, struct ibuf *buf) {
  TAILQ_REMOVE(&bufq->bufs, buf, entry);
  bufq->queued--;
  ibuf_free(buf);
}

struct msgbuf *msgbuf_new(void) {
  struct msgbuf *msgbuf = static_cast<struct msgbuf *>(calloc(1, sizeof *msgbuf));
  if (msgbuf == nullptr)
    return nullptr;
  TAILQ_INIT(&msgbuf->bufs.bufs);
  TAILQ_INIT(&msgbuf->rbufs.bufs);
  return msgbuf;
}

// Only a msgbuf made here can read, as msgbuf_new leaves rbuf null. readhdr sees a view of hdrsize
// bytes and returns a buffer for the whole message, header included, or null to refuse it.
struct msgbuf *msgbuf_new_reader(size_t hdrsize, msgbuf_readhdr_cb readhdr, void *arg) {
  if (hdrsize == 0 || hdrsize > 32767) {
    errno = EINVAL;
    return nullptr;
  }
  unsigned char *rbuf = static_cast<unsigned char *>(malloc(IBUF_READ_SIZE));
  if (rbuf == nullptr)
    return nullptr;
  struct msgbuf *msgbuf = msgbuf_new();
  if (msgbuf == nullptr) {
    free(rbuf);
    return nullptr;
  }
  msgbuf->rbuf = rbuf;
  msgbuf->hdrsize = hdrsize;
  msgbuf->readhdr = readhdr;
  msgbuf->rarg = arg;
  return msgbuf;
}

void msgbuf_clear(struct msgbuf *msgbuf) {
  ibufq_flush(&msgbuf->bufs);
  ibufq_flush(&msgbuf->rbufs);
  ibuf_free(msgbuf->rpmsg);
  msgbuf->rpmsg = nullptr;
  // Unparsed bytes are forgotten as well, so the next byte read is taken as the start of a header.
  msgbuf->roff = 0;
}

void msgbuf_free(struct msgbuf *msgbuf) {
  if (msgbuf == nullptr)
    return;
  msgbuf_clear(msgbuf);
  free(msgbuf->rbuf);
  free(msgbuf);
}

uint32_t msgbuf_queuelen(struct msgbuf *msgbuf) {
  return ibufq_queuelen(&msgbuf->bufs);
}

void msgbuf_concat(struct msgbuf *msgbuf, struct ibufqueue *from) {
  ibufq_concat(&msgbuf->bufs, from);
}

struct ibuf *msgbuf_get(struct msgbuf *msgbuf) {
  return ibufq_pop(&msgbuf->rbufs);
}

void ibuf_close(struct msgbuf *msgbuf, struct ibuf *buf) {
  ibufq_push(&msgbuf->bufs, buf);
}

// Frees every buffer wholly written and advances the first one partly written.
static void msgbuf_drain(struct msgbuf *msgbuf, size_t n) {
  struct ibuf *buf, *next;
  for (buf = TAILQ_FIRST(&msgbuf->bufs.bufs); buf != nullptr && n > 0; buf = next) {
    next = TAILQ_NEXT(buf, entry);
    // For buffers of 16 and 100 bytes and n = 50, the first is freed and the second moves on by
    // 34, leaving 66 to send.
    if (n >= ibuf_size(buf)) {
      n -= ibuf_size(buf);
      ibufq_dequeue(&msgbuf->bufs, buf);
    } else {
      buf->rpos += n;
      n = 0;
    }
  }
}

// Gathers the queued buffers for one write; a descriptor always goes with the first byte of a
// write, so gathering stops before any later buffer that carries one.
static int msgbuf_gather(struct msgbuf *msgbuf, struct iovec *iov, struct ibuf **first) {
  int i = 0;
  *first = TAILQ_FIRST(&msgbuf->bufs.bufs);
  for (struct ibuf *buf = *first; buf != nullptr && i < IOV_MAX_PER_WRITE;
       buf = TAILQ_NEXT(buf, entry)) {
    // Index 0 is exempt because msgbuf_write can attach the first buffer's descriptor. With
    // descriptors on the first and third of three buffers, two are gathered and the third waits.
    if (i > 0 && buf->fd >= 0)
      break;
    iov[i].iov_base = ibuf_data(buf);
    iov[i].iov_len = ibuf_size(buf);
    i++;
  }
  return i;
}

int ibuf_write(int fd, struct msgbuf *msgbuf) {
  static struct iovec iov[IOV_MAX_PER_WRITE];
  struct ibuf *first;
  int n = msgbuf_gather(msgbuf, iov, &first);
  if (n == 0)
    return 0;
  ssize_t written;
  do
    written = writev(fd, iov, n);
  while (written == -1 && errno == EINTR);
  // A full socket is no error: 0 is returned with the queue untouched, so callers check the queue
  // length to see what remains.
  if (written == -1)
    return errno == EAGAIN || errno == ENOBUFS ? 0 : -1;
  msgbuf_drain(msgbuf, (size_t)written);
  return 0;
}

int msgbuf_write(int fd, struct msgbuf *msgbuf) {
  static struct iovec iov[IOV_MAX_PER_WRITE];
  struct ibuf *first;
  int n = msgbuf_gather(msgbuf, iov, &first);
  if (n == 0)
    return 0;

  union {
    struct cmsghdr hdr;
    char buf[CMSG_SPACE(sizeof(int))];
  } cmsgbuf;
  struct msghdr msg;
  memset(&msg, 0, sizeof msg);
  memset(&cmsgbuf, 0, sizeof cmsgbuf);
  msg.msg_iov = iov;
  msg.msg_iovlen = (size_t)n;
  if (first != nullptr && first->fd >= 0) {
    msg.msg_control = &cmsgbuf.buf;
    msg.msg_controllen = sizeof cmsgbuf.buf;
    struct cmsghdr *cmsg = CMSG_FIRSTHDR(&msg);
    cmsg->cmsg_len = CMSG_LEN(sizeof(int));
    cmsg->cmsg_level = SOL_SOCKET;
    cmsg->cmsg_type = SCM_RIGHTS;
    memcpy(CMSG_DATA(cmsg), &first->fd, sizeof(int));
  }

  ssize_t written;
  do
    written = sendmsg(fd, &msg, MSG_NOSIGNAL);
  while (written == -1 && errno == EINTR);
  if (written == -1)
    return errno == EAGAIN || errno == ENOBUFS ? 0 : -1;

  // The descriptor went with the first byte: it is the receiver's now.
  if (first != nullptr && first->fd >= 0) {
    // The receiver has its own duplicate. After a partial write the buffer stays queued, and -1
    // stops it from sending or closing the descriptor again.
    close(first->fd);
    first->fd = -1;
  }
  msgbuf_drain(msgbuf, (size_t)written);
  return 0;
}

// Splits what the read buffer holds into messages; returns -1 when a header is refused.
static int msgbuf_read_parse(struct msgbuf *msgbuf, int *fd) {
  // Headers are only peeked at: off stays, so their bytes are copied into the message with the
  // payload. Take a 16-byte header and 50 bytes read: a 40-byte message is finished and the 10
  // left, too few for a header, move to the front, so roff is 10. With 70 bytes, the 30 left start
  // the next, longer message in rpmsg, later reads fill it, and roff is 0.
  size_t off = 0;
  size_t have = msgbuf->roff;
  while (off < have) {
    if (msgbuf->rpmsg == nullptr) {
      if (have - off < msgbuf->hdrsize)
        break;
      struct ibuf hdr;
      ibuf_from_buffer(&hdr, msgbuf->rbuf + off, msgbuf->hdrsize);
      msgbuf->rpmsg = msgbuf->readhdr(&hdr, msgbuf->rarg, fd);
      if (msgbuf->rpmsg == nullptr)
        return -1;
    }
    struct ibuf *m = msgbuf->rpmsg;
    size_t want = ibuf_left(m);
    size_t take = have - off < want ? have - off : want;
    if (ibuf_add(m, msgbuf->rbuf + off, take) == -1)
      return -1;
    off += take;
    if (ibuf_left(m) == 0) {
      ibufq_push(&msgbuf->rbufs, m);
      msgbuf->rpmsg = nullptr;
    }
  }
  if (off < have)
    memmove(msgbuf->rbuf, msgbuf->rbuf + off, have - off);
  msgbuf->roff = have - off;
  return 0;
}

// Returns 1 after a read and also on EAGAIN, 0 when the peer has closed and -1 on error; 1 does
// not promise a complete message. New bytes go behind the roff bytes left by the last parse.
static int msgbuf_read_common(int fd, struct msgbuf *msgbuf, bool fdpass) {
  if (msgbuf->rbuf == nullptr) {
    errno = EINVAL;
    return -1;
  }
  union {
    struct cmsghdr hdr;
    char buf[CMSG_SPACE(sizeof(int))];
  } cmsgbuf;
  struct iovec iov;
  iov.iov_base = msgbuf->rbuf + msgbuf->roff;
  iov.iov_len = IBUF_READ_SIZE - msgbuf->roff;
  struct msghdr msg;
  memset(&msg, 0, sizeof msg);
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  if (fdpass) {
    msg.msg_control = &cmsgbuf.buf;
    msg.msg_controllen = sizeof cmsgbuf.buf;
  }

  ssize_t n;
  for (;;) {
    n = fdpass ? recvmsg(fd, &msg, MSG_CMSG_CLOEXEC) : read(fd, iov.iov_base, iov.iov_len);
    if (n != -1)
      break;
    if (errno == EINTR || errno == EMSGSIZE)
      continue;
    return errno == EAGAIN ? 1 : -1;
  }
  if (n == 0)
    return 0;

  int rfd = -1;
  if (fdpass) {
    for (struct cmsghdr *cmsg = CMSG_FIRSTHDR(&msg); cmsg != nullptr;
         cmsg = CMSG_NXTHDR(&msg, cmsg)) {
      if (cmsg->cmsg_level != SOL_SOCKET || cmsg->cmsg_type != SCM_RIGHTS)
        continue;
      // Two 4-byte descriptors make this 2. The first is kept and the others are closed, as one
      // message carries at most one.
      size_t count = (cmsg->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < count; i++) {
        int got;
        memcpy(&got, CMSG_DATA(cmsg) + i * sizeof(int), sizeof got);
        if (rfd == -1)
          rfd = got;
        else
          close(got);
      }
    }
  }

  msgbuf->roff += (size_t)n;
  // readhdr sets rfd to -1 when it takes the descriptor; one left unclaimed is closed below, also
  // after a failed parse.
  int rv = msgbuf_read_parse(msgbuf, &rfd);
  if (rfd != -1)
    close(rfd);
  return rv == -1 ? -1 : 1;
}

int ibuf_read(int fd, struct msgbuf *msgbuf) {
  return msgbuf_read_common(fd, msgbuf, false);
}

int msgbuf_read(int fd, struct msgbuf *msgbuf) {
  return msgbuf_read_common(fd, msgbuf, true);
}

// The length counts the header and carries a flag bit, which is masked off before the range check,
// so the allocation stays within maxsize. A marked header with no descriptor at hand is still
// accepted, and imsg_get_fd then returns -1.
static struct ibuf *imsg_parse_header(struct ibuf *hdr, void *arg, int *fd) {
  struct imsgbuf *imsgbuf = static_cast<struct imsgbuf *>(arg);
  struct imsg_header h;
  if (ibuf_get(hdr, &h, sizeof h) == -1)
    return nullptr;
  uint32_t len = h.len & ~IMSG_FD_MARK;
  if (len < IMSG_HEADER_SIZE || len > imsgbuf->maxsize) {
    errno = ERANGE;
    return nullptr;
  }
  struct ibuf *b = ibuf_open(len);
  if (b == nullptr)
    return nullptr;
  if ((h.len & IMSG_FD_MARK) && *fd != -1) {
    ibuf_fd_set(b, *fd);
    *fd = -1;
  }
  return b;
}

// The address of imsgbuf is stored as the callback argument, so the struct must not move
// afterwards. The saved pid goes into messages composed with pid 0.
int imsgbuf_init(struct imsgbuf *imsgbuf, int fd) {
  imsgbuf->w = msgbuf_new_reader(IMSG_HEADER_SIZE, imsg_parse_header, imsgbuf);
  if (imsgbuf->w == nullptr)
    return -1;
  imsgbuf->pid = getpid();
  imsgbuf->maxsize = MAX_IMSGSIZE;
  imsgbuf->fd = fd;
  imsgbuf->flags = 0;
  return 0;
}

void imsgbuf_allow_fdpass(struct imsgbuf *imsgbuf) {
  imsgbuf->flags |= IMSGF_HASFD;
}

// max limits the payload; the header is added because message lengths include it. The sum must
// leave the mark bit clear, or a length could read as one with a descriptor.
int imsgbuf_set_maxsize(struct imsgbuf *imsgbuf, uint32_t max) {
  if (max > UINT32_MAX - IMSG_HEADER_SIZE) {
    errno = ERANGE;
    return -1;
  }
  max += IMSG_HEADER_SIZE;
  if (max & IMSG_FD_MARK) {
    errno = EINVAL;
    return -1;
  }
  imsgbuf->maxsize = max;
  return 0;
}

int imsgbuf_read(struct imsgbuf *imsgbuf) {
  if (imsgbuf->flags & IMSGF_HASFD)
    return msgbuf_read(imsgbuf->fd, imsgbuf->w);
  return ibuf_read(imsgbuf->fd, imsgbuf->w);
}

int imsgbuf_write(struct imsgbuf *imsgbuf) {
  if (imsgbuf->flags & IMSGF_HASFD)
    return msgbuf_write(imsgbuf->fd, imsgbuf->w);
  return ibuf_write(imsgbuf->fd, imsgbuf->w);
}

// imsgbuf_write also returns 0 when the socket is full, so the loop tries again until the queue is
// empty or a write fails.
int imsgbuf_flush(struct imsgbuf *imsgbuf) {
  while (imsgbuf_queuelen(imsgbuf) > 0) {
    if (imsgbuf_write(imsgbuf) == -1)
      return -1;
  }
  return 0;
}

uint32_t imsgbuf_queuelen(struct imsgbuf *imsgbuf) {
  return msgbuf_queuelen(imsgbuf->w);
}

// Unsent messages are discarded, and imsgbuf->fd stays open for the caller to close.
void imsgbuf_clear(struct imsgbuf *imsgbuf) {
  msgbuf_free(imsgbuf->w);
  imsgbuf->w = nullptr;
}

// Returns 1 with a message, 0 on an empty queue and -1 for a buffer shorter than a header; imsg is
// written only on success. Reading the header leaves buf at the payload, and data points into buf,
// so it ends with imsg_free.
int imsg_ibufq_pop(struct ibufqueue *bufq, struct imsg *imsg) {
  struct ibuf *buf = ibufq_pop(bufq);
  if (buf == nullptr)
    return 0;
  struct imsg m;
  memset(&m, 0, sizeof m);
  if (ibuf_get(buf, &m.hdr, sizeof m.hdr) == -1) {
    ibuf_free(buf);
    return -1;
  }
  m.hdr.len &= ~IMSG_FD_MARK;
  if (ibuf_size(buf) > 0)
    m.data = ibuf_data(buf);
  m.buf = buf;
  *imsg = m;
  return 1;
}

// The rewind puts the header back in front, as imsg_ibufq_pop will read it again. The caller's
// struct is cleared because the queue now owns the buffer.
void imsg_ibufq_push(struct ibufqueue *bufq, struct imsg *imsg) {
  ibuf_rewind(imsg->buf);
  ibufq_push(bufq, imsg->buf);
  memset(imsg, 0, sizeof *imsg);
}

// Does no input itself: one imsgbuf_read can complete several messages, so call this until it
// stops returning 1.
int imsgbuf_get(struct imsgbuf *imsgbuf, struct imsg *imsg) {
  return imsg_ibufq_pop(&imsgbuf->w->rbufs, imsg);
}

ssize_t imsg_get(struct imsgbuf *imsgbuf, struct imsg *imsg) {
  int rv = imsgbuf_get(imsgbuf, imsg);
  if (rv != 1)
    return rv;
  return (ssize_t)(imsg_get_len(imsg) + IMSG_HEADER_SIZE);
}

uint32_t imsg_get_type(struct imsg *imsg) { return imsg->hdr.type; }
uint32_t imsg_get_id(struct imsg *imsg) { return imsg->hdr.peerid; }
pid_t imsg_get_pid(struct imsg *imsg) { return (pid_t)imsg->hdr.pid; }

size_t imsg_get_len(struct imsg *imsg) {
  return imsg->hdr.len - IMSG_HEADER_SIZE;
}

// len must equal the unread size, so a second call fails with EBADMSG; imsg_get_buf is the one for
// reading in pieces.
int imsg_get_data(struct imsg *imsg, void *data, size_t len) {
  if (len == 0) {
    errno = EINVAL;
    return -1;
  }
  if (ibuf_size(imsg->buf) != len) {
    errno = EBADMSG;
    return -1;
  }
  return ibuf_get(imsg->buf, data, len);
}

int imsg_get_buf(struct imsg *imsg, void *data, size_t len) {
  return ibuf_get(imsg->buf, data, len);
}

int imsg_get_strbuf(struct imsg *imsg, char *str, size_t len) {
  return ibuf_get_strbuf(imsg->buf, str, len);
}

// out is a borrowed view: it ends with imsg_free, and reading it does not move the message's own
// position.
int imsg_get_ibuf(struct imsg *imsg, struct ibuf *out) {
  if (ibuf_size(imsg->buf) == 0) {
    errno = EBADMSG;
    return -1;
  }
  ibuf_from_ibuf(out, imsg->buf);
  return 0;
}

// The caller owns the result; a descriptor nobody fetches is closed by imsg_free.
int imsg_get_fd(struct imsg *imsg) {
  return ibuf_fd_get(imsg->buf);
}

// Writes the final length (with the descriptor mark) into a composed message and queues it.
static void imsg_finish(struct imsgbuf *imsgbuf, struct ibuf *msg) {
  uint32_t len = (uint32_t)ibuf_size(msg);
  if (ibuf_fd_avail(msg))
    len |= IMSG_FD_MARK;
  ibuf_set_h32(msg, offsetof(struct imsg_header, len), len);
  ibuf_close(imsgbuf->w, msg);
}

// Leaves len 0 for imsg_finish to fill in. datalen sizes only the first allocation, and later adds
// may go past it up to maxsize.
struct ibuf *imsg_create(struct imsgbuf *imsgbuf, uint32_t type, uint32_t id, pid_t pid,
                         size_t datalen) {
  if (datalen > SIZE_MAX - IMSG_HEADER_SIZE || imsgbuf->maxsize < datalen + IMSG_HEADER_SIZE) {
    errno = ERANGE;
    return nullptr;
  }
  struct imsg_header h;
  h.type = type;
  h.len = 0;
  h.peerid = id;
  h.pid = (uint32_t)(pid == 0 ? imsgbuf->pid : pid);
  struct ibuf *msg = ibuf_dynamic(datalen + IMSG_HEADER_SIZE, imsgbuf->maxsize);
  if (msg == nullptr)
    return nullptr;
  if (ibuf_add(msg, &h, sizeof h) == -1) {
    ibuf_free(msg);
    return nullptr;
  }
  return msg;
}

// On failure msg has been freed, so the caller must drop its pointer.
int imsg_add(struct ibuf *msg, const void *data, size_t datalen) {
  if (datalen > 0 && ibuf_add(msg, data, datalen) == -1) {
    ibuf_free(msg);
    return -1;
  }
  return (int)datalen;
}

void imsg_close(struct imsgbuf *imsgbuf, struct ibuf *msg) {
  imsg_finish(imsgbuf, msg);
}

// fd is taken over whatever the outcome: closed on failure, owned by the queued message on
// success. Pass -1 for none.
int imsg_compose(struct imsgbuf *imsgbuf, uint32_t type, uint32_t id, pid_t pid, int fd,
                 const void *data, size_t datalen) {
  struct iovec iov = {const_cast<void *>(data), datalen};
  return imsg_composev(imsgbuf, type, id, pid, fd, &iov, 1);
}

int imsg_composev(struct imsgbuf *imsgbuf, uint32_t type, uint32_t id, pid_t pid, int fd,
                  const struct iovec *iov, int iovcnt) {
  size_t datalen = 0;
  for (int i = 0; i < iovcnt; i++) {
    if (iov[i].iov_len > SIZE_MAX - datalen) {
      errno = ERANGE;
      if (fd >= 0)
        close(fd);
      return -1;
    }
    datalen += iov[i].iov_len;
  }
  struct ibuf *msg = imsg_create(imsgbuf, type, id, pid, datalen);
  if (msg == nullptr) {
    if (fd >= 0)
      close(fd);
    return -1;
  }
  for (int i = 0; i < iovcnt; i++) {
    // imsg_add has freed msg already, so only fd, not yet attached, needs closing.
    if (imsg_add(msg, iov[i].iov_base, iov[i].iov_len) == -1) {
      if (fd >= 0)
        close(fd);
      return -1;
    }
  }
  ibuf_fd_set(msg, fd);
  imsg_finish(imsgbuf, msg);
  return 1;
}

// Queues the payload without copying it, behind a separate header buffer. buf is consumed in each
// case: queued on success, freed with its descriptor on failure.
int imsg_compose_ibuf(struct imsgbuf *imsgbuf, uint32_t type, uint32_t id, pid_t pid,
                      struct ibuf *buf) {
  size_t datalen = ibuf_size(buf);
  if (datalen > SIZE_MAX - IMSG_HEADER_SIZE || imsgbuf->maxsize < datalen + IMSG_HEADER_SIZE) {
    errno = ERANGE;
    ibuf_free(buf);
    return -1;
  }
  struct imsg_header h;
  h.type = type;
  h.len = (uint32_t)(datalen + IMSG_HEADER_SIZE);
  h.peerid = id;
  h.pid = (uint32_t)(pid == 0 ? imsgbuf->pid : pid);
  // Must be tested before the descriptor moves to hdr below, after which buf has none.
  if (ibuf_fd_avail(buf))
    h.len |= IMSG_FD_MARK;
  struct ibuf *hdr = ibuf_open(IMSG_HEADER_SIZE);
  if (hdr == nullptr || ibuf_add(hdr, &h, sizeof h) == -1) {
    ibuf_free(hdr);
    ibuf_free(buf);
    return -1;
  }
  // The descriptor must travel with the header, the first byte of the message.
  ibuf_fd_set(hdr, ibuf_fd_get(buf));
  ibuf_close(imsgbuf->w, hdr);
  ibuf_close(imsgbuf->w, buf);
  return 1;
}

// Copies only the unread part of the payload, so a message already partly read goes out shorter.
// The descriptor is not passed on, and msg remains the caller's to free.
int imsg_forward(struct imsgbuf *imsgbuf, struct imsg *msg) {
  struct ibuf payload;
  ibuf_from_ibuf(&payload, msg->buf);
  return imsg_compose(imsgbuf, msg->hdr.type, msg->hdr.peerid, (pid_t)msg->hdr.pid, -1,
                      ibuf_data(&payload), ibuf_size(&payload));
}

int imsg_set_maxsize(struct ibuf *msg, size_t max) {
  if (max > UINT32_MAX - IMSG_HEADER_SIZE) {
    errno = ERANGE;
    return -1;
  }
  return ibuf_set_maxsize(msg, max + IMSG_HEADER_SIZE);
}

// data points to freed memory from here on. With buf null, a second call does nothing.
void imsg_free(struct imsg *imsg) {
  ibuf_free(imsg->buf);
  imsg->buf = nullptr;
}
