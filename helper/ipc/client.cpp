/*
 * Runs the client process: it connects to the server's socket, starting a server if the command
 * allows it, describes itself and its terminal, sends a command and then obeys the server's
 * messages. client_main does the setup and sits in proc_loop until a handler calls proc_exit.
 * Until MSG_READY arrives client_dispatch_wait handles messages; afterwards
 * client_dispatch_attached does. Handlers and signals record why and how to leave in the static
 * variables, and client_main turns these into the final message and exit status once the loop has
 * ended. An attached client leaves by handshake: it sends MSG_EXITING and stays until MSG_EXITED
 * comes.
 */
#include "helper/ipc/client.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_parse.h"
#include "helper/base/compat.h"
#include "helper/format/environ.h"
#include "helper/ipc/control.h"
#include "helper/ipc/file.h"
#include "helper/base/log.h"
#include "helper/format/options.h"
#include "helper/base/osdep.h"
#include "helper/ipc/proc.h"
#include "helper/ipc/server.h"
#include "helper/base/xmalloc.h"
#include "helper/tty/tty_term.h"

static struct proc *client_proc;
static struct peer *client_peer;
// Begins as the flags given to client_main, but MSG_FLAGS can replace the whole set while the loop
// runs, so code after the loop may see other values.
static uint64_t client_flags;
// Set by MSG_SUSPEND just before the process stops itself, and cleared when SIGCONT arrives.
static int client_suspended;

enum client_exit_reason {
  CLIENT_EXIT_NONE,
  CLIENT_EXIT_DETACHED,
  CLIENT_EXIT_DETACHED_HUP,
  CLIENT_EXIT_LOST_TTY,
  CLIENT_EXIT_TERMINATED,
  CLIENT_EXIT_LOST_SERVER,
  CLIENT_EXIT_EXITED,
  CLIENT_EXIT_SERVER_EXITED,
  CLIENT_EXIT_MESSAGE,
};
static enum client_exit_reason client_exitreason = CLIENT_EXIT_NONE;
// Set once a client that is not attached has been told to exit; it may stay a while longer to
// finish writing output.
static int client_exitflag;
static int client_exitval;
// The message that caused an attached client to leave, kept because exec and detach-and-kill need
// work after the loop. It stays zero for other exits.
static enum msgtype client_exittype;
static const char *client_exitsession;
static char *client_exitmessage;
// Whether the server has been told the client is exiting; it answers once.
static int client_exiting_sent;
static const char *client_execshell;
static const char *client_execcmd;
// Chooses the message handler and the signal behaviour, and later where the exit reason is
// printed.
static int client_attached;
static client_files client_files_tree;
static struct termios client_saved_tio;

// The whole message payload after the header; the largest command message that fits.
#define CLIENT_COMMAND_MAX (MAX_IMSGSIZE - IMSG_HEADER_SIZE)
// Commands whose words with their terminators reach this size are refused before sending.
#define CLIENT_COMMAND_TOO_LONG 16381

// Takes the lock next to the socket: a descriptor holding it; -2 when another client held it and
// has released it (a server is then likely to be running); -1 when the file cannot be opened.
static int client_get_lock(char *lockfile) {
  log_debug("lock file is %s", lockfile);

  int lockfd = open(lockfile, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (lockfd == -1) {
    log_debug("open failed: %s", strerror(errno));
    return -1;
  }
  // First tries without blocking, to tell a free lock from one that another client holds.
  if (flock(lockfd, LOCK_EX | LOCK_NB) == -1) {
    log_debug("flock failed: %s", strerror(errno));
    if (errno != EAGAIN)
      return lockfd;
    // Waits for the holder to finish. The lock is not kept afterwards: the wait only serves to
    // time the caller's next connect. A signal may interrupt flock, hence the retry.
    while (flock(lockfd, LOCK_EX) == -1 && errno == EINTR)
      ;
    close(lockfd);
    return -2;
  }
  log_debug("flock succeeded");
  return lockfd;
}

// Returns a non-blocking descriptor connected to the server, or -1 with errno set for the caller's
// message. With no server running, the steps are: connect fails, take the lock, connect fails
// again, remove the stale socket, start the server.
static int client_connect(struct event_base *base, const char *path, uint64_t flags) {
  struct sockaddr_un sa;
  memset(&sa, 0, sizeof sa);
  sa.sun_family = AF_UNIX;
  // strlcpy returns the full length of the path, so a result as large as the field means the path
  // was cut and would name another socket.
  if (strlcpy(sa.sun_path, path, sizeof sa.sun_path) >= sizeof sa.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  log_debug("socket is %s", path);

  int fd, lockfd = -1, locked = 0;
  char *lockfile = nullptr;
  for (;;) {
    // Each round needs a new socket, as the one whose connect failed has been closed.
    if ((fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) == -1)
      return -1;
    log_debug("trying connect");
    if (connect(fd, (struct sockaddr *)&sa, sizeof sa) == 0)
      break;
    log_debug("connect failed: %s", strerror(errno));
    // Only a refused connection or a missing socket suggests that no server runs; other errors are
    // final. CLF_NO_START_SERVER wins when both start flags are set.
    if ((errno != ECONNREFUSED && errno != ENOENT) || (flags & CLF_NO_START_SERVER) ||
        !(flags & CLF_START_SERVER))
      goto failed;
    close(fd);

    if (!locked) {
      xasprintf(&lockfile, "%s.lock", path);
      if ((lockfd = client_get_lock(lockfile)) < 0) {
        log_debug("didn't get lock (%d)", lockfd);
        free(lockfile);
        lockfile = nullptr;
        // Another client held the lock and has probably started a server, so try to connect again.
        // locked stays 0, and a further failure goes for the lock once more.
        if (lockfd == -2)
          continue;
      }
      log_debug("got lock (%d)", lockfd);
      // Try again even with the lock: another client may have started a server between the
      // failed connect and the lock.
      locked = 1;
      continue;
    }

    // Reached after a connect has failed a second time. The old socket file is removed only while
    // the lock is held, so that it cannot be one that another client's new server has just made.
    if (lockfd >= 0 && server_remove_stale_socket(path) != 0) {
      // free and close may change errno, which the caller uses to choose its message.
      int saved = errno;
      free(lockfile);
      close(lockfd);
      errno = saved;
      return -1;
    }
    fd = server_start(client_proc, flags, base, lockfd, lockfile);
    break;
  }

  // lockfd is -1 when the lock file could not be opened; the name was freed at that point, so
  // nothing is left to release.
  if (locked && lockfd >= 0) {
    free(lockfile);
    close(lockfd);
  }
  setblocking(fd, 0);
  return fd;

failed:
  {
    int saved = errno;
    if (locked && lockfd >= 0) {
      free(lockfile);
      close(lockfd);
    }
    close(fd);
    errno = saved;
  }
  return -1;
}

// The text may be a literal, this static buffer or client_exitmessage, so callers must not free
// it.
static const char *client_exit_reason_text(void) {
  static char reason[256];
  switch (client_exitreason) {
  case CLIENT_EXIT_NONE:
    break;
  case CLIENT_EXIT_DETACHED:
    if (client_exitsession != nullptr) {
      snprintf(reason, sizeof reason, "detached (from session %s)", client_exitsession);
      return reason;
    }
    return "detached";
  case CLIENT_EXIT_DETACHED_HUP:
    if (client_exitsession != nullptr) {
      snprintf(reason, sizeof reason, "detached and SIGHUP (from session %s)",
               client_exitsession);
      return reason;
    }
    return "detached and SIGHUP";
  case CLIENT_EXIT_LOST_TTY:
    return "lost tty";
  case CLIENT_EXIT_TERMINATED:
    return "terminated";
  case CLIENT_EXIT_LOST_SERVER:
    return "server exited unexpectedly";
  case CLIENT_EXIT_EXITED:
    return "exited";
  case CLIENT_EXIT_SERVER_EXITED:
    return "server exited";
  case CLIENT_EXIT_MESSAGE:
    return client_exitmessage;
  }
  return "unknown reason";
}

static void client_send_exiting(void) {
  proc_send(client_peer, MSG_EXITING, -1, nullptr, 0);
  client_exiting_sent = 1;
}

// A signal that ends the client tells the server only once: a hung-up terminal may send SIGHUP
// again and again until the client is gone, and the server's answer is already on its way.
static void client_send_exiting_once(void) {
  if (!client_exiting_sent)
    client_send_exiting();
}

// Remembered until the end, where it turns an exit status of 0 into 1.
static int client_write_failed;

// Leaves the loop only when no output is waiting. Otherwise the file callbacks call this again as
// streams finish, so output is not cut off by an early exit.
static void client_exit(void) {
  if (!file_write_left(&client_files_tree))
    proc_exit(client_proc);
}

// Runs as the callback of file streams. Before the server has asked for an exit, a finished stream
// ends nothing.
static void client_file_done_check(struct client *, const char *, int, int, struct evbuffer *,
                                   void *) {
  if (client_exitflag)
    client_exit();
}

// Output that could not be written (standard output closed or failing) is no success.
static void client_file_write_check(struct client *c, const char *path, int error, int closed,
                                    struct evbuffer *buffer, void *data) {
  if (error != 0)
    client_write_failed = 1;
  client_file_done_check(c, path, error, closed, buffer, data);
}

// Replaces this process with the shell, so a successful call does not return and nothing after it
// runs, including client_main's cleanup.
[[noreturn]] static void client_exec_shell(const char *shell, const char *shellcmd) {
  log_debug("shell %s, command %s", shell, shellcmd);
  char *argv0 = shell_argv0(shell, !!(client_flags & CLF_LOGIN));
  setenv("SHELL", shell, 1);

  proc_clear_signals(client_proc, 1);

  // Blocking mode belongs to the open file and survives exec, and a shell does not expect
  // non-blocking standard streams.
  setblocking(STDIN_FILENO, 1);
  setblocking(STDOUT_FILENO, 1);
  setblocking(STDERR_FILENO, 1);
  // Closes what lies above standard error, so the shell does not inherit the server socket.
  closefrom(STDERR_FILENO + 1);

  execl(shell, argv0, "-c", shellcmd, (char *)nullptr);
  fatal("execl failed");
}

static void client_signal(int sig) {
  log_debug("%s: %s", __func__, strsignal(sig));
  if (sig == SIGCHLD) {
    // Several children may have ended behind one SIGCHLD, so reap until none is ready (0) or none
    // exists (ECHILD). Other errors, such as an interruption, are logged and tried again.
    for (;;) {
      int status;
      pid_t pid = waitpid(WAIT_ANY, &status, WNOHANG);
      if (pid == 0)
        break;
      if (pid == -1) {
        if (errno == ECHILD)
          break;
        log_debug("waitpid failed: %s", strerror(errno));
      }
    }
  } else if (!client_attached) {
    // Without an attached terminal session there is no handshake: the loop ends at once, and other
    // signals are ignored here.
    if (sig == SIGTERM || sig == SIGHUP)
      proc_exit(client_proc);
  } else {
    struct sigaction sigact;
    switch (sig) {
    case SIGHUP:
      client_exitreason = CLIENT_EXIT_LOST_TTY;
      client_exitval = 1;
      client_send_exiting_once();
      break;
    case SIGTERM:
      // While suspended the reason is left as it was, though the exit status still becomes 1.
      if (!client_suspended)
        client_exitreason = CLIENT_EXIT_TERMINATED;
      client_exitval = 1;
      client_send_exiting_once();
      break;
    case SIGWINCH:
      proc_send(client_peer, MSG_RESIZE, -1, nullptr, 0);
      break;
    case SIGCONT:
      // Undoes what MSG_SUSPEND set up: the stop signal is ignored again before the server is told
      // that the client is awake.
      memset(&sigact, 0, sizeof sigact);
      sigemptyset(&sigact.sa_mask);
      sigact.sa_flags = SA_RESTART;
      sigact.sa_handler = SIG_IGN;
      if (sigaction(SIGTSTP, &sigact, nullptr) != 0)
        fatal("sigaction failed");
      proc_send(client_peer, MSG_WAKEUP, -1, nullptr, 0);
      client_suspended = 0;
      break;
    }
  }
}

// The payload is empty, an int status, or an int followed by a message. With a 4-byte int, 8 bytes
// are a status and "bye" with its terminator, while 1 to 3 bytes are fatal.
static void client_dispatch_exit_message(char *data, size_t datalen) {
  int retval;
  if (datalen < sizeof retval && datalen != 0)
    fatalx("bad MSG_EXIT size");
  if (datalen >= sizeof retval) {
    memcpy(&retval, data, sizeof retval);
    client_exitval = retval;
  }
  if (datalen > sizeof retval) {
    datalen -= sizeof retval;
    data += sizeof retval;
    // The last byte is overwritten with a terminator, so the text is a valid string whatever the
    // sender put there.
    client_exitmessage = static_cast<char *>(xmalloc(datalen));
    memcpy(client_exitmessage, data, datalen);
    client_exitmessage[datalen - 1] = '\0';
    client_exitreason = CLIENT_EXIT_MESSAGE;
  }
}

// MSG_FLAGS: the server's new set of client flags.
static void client_set_flags(const char *data, size_t datalen) {
  // The set is copied as raw bytes, so a payload of another size means the two sides disagree and
  // is fatal.
  if (datalen != sizeof client_flags)
    fatalx("bad MSG_FLAGS string");
  memcpy(&client_flags, data, sizeof client_flags);
  log_debug("new flags are %#llx", (unsigned long long)client_flags);
}

// Must hold before a payload is used as a C string; an empty payload fails as well, since it has
// no terminator.
static int client_is_string(char *data, size_t datalen) {
  return datalen != 0 && data[datalen - 1] == '\0';
}

// Handles messages for a client that is not attached: running a command, reading and writing files
// for the server, or waiting to be attached.
static void client_dispatch_wait(struct imsg *imsg) {
  char *data = static_cast<char *>(imsg->data);
  size_t datalen = imsg_get_len(imsg);

  switch (imsg->hdr.type) {
  case MSG_EXIT:
  case MSG_SHUTDOWN:
    client_dispatch_exit_message(data, datalen);
    // Set before client_exit, because the file callbacks test it to decide whether a finished
    // stream should end the client.
    client_exitflag = 1;
    client_exit();
    break;
  case MSG_READY:
    if (datalen != 0)
      fatalx("bad MSG_READY size");
    // From the next message on client_dispatch uses the attached handler. The resize message goes
    // out at once, without waiting for a SIGWINCH.
    client_attached = 1;
    proc_send(client_peer, MSG_RESIZE, -1, nullptr, 0);
    break;
  case MSG_VERSION:
    if (datalen != 0)
      fatalx("bad MSG_VERSION size");
    // The low byte of the header's peer id carries the server's protocol version.
    fprintf(stderr, "protocol version mismatch (client %d, server %u)\n", PROTOCOL_VERSION,
            imsg->hdr.peerid & 0xff);
    client_exitval = 1;
    proc_exit(client_proc);
    break;
  case MSG_FLAGS:
    client_set_flags(data, datalen);
    break;
  case MSG_SHELL:
    if (!client_is_string(data, datalen))
      fatalx("bad MSG_SHELL string");
    // Needs no break, since the function does not return. The server supplies the shell's path,
    // and the command is the one this process was started with.
    client_exec_shell(data, shell_command);
  case MSG_DETACH:
  case MSG_DETACHKILL:
    client_send_exiting();
    break;
  case MSG_EXITED:
    proc_exit(client_proc);
    break;
  case MSG_READ_OPEN:
    // The stream functions share client_files_tree, and the callback lets the last finished stream
    // end a client that was told to exit.
    file_read_open(&client_files_tree, client_peer, imsg, 1, !(client_flags & CLF_CONTROL),
                   client_file_done_check, nullptr);
    break;
  case MSG_WRITE_OPEN:
    file_write_open(&client_files_tree, client_peer, imsg, 1, !(client_flags & CLF_CONTROL),
                    client_file_write_check, nullptr);
    break;
  case MSG_WRITE:
    file_write_data(&client_files_tree, imsg);
    break;
  case MSG_WRITE_CLOSE:
    file_write_close(&client_files_tree, imsg);
    break;
  case MSG_READ_CANCEL:
    file_read_cancel(&client_files_tree, imsg);
    break;
  case MSG_OLDSTDERR:
  case MSG_OLDSTDIN:
  case MSG_OLDSTDOUT:
    fprintf(stderr, "server version is too old for client\n");
    proc_exit(client_proc);
    break;
  default:
    log_debug("unknown message type %u", imsg->hdr.type);
    break;
  }
}

static void client_dispatch_attached(struct imsg *imsg) {
  char *data = static_cast<char *>(imsg->data);
  size_t datalen = imsg_get_len(imsg);
  struct sigaction sigact;

  switch (imsg->hdr.type) {
  case MSG_FLAGS:
    client_set_flags(data, datalen);
    break;
  case MSG_DETACH:
  case MSG_DETACHKILL:
    if (!client_is_string(data, datalen))
      fatalx("bad MSG_DETACH string");
    // The payload belongs to the message, while the session name is printed after the loop, so it
    // is copied.
    client_exitsession = xstrdup(data);
    client_exittype = (enum msgtype)imsg->hdr.type;
    client_exitreason =
        imsg->hdr.type == MSG_DETACHKILL ? CLIENT_EXIT_DETACHED_HUP : CLIENT_EXIT_DETACHED;
    client_send_exiting();
    break;
  case MSG_EXEC: {
    if (!client_is_string(data, datalen))
      fatalx("bad MSG_EXEC string");
    // The payload is two strings back to back, the command and then the shell. For "ls" and
    // "/bin/sh" it has 11 bytes and cmdlen is 3, leaving 8 for the shell. The check refuses a
    // payload with no second string.
    size_t cmdlen = strlen(data) + 1;
    if (cmdlen >= datalen || !client_is_string(data + cmdlen, datalen - cmdlen))
      fatalx("bad MSG_EXEC string");
    client_execcmd = xstrdup(data);
    client_execshell = xstrdup(data + cmdlen);
    client_exittype = (enum msgtype)imsg->hdr.type;
    // The shell is not run here: client_main does that after the loop, when the server has
    // confirmed the exit.
    client_send_exiting();
    break;
  }
  case MSG_EXIT:
    client_dispatch_exit_message(data, datalen);
    // Keeps a reason already set, such as the server's own message or a signal that came first.
    if (client_exitreason == CLIENT_EXIT_NONE)
      client_exitreason = CLIENT_EXIT_EXITED;
    client_send_exiting();
    break;
  case MSG_EXITED:
    if (datalen != 0)
      fatalx("bad MSG_EXITED size");
    proc_exit(client_proc);
    break;
  case MSG_SHUTDOWN:
    if (datalen != 0)
      fatalx("bad MSG_SHUTDOWN size");
    client_send_exiting();
    client_exitreason = CLIENT_EXIT_SERVER_EXITED;
    client_exitval = 1;
    break;
  case MSG_SUSPEND:
    if (datalen != 0)
      fatalx("bad MSG_SUSPEND size");
    memset(&sigact, 0, sizeof sigact);
    sigemptyset(&sigact.sa_mask);
    sigact.sa_flags = SA_RESTART;
    // SIGTSTP gets its default action so that the signal sent below stops the process. The flag is
    // set first, because execution goes on from there only after SIGCONT.
    sigact.sa_handler = SIG_DFL;
    if (sigaction(SIGTSTP, &sigact, nullptr) != 0)
      fatal("sigaction failed");
    client_suspended = 1;
    kill(getpid(), SIGTSTP);
    break;
  case MSG_LOCK:
    if (!client_is_string(data, datalen))
      fatalx("bad MSG_LOCK string");
    // Blocks the client until the lock command ends, so the server hears of the unlock only after
    // that. A command that could not be run is also reported as unlocked.
    if (system(data) == -1)
      log_debug("lock command failed: %s", strerror(errno));
    proc_send(client_peer, MSG_UNLOCK, -1, nullptr, 0);
    break;
  default:
    log_debug("unknown message type %u", imsg->hdr.type);
    break;
  }
}

static void client_dispatch(struct imsg *imsg, void *) {
  // A null message means the connection is gone. That is expected after an exit was requested, and
  // otherwise counts as a lost server with status 1.
  if (imsg == nullptr) {
    if (!client_exitflag) {
      client_exitreason = CLIENT_EXIT_LOST_SERVER;
      client_exitval = 1;
    }
    proc_exit(client_proc);
    return;
  }
  if (client_attached)
    client_dispatch_attached(imsg);
  else
    client_dispatch_wait(imsg);
}

// Describes this client to the server in a series of messages that MSG_IDENTIFY_DONE closes, so
// new ones belong before it. String lengths include the terminator.
static void client_send_identify(const char *ttynam, const char *termname, int feat, char **caps,
                                 unsigned int ncaps) {
  proc_send(client_peer, MSG_IDENTIFY_LONGFLAGS, -1, &client_flags, sizeof client_flags);
  proc_send(client_peer, MSG_IDENTIFY_LONGFLAGS, -1, &client_flags, sizeof client_flags);

  proc_send(client_peer, MSG_IDENTIFY_TERM, -1, termname, strlen(termname) + 1);
  proc_send(client_peer, MSG_IDENTIFY_FEATURES, -1, &feat, sizeof feat);

  proc_send(client_peer, MSG_IDENTIFY_TTYNAME, -1, ttynam, strlen(ttynam) + 1);

  const char *cwd = find_cwd();
  // Falls back from the current directory to the home directory and then to the root, so a
  // directory is sent in every case.
  if (cwd == nullptr && (cwd = find_home()) == nullptr)
    cwd = "/";
  proc_send(client_peer, MSG_IDENTIFY_CWD, -1, cwd, strlen(cwd) + 1);

  for (unsigned int i = 0; i < ncaps; i++)
    proc_send(client_peer, MSG_IDENTIFY_TERMINFO, -1, caps[i], strlen(caps[i]) + 1);

  int fd;
  // A duplicate is sent because this process goes on using its own standard input and output.
  if ((fd = dup(STDIN_FILENO)) == -1)
    fatal("dup failed");
  proc_send(client_peer, MSG_IDENTIFY_STDIN, fd, nullptr, 0);
  if ((fd = dup(STDOUT_FILENO)) == -1)
    fatal("dup failed");
  proc_send(client_peer, MSG_IDENTIFY_STDOUT, fd, nullptr, 0);

  pid_t pid = getpid();
  int ipid = (int)pid;
  proc_send(client_peer, MSG_IDENTIFY_CLIENTPID, -1, &ipid, sizeof ipid);

  for (char **ss = environ; *ss != nullptr; ss++) {
    size_t sslen = strlen(*ss) + 1;
    // A variable that does not fit in one message is left out; the rest of the environment is
    // still sent.
    if (sslen > MAX_IMSGSIZE - IMSG_HEADER_SIZE)
      continue;
    proc_send(client_peer, MSG_IDENTIFY_ENVIRON, -1, *ss, sslen);
  }

  proc_send(client_peer, MSG_IDENTIFY_DONE, -1, nullptr, 0);
}

// Returns the exit status of the client. Setup errors are printed to standard error and return 1
// before the loop is entered.
int client_main(struct event_base *base, int argc, char **argv, uint64_t flags, int feat) {
  proc_event_base = base;

  // Does the command need a server started when none runs?
  if (shell_command != nullptr || argc == 0) {
    flags |= CLF_START_SERVER;
  } else {
    // Parsed only to learn whether a command in the list may start a server. The result is dropped
    // and the original words are sent below; a parse error is not reported here.
    struct args_value *values = args_from_vector(argc, argv);
    struct cmd_parse_result *pr = cmd_parse_from_arguments(values, (unsigned int)argc, nullptr);
    if (pr->status == CMD_PARSE_SUCCESS) {
      if (cmd_list_any_have(pr->cmdlist, ENTRY_START_SERVER))
        flags |= CLF_START_SERVER;
      cmd_list_free(pr->cmdlist);
    } else {
      free(pr->error);
    }
    args_free_values(values, (unsigned int)argc);
    free(values);
  }

  client_proc = proc_start("client");
  proc_set_signals(client_proc, client_signal);

  client_flags = flags | CLF_WRITE_DONE;
  log_debug("flags are %#llx", (unsigned long long)client_flags);

  int fd = client_connect(base, socket_path, client_flags);
  if (fd == -1) {
    // Relies on client_connect keeping errno intact through its cleanup.
    if (errno == ECONNREFUSED)
      fprintf(stderr, "no server running on %s\n", socket_path);
    else if (errno == ENOTSOCK)
      fprintf(stderr, "error creating %s (not a socket)\n", socket_path);
    else
      fprintf(stderr, "error connecting to %s (%s)\n", socket_path, strerror(errno));
    return 1;
  }
  client_peer = proc_add_peer(client_proc, fd, client_dispatch, nullptr);

  const char *ttynam = ttyname(STDIN_FILENO);
  if (ttynam == nullptr)
    ttynam = "";
  const char *termname = getenv("TERM");
  if (termname == nullptr)
    termname = "";

  // The terminal's capabilities are read here, in the user's terminal; the server rebuilds the
  // description from the list.
  char **caps = nullptr;
  unsigned int ncaps = 0;
  // Skipped without a terminal or a TERM value; the list then stays empty and no capability
  // messages are sent.
  if (isatty(STDIN_FILENO) && *termname != '\0') {
    char *cause;
    if (tty_term_read_list(termname, STDIN_FILENO, &caps, &ncaps, &cause) != 0) {
      fprintf(stderr, "%s\n", cause);
      free(cause);
      return 1;
    }
  }

  if (ptm_fd != -1)
    close(ptm_fd);
  // These structures are not used by the client from here on, and the null pointers make a stray
  // use show at once. The process's own environ is separate and is still sent below.
  options_free(global_options);
  options_free(global_s_options);
  options_free(global_w_options);
  environ_free(global_environ);
  global_options = global_s_options = global_w_options = nullptr;
  global_environ = nullptr;

  if (client_flags & CLF_CONTROL_CONTROL) {
    if (tcgetattr(STDIN_FILENO, &client_saved_tio) != 0) {
      fprintf(stderr, "tcgetattr failed: %s\n", strerror(errno));
      return 1;
    }
    struct termios tio;
    // Starting from zero turns off line editing, echo and signal keys, so control input arrives
    // unchanged and byte by byte.
    memset(&tio, 0, sizeof tio);
    tio.c_iflag = ICRNL | IXANY;
    tio.c_oflag = OPOST | ONLCR;
    tio.c_cflag = CREAD | CS8 | HUPCL;
    // A read returns as soon as one byte is there, with no timer.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    // The zeroed speed means hang up on a terminal line, so the real speeds are carried over.
    cfsetispeed(&tio, cfgetispeed(&client_saved_tio));
    cfsetospeed(&tio, cfgetospeed(&client_saved_tio));
    tcsetattr(STDIN_FILENO, TCSANOW, &tio);
  }

  client_send_identify(ttynam, termname, feat, caps, ncaps);
  tty_term_free_list(caps, ncaps);
  proc_flush_peer(client_peer);

  if (shell_command != nullptr) {
    // Sent without a payload: the server answers with MSG_SHELL holding the shell's path, and
    // client_dispatch_wait then runs the command.
    proc_send(client_peer, MSG_SHELL, -1, nullptr, 0);
  } else {
    // Each word counts with its terminator: "ls" and "-a" need 3 + 3 = 6 bytes. With no words the
    // size is 0, and the message holds just the header.
    size_t size = 0;
    for (int i = 0; i < argc; i++)
      size += strlen(argv[i]) + 1;
    if (size >= CLIENT_COMMAND_TOO_LONG) {
      fprintf(stderr, "command too long\n");
      return 1;
    }
    // Layout: the msg_command header, then the packed words. The header is built separately and
    // copied in as bytes.
    char *data = static_cast<char *>(xmalloc(sizeof(struct msg_command) + size + 1));
    struct msg_command cmd;
    cmd.argc = argc;
    memcpy(data, &cmd, sizeof cmd);
    if (cmd_pack_argv(argc, argv, data + sizeof cmd, size) != 0) {
      fprintf(stderr, "command too long\n");
      free(data);
      return 1;
    }
    size += sizeof cmd;
    if (proc_send(client_peer, MSG_COMMAND, -1, data, size) != 0) {
      fprintf(stderr, "failed to send command\n");
      free(data);
      return 1;
    }
    free(data);
  }

  // Returns after a handler has called proc_exit; the exit variables are final from here.
  proc_loop(client_proc, nullptr);

  if (client_exittype == MSG_EXEC) {
    // The terminal must have its saved settings back before the new shell starts using it.
    if (client_flags & CLF_CONTROL_CONTROL)
      tcsetattr(STDOUT_FILENO, TCSAFLUSH, &client_saved_tio);
    client_exec_shell(client_execshell, client_execcmd);
  }

  const char *reason = client_exitreason != CLIENT_EXIT_NONE ? client_exit_reason_text() : nullptr;
  if (client_attached) {
    if (reason != nullptr)
      printf("[%s]\n", reason);
    // Hangs up the parent, typically the shell that ran the client. A parent id of 1 or 0 is left
    // alone: 1 is the init process, and signalling 0 would reach the client's own process group.
    if (client_exittype == MSG_DETACHKILL && getppid() > 1)
      kill(getppid(), SIGHUP);
  } else if (client_flags & CLF_CONTROL) {
    if (reason != nullptr)
      printf("%%exit %s\n", reason);
    else
      printf("%%exit\n");
    // Waiting for input comes next, so the exit line must leave the buffer first or the reader
    // would not see it.
    fflush(stdout);
    if (client_flags & CLF_WAIT_EXIT)
      control_wait_exit(STDIN_FILENO);
    if (client_flags & CLF_CONTROL_CONTROL) {
      // ESC and a backslash form the terminal string terminator; it is flushed before the saved
      // settings return.
      printf("\033\\");
      fflush(stdout);
      tcsetattr(STDOUT_FILENO, TCSAFLUSH, &client_saved_tio);
    }
  } else if (reason != nullptr) {
    fprintf(stderr, "%s\n", reason);
  }

  // Streams the server opened and never closed (the process is ending): give their records back.
  while (!client_files_tree.empty()) {
    // The record leaves the map before it is freed, so the loop moves forward and the map holds no
    // dangling pointer.
    struct client_file *cf = client_files_tree.begin()->second;
    client_files_tree.erase(client_files_tree.begin());
    cf->tree = nullptr;
    if (cf->event != nullptr)
      bufferevent_free(cf->event);
    cf->event = nullptr;
    cf->references = 1;
    file_free(cf);
  }

  // Non-blocking mode is shared with other processes that have the same terminal open, so the
  // parent shell would be left with it.
  setblocking(STDIN_FILENO, 1);
  setblocking(STDOUT_FILENO, 1);
  setblocking(STDERR_FILENO, 1);
  // A failed write changes only a status of 0; a status such as 3 from the server is kept.
  if (client_write_failed && client_exitval == 0)
    client_exitval = 1;
  return client_exitval;
}
