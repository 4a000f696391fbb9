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
struct timeval start_time;
const char *vesk_progname = "kavro-vesk";
