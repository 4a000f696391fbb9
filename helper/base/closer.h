// Closing descriptors whose close waits on the kernel, away from the server loop.
//
// Closing a pty's master hangs its terminal up, and the kernel finishes the terminal's pending
// work before close returns: a few milliseconds each on a busy machine, so ending a hundred
// panes in one command held the loop (and every client waiting to be told to exit) for about
// half a second. A few threads close such descriptors instead, side by side.
//
// Threads: the closing threads only read descriptor numbers from a pipe and close them; they
// allocate nothing and take no lock, so a fork from the loop meanwhile is as safe as without them.
#ifndef HELPER_BASE_CLOSER_H
#define HELPER_BASE_CLOSER_H

// Closes fd soon, on a closing thread; at once where no thread can be had. The caller gives up
// the descriptor: its number may stay taken for a moment after the call.
void close_in_background(int fd);

#endif
