/*
 * Tries one connection to the Unix socket at socket_path, prints the outcome to stderr and returns
 * 1 whatever it was. client_main opens the log first and frees the event base it was handed at the
 * end, so its caller must not use that base again.
 */
#include "helper/client.h"

#include <cerrno>
#include <event2/event.h>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "helper/compat.h"
#include "helper/log.h"

// Until the client/server protocol exists, a client only finds out whether a server answers on
// the socket and says so.
static int client_connect_only(void);

int client_main(struct event_base *base, int, char **, uint64_t, int) {
  log_open("client");
  int status = client_connect_only();
  event_base_free(base);
  return status;
}

static int client_connect_only(void) {
  struct sockaddr_un sa;
  memset(&sa, 0, sizeof sa);
  sa.sun_family = AF_UNIX;
  // strlcpy returns the full length of the source, so a result that reaches the buffer size means
  // the path was cut.
  if (strlcpy(sa.sun_path, socket_path, sizeof sa.sun_path) >= sizeof sa.sun_path) {
    errno = ENAMETOOLONG;
    fprintf(stderr, "error connecting to %s (%s)\n", socket_path, strerror(errno));
    return 1;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd == -1 || connect(fd, (struct sockaddr *)&sa, sizeof sa) == -1) {
    // close may overwrite errno, which still has to pick the message below.
    int saved = errno;
    if (fd != -1)
      close(fd);
    if (saved == ECONNREFUSED)
      fprintf(stderr, "no server running on %s\n", socket_path);
    else
      fprintf(stderr, "error connecting to %s (%s)\n", socket_path, strerror(saved));
    return 1;
  }
  close(fd);
  fprintf(stderr, "server commands are not available yet\n");
  return 1;
}
