// A pane's pty read on a thread of its own.
//
// The kernel hands a pty's output out a few KiB a read, each read waiting for the line
// discipline to be refilled; read on the server loop, every block's parse was added to that wait,
// and a flooding program ran at the speed of the two in turn. The reader thread only moves the
// pty's output into a pipe, which the loop reads in large blocks while the thread waits on the
// pty for the next. Nothing piles up: when the loop stops reading a pane (clients behind), the
// pipe fills, the thread stops reading the pty, the pty fills and the program waits, as before.
//
// Threads: the reader thread touches only the pty (reads), the pipe's write end, its wake-up
// descriptor and two counters. Everything else, this interface included, belongs to the server
// loop. The pty must stay open until pane_reader_stop returns.
#ifndef HELPER_SESSION_PANE_READER_H
#define HELPER_SESSION_PANE_READER_H

struct pane_reader;

// Starts a thread moving what the pty gives into a new pipe. The pty is left non-blocking.
// Returns nullptr with errno set when the pipe or the thread cannot be made.
[[nodiscard]] struct pane_reader *pane_reader_start(int pty);

// The pipe's read end, non-blocking, for the server loop to read. Its end of file follows the
// pty's: the program's side closed everywhere (or a read error), with everything before it passed
// on.
[[nodiscard]] int pane_reader_fd(const struct pane_reader *pr);

// Whether no output is on its way: none waiting in the pty, none held by the thread between a
// read and the pipe, none in the pipe. The server asks this before it lets an ended program's
// pane go, so that its last output is not lost.
[[nodiscard]] bool pane_reader_drained(const struct pane_reader *pr);

// Stops the thread, waits for it and closes the pipe; what was not read yet is dropped.
void pane_reader_stop(struct pane_reader *pr);

#endif
