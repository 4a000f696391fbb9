// A pane's pty read on a thread of its own while its program floods it.
//
// The kernel hands a pty's output out a few KiB a read, each read waiting for the line
// discipline to be refilled; read on the server loop, every block's parse was added to that wait,
// and a flooding program ran at the speed of the two in turn. While it runs, the reader thread
// only moves the pty's output into a pipe, which the loop reads in large blocks while the thread
// waits on the pty for the next. Nothing piles up: when the loop stops reading a pane (clients
// behind), the pipe fills, the thread stops reading the pty, the pty fills and the program waits.
//
// A thread in the way costs a keystroke's echo one more wake-up, so the loop reads a quiet pane
// itself and runs the thread only once output comes faster than one read takes it. The thread
// parks again once the pty has been empty for a while. Only one of the two reads the pty at a
// time: the loop stops before it lets the thread run, and reads again only after the thread has
// parked and everything it read has been taken from the pipe.
//
// Threads: the reader thread touches only the pty (reads), the pipe's write end, the two eventfds
// and the atomics. Everything else, this interface included, belongs to the server loop. The pty
// must stay open until pane_reader_stop returns.
#ifndef HELPER_SESSION_PANE_READER_H
#define HELPER_SESSION_PANE_READER_H

struct pane_reader;

// Makes the pipe and the thread, parked. The pty is left non-blocking. Returns nullptr with errno
// set when the pipe or the thread cannot be made.
[[nodiscard]] struct pane_reader *pane_reader_start(int pty);

// Lets a parked thread read the pty; the loop must not read it until the thread has parked.
void pane_reader_run(struct pane_reader *pr);

// Whether the thread has parked since it was last let run, taking the news: the loop may read the
// pty again once it has also read the pipe to its end. parked_fd becomes readable with the news.
[[nodiscard]] bool pane_reader_take_parked(struct pane_reader *pr);
[[nodiscard]] int pane_reader_parked_fd(const struct pane_reader *pr);

// The pipe's read end, non-blocking, for the server loop to read. Its end of file follows the
// pty's (the program's side closed everywhere, or a read error) when the thread was running, with
// everything before it passed on.
[[nodiscard]] int pane_reader_fd(const struct pane_reader *pr);

// Whether no output is on its way: none waiting in the pty, none held by the thread between a
// read and the pipe, none in the pipe. The server asks this before it lets an ended program's
// pane go, so that its last output is not lost.
[[nodiscard]] bool pane_reader_drained(const struct pane_reader *pr);

// Stops the thread, waits for it and closes the pipe; what was not read yet is dropped.
void pane_reader_stop(struct pane_reader *pr);

#endif
