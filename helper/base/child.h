// Starting a program in a child process without copying the parent's address space. The parent
// prepares everything the program needs (its arguments, environment, terminal and signal mask)
// and the child, which runs in the parent's memory while the parent waits for it to exec or exit,
// only makes system calls: no page of the parent is copied, before or after.
#pragma once

#include <csignal>
#include <sys/types.h>

struct child_exec {
  // The program and its arguments. With search, a file without a slash is looked for in the
  // directories of path and a file that is no executable format is run by /bin/sh, as execvp
  // does with PATH; without it, the file is run as it is named.
  const char *file;
  char *const *argv;
  char *const *envp;
  int search;
  const char *path;
  // A terminal that becomes the controlling terminal of the child, in a session of its own, and
  // its standard input, output and error; or -1 for none.
  int tty;
  // Without a terminal, descriptors for standard input, output and error; -1 keeps the parent's.
  int stdio[3];
  // Without a terminal, whether the child leads a process group of its own.
  int new_group;
  // Where the program starts: the first of these directories (ending with a null pointer) that
  // the child can enter, whose entry of pwds is then put in the environment at pwd_slot, an
  // element of envp. When none can be entered the child exits with status 1; with no list the
  // program starts in the parent's directory.
  const char *const *cwds;
  char *const *pwds;
  char **pwd_slot;
  // The signal mask the program starts with; every signal's action is reset to the default.
  const sigset_t *mask;
  // Set when the parent could not prepare something the program needs: the child exits with
  // status 1 instead of running it, as it did when it failed to prepare it itself.
  int fail;
};

// An empty request: no terminal, the parent's standard descriptors and directory.
void child_exec_init(struct child_exec *ce);

// Has the file looked for in the PATH of envp, the environment the program gets; without one,
// in the C library's default.
void child_exec_search(struct child_exec *ce, char *const *envp);

// Starts the child: its process id, or -1 with errno set when none could be started. The parent
// resumes once the child has run the program or given up; descriptors above standard error are
// not passed on.
pid_t child_exec_start(const struct child_exec *ce);
