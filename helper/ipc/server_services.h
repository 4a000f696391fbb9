// The tables of functions the lower floors call up through (the pane services of the pane parser,
// the tty services of the terminal output), filled with the server's own.
#pragma once

// Fills every table; the server does so at start, before it accepts its first client.
void server_services_install(void);
