// Running the real kavro-vesk binary from a benchmark: one helper process per call, on a private
// server socket, its output read to the end.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Runs `kavro-vesk -S socket -f conf WORDS...` (the binary KAVRO_VESK names if set) with standard input from /dev/null, waits for it to
// exit and returns what it wrote to standard output; *status gets its wait status. A failure to
// start the process ends the benchmark, since no timing would mean anything after it.
std::string vesk_run(const std::string &socket, const std::string &conf,
                     const std::vector<std::string> &words, int *status);

// The pid of the server listening on socket: the process started with the socket's (unique) path
// among its arguments that is still running once the client that started it has ended; -1 if
// there is none.
pid_t vesk_server_pid(const std::string &socket);

// Starts args (a path and its arguments) in a new 80x24 pty set up as a pane's is (IUTF8), with
// TERM=xterm-256color; returns its pid and the pty's master in *master. A failure to start ends
// the benchmark.
pid_t vesk_pty_start(std::vector<std::string> args, int *master);
