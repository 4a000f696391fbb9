// The server's listening socket as a file: made for a new server, cleared when a stale one is in
// the way, and its execute bits set while any session has attached clients.
#include "helper/ipc/server_socket.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "helper/base/client_flags.h"
#include "helper/base/compat.h"
#include "helper/base/osdep.h"
#include "helper/base/xmalloc.h"
#include "helper/session/session.h"

// Whether any session had attached clients when the socket's permissions were last set:
// -1 until they are first set.
static int server_last_attached = -1;

// Clears the way for a new socket at path: a socket left there by a server that is gone is
// removed; anything else (a file, a fifo, a directory, a symbolic link) belongs to the user and is
// never removed, so a mistyped -S cannot destroy data. 0 when the path is free, else -1 with errno
// (ENOTSOCK for something that is not a socket).
int server_remove_stale_socket(const char *path) {
  struct stat sb;
  if (lstat(path, &sb) != 0)
    return errno == ENOENT ? 0 : -1;
  if (!S_ISSOCK(sb.st_mode)) {
    errno = ENOTSOCK;
    return -1;
  }
  if (unlink(path) != 0 && errno != ENOENT)
    return -1;
  return 0;
}

int server_create_socket(uint64_t flags, char **cause) {
  struct sockaddr_un sa;
  memset(&sa, 0, sizeof sa);
  sa.sun_family = AF_UNIX;
  size_t size = strlcpy(sa.sun_path, socket_path, sizeof sa.sun_path);
  int fd = -1;
  if (size >= sizeof sa.sun_path) {
    errno = ENAMETOOLONG;
    goto fail;
  }
  if (server_remove_stale_socket(sa.sun_path) != 0)
    goto fail;

  if ((fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) == -1)
    goto fail;

  {
    // The socket is private to the user, or to the user and group in the default directory.
    mode_t mask = umask((flags & CLF_DEFAULT_SOCKET) ? S_IXUSR | S_IXGRP | S_IRWXO
                                                      : S_IXUSR | S_IRWXG | S_IRWXO);
    int rv = bind(fd, (struct sockaddr *)&sa, sizeof sa);
    int saved_errno = errno;
    umask(mask);
    if (rv == -1) {
      errno = saved_errno;
      goto fail;
    }
  }

  if (listen(fd, 128) == -1)
    goto fail;
  setblocking(fd, 0);
  return fd;

fail:
  if (cause != nullptr)
    xasprintf(cause, "error creating %s (%s)", socket_path,
              errno == ENOTSOCK ? "not a socket" : strerror(errno));
  if (fd != -1) {
    int saved_errno = errno;
    close(fd);
    errno = saved_errno;
  }
  return -1;
}

static int server_any_attached(void) {
  for (auto &it : sessions) {
    if (it.second->attached != 0)
      return 1;
  }
  return 0;
}

void server_update_socket(void) {
  int n = server_any_attached();
  if (n == server_last_attached)
    return;
  server_last_attached = n;

  struct stat sb;
  if (stat(socket_path, &sb) != 0)
    return;
  mode_t mode = sb.st_mode & ACCESSPERMS;
  if (n != 0) {
    if (mode & S_IRUSR)
      mode |= S_IXUSR;
    if (mode & S_IRGRP)
      mode |= S_IXGRP;
    if (mode & S_IROTH)
      mode |= S_IXOTH;
  } else {
    mode &= ~(S_IXUSR | S_IXGRP | S_IXOTH);
  }
  chmod(socket_path, mode);
}
