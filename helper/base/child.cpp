#include "helper/base/child.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <paths.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "helper/base/xmalloc.h"

namespace {

// What the child works with beyond the request, all allocated by the parent: the child must not
// allocate, since it shares the parent's heap and the parent's allocator state.
struct child_state {
  const struct child_exec *ce;
  char *name;           // a candidate's full name, built in place by the search
  size_t path_limit;    // the longest directory the search takes, as execvp bounds it
  size_t file_length;   // the file's length with its terminator
  char **script;        // /bin/sh's arguments for a script: the candidate goes in slot 1
  unsigned int fd_end;  // where closing descriptors may stop when close_range is missing
};

// The child's stack. The helper starts children from its one thread, and the parent is suspended
// until the child has exec'd or exited, so one stack serves every child in turn. The child calls
// only system call wrappers, and string copies for the search.
constexpr size_t kChildStackSize = 64 * 1024;
alignas(64) char child_stack[kChildStackSize];

// The child's functions are not instrumented by the address sanitiser: their frames live on a
// stack of their own that is reused, and its poisoning of them would outlive them.
#define CHILD_SIDE __attribute__((no_sanitize("address")))

// Runs a candidate; returns only when it could not be run, with errno saying why.
CHILD_SIDE void child_try(const child_state *st, char *name) {
  const struct child_exec *ce = st->ce;
  execve(name, ce->argv, ce->envp);
  if (errno == ENOEXEC && ce->search) {
    st->script[1] = name;
    execve(_PATH_BSHELL, st->script, ce->envp);
  }
}

// The errors after which execvp goes on to the next directory of the path.
CHILD_SIDE bool child_search_goes_on(int error) {
  switch (error) {
  case EACCES:
  case ENOENT:
  case ESTALE:
  case ENOTDIR:
  case ENODEV:
  case ETIMEDOUT:
    return true;
  default:
    return false;
  }
}

// The child: never returns into the parent's code.
CHILD_SIDE int child_main(void *arg) {
  const child_state *st = static_cast<const child_state *>(arg);
  const struct child_exec *ce = st->ce;

  if (ce->tty != -1) {
    setsid();
    if (ioctl(ce->tty, TIOCSCTTY, 0) == -1)
      _exit(1);
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
      if (dup2(ce->tty, fd) == -1)
        _exit(1);
    }
  } else {
    if (ce->new_group)
      setpgid(0, 0);
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
      if (ce->stdio[fd] != -1 && dup2(ce->stdio[fd], fd) == -1)
        _exit(1);
    }
  }
  if (ce->fail)
    _exit(1);

  // Handlers would go with the exec, but an ignored signal stays ignored.
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  for (int signo = 1; signo < NSIG; signo++) {
    if (signo == SIGKILL || signo == SIGSTOP || sigaction(signo, &sa, nullptr) == 0)
      continue;
    // The C library refuses the few signals it keeps for its threads, which a parent such as
    // make may have left ignored; the kernel resets them. All zero is the default action with no
    // flags and an empty mask, whether or not this machine's record has a restorer field.
    unsigned long kernel_action[4] = {0, 0, 0, 0};
    syscall(SYS_rt_sigaction, signo, kernel_action, nullptr, sizeof(uint64_t));
  }
  // Nothing of the parent's (other panes' terminals, client sockets, log files) reaches it.
  if (syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, 0) != 0) {
    for (unsigned int fd = STDERR_FILENO + 1; fd < st->fd_end; fd++)
      close((int)fd);
  }
  sigprocmask(SIG_SETMASK, ce->mask, nullptr);

  if (ce->cwds != nullptr) {
    size_t i = 0;
    while (ce->cwds[i] != nullptr && chdir(ce->cwds[i]) != 0)
      i++;
    if (ce->cwds[i] == nullptr)
      _exit(1);
    *ce->pwd_slot = ce->pwds[i];
  }

  const char *file = ce->file;
  if (!ce->search || strchr(file, '/') != nullptr) {
    if (*file != '\0')
      child_try(st, const_cast<char *>(file));
    _exit(1);
  }
  if (*file == '\0' || st->file_length - 1 > NAME_MAX)
    _exit(1);
  // Each directory of the path in turn, an empty one meaning the current directory.
  for (const char *p = ce->path;;) {
    const char *end = strchrnul(p, ':');
    size_t length = (size_t)(end - p);
    if (length < st->path_limit) {
      memcpy(st->name, p, length);
      st->name[length] = '/';
      memcpy(st->name + length + (length != 0), file, st->file_length);
      child_try(st, st->name);
      if (!child_search_goes_on(errno))
        _exit(1);
    }
    if (*end == '\0')
      _exit(1);
    p = end + 1;
  }
}

}  // namespace

void child_exec_init(struct child_exec *ce) {
  memset(ce, 0, sizeof *ce);
  ce->tty = -1;
  for (int &fd : ce->stdio)
    fd = -1;
}

void child_exec_search(struct child_exec *ce, char *const *envp) {
  ce->search = 1;
  ce->path = "/bin:/usr/bin";
  for (char *const *e = envp; *e != nullptr; e++) {
    if (strncmp(*e, "PATH=", 5) == 0) {
      ce->path = *e + 5;
      break;
    }
  }
}

pid_t child_exec_start(const struct child_exec *ce) {
  child_state st;
  st.ce = ce;
  st.name = nullptr;
  st.script = nullptr;
  st.path_limit = 0;
  st.file_length = strnlen(ce->file, NAME_MAX + 1) + 1;

  struct rlimit rl;
  st.fd_end = getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY &&
                      rl.rlim_cur < INT_MAX
                  ? (unsigned int)rl.rlim_cur
                  : 65536;

  if (ce->search) {
    st.path_limit = strnlen(ce->path, PATH_MAX - 1) + 1;
    st.name = static_cast<char *>(xmalloc(st.path_limit + st.file_length + 1));
    size_t argc = 0;
    while (ce->argv[argc] != nullptr)
      argc++;
    // /bin/sh, the script, then the arguments after the program's name.
    st.script = static_cast<char **>(xreallocarray(nullptr, argc + 3, sizeof *st.script));
    st.script[0] = const_cast<char *>(_PATH_BSHELL);
    st.script[1] = nullptr;
    st.script[2] = nullptr;
    for (size_t i = 1; i <= argc; i++)
      st.script[i + 1] = ce->argv[i];
  }

  // CLONE_VFORK holds the parent until the child has exec'd or exited, so the child may use the
  // parent's memory and the stack above is free again when clone returns. No handler of the
  // parent's may run in the child before its actions are reset, so it starts with every signal
  // blocked and takes its own mask just before the exec.
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  pid_t pid = clone(child_main, child_stack + kChildStackSize, CLONE_VM | CLONE_VFORK | SIGCHLD,
                    &st);
  int saved = errno;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  free(st.name);
  free(st.script);
  errno = saved;
  return pid;
}
