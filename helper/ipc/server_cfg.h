// The server's start-up loading of the configuration files named on its command line (the loading
// itself and the causes it keeps are cmd/cfg.h's).
#pragma once

// Queues the files once the first client has identified itself; that client's own commands wait
// behind them, and the prompt history is read once they are done (the files may set where it is).
void start_cfg(void);
