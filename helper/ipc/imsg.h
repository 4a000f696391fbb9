// Byte buffers, write queues and framed messages over a Unix stream socket. Every message is a
// 16-byte header in host byte order followed by its payload; at most one descriptor travels with
// one write. Not thread-aware: every call comes from the process's single event loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/queue.h>
#include <sys/types.h>
#include <sys/uio.h>

// The largest message, header included, that a channel accepts unless told otherwise.
#define MAX_IMSGSIZE 16384
// Bytes of the frame header.
#define IMSG_HEADER_SIZE 16
// Bit 31 of the length field: a descriptor travels with the message.
#define IMSG_FD_MARK 0x80000000U
// Bytes one read may hold: the reader's buffer.
#define IBUF_READ_SIZE 65535
// Buffers one gathering write takes at most.
#define IOV_MAX_PER_WRITE 1024
// Descriptor passing allowed on an imsgbuf.
#define IMSGF_HASFD 0x1

struct ibuf {
  TAILQ_ENTRY(ibuf) entry;
  unsigned char *buf;  // owned, or borrowed when fd is -2
  size_t size;
  size_t max;
  size_t wpos;
  size_t rpos;
  int fd;  // -1 none, -2 borrowed storage
};

struct ibufqueue {
  TAILQ_HEAD(, ibuf) bufs;
  uint32_t queued;
};

// The header callback of a reader: given a borrowed view of the next header bytes and the
// descriptor received with this read (which it may take, setting it to -1), it returns a new
// buffer for the whole message or none to refuse the stream.
typedef struct ibuf *(*msgbuf_readhdr_cb)(struct ibuf *hdr, void *arg, int *fd);

struct msgbuf {
  struct ibufqueue bufs;   // to write
  struct ibufqueue rbufs;  // complete received messages
  unsigned char *rbuf;     // IBUF_READ_SIZE bytes, readers only
  struct ibuf *rpmsg;      // the message being assembled
  msgbuf_readhdr_cb readhdr;
  void *rarg;
  size_t roff;  // bytes held in rbuf
  size_t hdrsize;
};

struct imsg_header {
  uint32_t type;
  uint32_t len;
  uint32_t peerid;
  uint32_t pid;
};

struct imsgbuf {
  struct msgbuf *w;
  pid_t pid;
  uint32_t maxsize;
  int fd;
  int flags;
};

struct imsg {
  struct imsg_header hdr;
  void *data;  // none for an empty payload
  struct ibuf *buf;
};

// Buffers.
struct ibuf *ibuf_open(size_t len);
struct ibuf *ibuf_dynamic(size_t len, size_t max);
void *ibuf_reserve(struct ibuf *buf, size_t len);
int ibuf_add(struct ibuf *buf, const void *data, size_t len);
int ibuf_add_ibuf(struct ibuf *buf, const struct ibuf *from);
int ibuf_add_n8(struct ibuf *buf, uint64_t value);
int ibuf_add_n16(struct ibuf *buf, uint64_t value);
int ibuf_add_n32(struct ibuf *buf, uint64_t value);
int ibuf_add_n64(struct ibuf *buf, uint64_t value);
int ibuf_add_h16(struct ibuf *buf, uint64_t value);
int ibuf_add_h32(struct ibuf *buf, uint64_t value);
int ibuf_add_h64(struct ibuf *buf, uint64_t value);
int ibuf_add_zero(struct ibuf *buf, size_t len);
int ibuf_add_strbuf(struct ibuf *buf, const char *str, size_t len);
void *ibuf_seek(struct ibuf *buf, size_t pos, size_t len);
int ibuf_set(struct ibuf *buf, size_t pos, const void *data, size_t len);
int ibuf_set_n8(struct ibuf *buf, size_t pos, uint64_t value);
int ibuf_set_n16(struct ibuf *buf, size_t pos, uint64_t value);
int ibuf_set_n32(struct ibuf *buf, size_t pos, uint64_t value);
int ibuf_set_n64(struct ibuf *buf, size_t pos, uint64_t value);
int ibuf_set_h16(struct ibuf *buf, size_t pos, uint64_t value);
int ibuf_set_h32(struct ibuf *buf, size_t pos, uint64_t value);
int ibuf_set_h64(struct ibuf *buf, size_t pos, uint64_t value);
int ibuf_set_maxsize(struct ibuf *buf, size_t max);
size_t ibuf_left(const struct ibuf *buf);
int ibuf_truncate(struct ibuf *buf, size_t len);
void ibuf_rewind(struct ibuf *buf);
void ibuf_from_buffer(struct ibuf *buf, void *data, size_t len);
void ibuf_from_ibuf(struct ibuf *buf, const struct ibuf *from);
int ibuf_get(struct ibuf *buf, void *data, size_t len);
int ibuf_get_ibuf(struct ibuf *buf, size_t len, struct ibuf *out);
int ibuf_get_n8(struct ibuf *buf, uint8_t *value);
int ibuf_get_n16(struct ibuf *buf, uint16_t *value);
int ibuf_get_n32(struct ibuf *buf, uint32_t *value);
int ibuf_get_n64(struct ibuf *buf, uint64_t *value);
int ibuf_get_h16(struct ibuf *buf, uint16_t *value);
int ibuf_get_h32(struct ibuf *buf, uint32_t *value);
int ibuf_get_h64(struct ibuf *buf, uint64_t *value);
char *ibuf_get_string(struct ibuf *buf, size_t len);
int ibuf_get_strbuf(struct ibuf *buf, char *str, size_t len);
int ibuf_skip(struct ibuf *buf, size_t len);
void *ibuf_data(const struct ibuf *buf);
size_t ibuf_size(const struct ibuf *buf);
int ibuf_fd_avail(struct ibuf *buf);
int ibuf_fd_get(struct ibuf *buf);
void ibuf_fd_set(struct ibuf *buf, int fd);
void ibuf_free(struct ibuf *buf);

// Queues.
struct ibufqueue *ibufq_new(void);
void ibufq_free(struct ibufqueue *bufq);
void ibufq_flush(struct ibufqueue *bufq);
struct ibuf *ibufq_pop(struct ibufqueue *bufq);
void ibufq_push(struct ibufqueue *bufq, struct ibuf *buf);
uint32_t ibufq_queuelen(struct ibufqueue *bufq);
void ibufq_concat(struct ibufqueue *to, struct ibufqueue *from);

// Write queues and readers.
struct msgbuf *msgbuf_new(void);
struct msgbuf *msgbuf_new_reader(size_t hdrsize, msgbuf_readhdr_cb readhdr, void *arg);
void msgbuf_free(struct msgbuf *msgbuf);
void msgbuf_clear(struct msgbuf *msgbuf);
uint32_t msgbuf_queuelen(struct msgbuf *msgbuf);
void msgbuf_concat(struct msgbuf *msgbuf, struct ibufqueue *from);
struct ibuf *msgbuf_get(struct msgbuf *msgbuf);
void ibuf_close(struct msgbuf *msgbuf, struct ibuf *buf);
int ibuf_write(int fd, struct msgbuf *msgbuf);
int msgbuf_write(int fd, struct msgbuf *msgbuf);
int ibuf_read(int fd, struct msgbuf *msgbuf);
int msgbuf_read(int fd, struct msgbuf *msgbuf);

// Message channels.
int imsgbuf_init(struct imsgbuf *imsgbuf, int fd);
void imsgbuf_allow_fdpass(struct imsgbuf *imsgbuf);
int imsgbuf_set_maxsize(struct imsgbuf *imsgbuf, uint32_t max);
int imsgbuf_read(struct imsgbuf *imsgbuf);
int imsgbuf_write(struct imsgbuf *imsgbuf);
int imsgbuf_flush(struct imsgbuf *imsgbuf);
uint32_t imsgbuf_queuelen(struct imsgbuf *imsgbuf);
void imsgbuf_clear(struct imsgbuf *imsgbuf);
int imsgbuf_get(struct imsgbuf *imsgbuf, struct imsg *imsg);
ssize_t imsg_get(struct imsgbuf *imsgbuf, struct imsg *imsg);
int imsg_ibufq_pop(struct ibufqueue *bufq, struct imsg *imsg);
void imsg_ibufq_push(struct ibufqueue *bufq, struct imsg *imsg);

uint32_t imsg_get_type(struct imsg *imsg);
uint32_t imsg_get_id(struct imsg *imsg);
pid_t imsg_get_pid(struct imsg *imsg);
size_t imsg_get_len(struct imsg *imsg);
int imsg_get_data(struct imsg *imsg, void *data, size_t len);
int imsg_get_buf(struct imsg *imsg, void *data, size_t len);
int imsg_get_strbuf(struct imsg *imsg, char *str, size_t len);
int imsg_get_ibuf(struct imsg *imsg, struct ibuf *out);
int imsg_get_fd(struct imsg *imsg);

int imsg_compose(struct imsgbuf *imsgbuf, uint32_t type, uint32_t id, pid_t pid, int fd,
                 const void *data, size_t datalen);
int imsg_composev(struct imsgbuf *imsgbuf, uint32_t type, uint32_t id, pid_t pid, int fd,
                  const struct iovec *iov, int iovcnt);
int imsg_compose_ibuf(struct imsgbuf *imsgbuf, uint32_t type, uint32_t id, pid_t pid,
                      struct ibuf *buf);
struct ibuf *imsg_create(struct imsgbuf *imsgbuf, uint32_t type, uint32_t id, pid_t pid,
                         size_t datalen);
int imsg_add(struct ibuf *msg, const void *data, size_t datalen);
void imsg_close(struct imsgbuf *imsgbuf, struct ibuf *msg);
int imsg_forward(struct imsgbuf *imsgbuf, struct imsg *msg);
int imsg_set_maxsize(struct ibuf *msg, size_t max);
void imsg_free(struct imsg *imsg);
