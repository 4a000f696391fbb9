// The storage of the process-wide values vesk.h declares: at the bottom of the helper, so that
// every module can read them, while only `main` and the server set them.
#include <cstdint>
#include <sys/time.h>

#include "helper/vesk.h"

struct options *global_options;
struct options *global_s_options;
struct options *global_w_options;
struct environ *global_environ;
char **cfg_files;
unsigned int cfg_nfiles;
int cfg_quiet = 1;
const char *shell_command;
int ptm_fd = -1;
const char *socket_path;
uint64_t current_time;
// Moved on by every change to the shape of an options tree; the screen's cached option reads
// compare it.
uint64_t options_generation = 1;
struct timeval start_time;
const char *vesk_progname = "kavro-vesk";
struct event_base *proc_event_base;
