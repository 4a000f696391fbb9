#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <langinfo.h>
#include <strings.h>
#include <unistd.h>

#include "helper/ipc/client.h"
#include "helper/base/compat.h"
#include "helper/format/environ.h"
#include "helper/base/log.h"
#include "helper/format/options.h"
#include "helper/base/osdep.h"
#include "helper/tty/tty_features.h"
#include "helper/vesk.h"
#include "helper/vesk_main.h"
#include "helper/base/xmalloc.h"

// Ends the program with the program name and a message on standard error.
[[noreturn]] static void main_fail(const char *msg) {
  fprintf(stderr, "%s: %s\n", vesk_invoked_name, msg);
  exit(1);
}

static void main_check_locale(void) {
  if (setlocale(LC_CTYPE, "en_US.UTF-8") == nullptr && setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
    if (setlocale(LC_CTYPE, "") == nullptr)
      main_fail("invalid LC_ALL, LC_CTYPE or LANG");
    const char *codeset = nl_langinfo(CODESET);
    if (strcasecmp(codeset, "UTF-8") != 0 && strcasecmp(codeset, "UTF8") != 0) {
      char *msg;
      xasprintf(&msg, "need UTF-8 locale (LC_CTYPE) but have %s", codeset);
      main_fail(msg);
    }
  }
  setlocale(LC_TIME, "");
  tzset();
}

static bool main_locale_is_utf8(void) {
  if (getenv("VESK") != nullptr)
    return true;
  const char *s = getenv("LC_ALL");
  if (s == nullptr || *s == '\0')
    s = getenv("LC_CTYPE");
  if (s == nullptr || *s == '\0')
    s = getenv("LANG");
  if (s == nullptr)
    s = "";
  return strcasestr(s, "UTF-8") != nullptr || strcasestr(s, "UTF8") != nullptr;
}

int main(int argc, char **argv) {
  const char *slash = strrchr(argv[0], '/');
  vesk_invoked_name = slash != nullptr ? slash + 1 : argv[0];
  vesk_progname = *vesk_invoked_name == '-' ? vesk_invoked_name + 1 : vesk_invoked_name;

  main_check_locale();

  uint64_t flags = *argv[0] == '-' ? CLF_LOGIN : 0;
  int feat = 0;

  global_environ = environ_create();
  for (char **var = environ; *var != nullptr; var++)
    environ_put(global_environ, *var, 0);
  const char *cwd = find_cwd();
  if (cwd != nullptr)
    environ_set(global_environ, "PWD", 0, "%s", cwd);

  expand_paths(VESK_CONF, &cfg_files, &cfg_nfiles, 1);

  char *label = nullptr;
  char *path = nullptr;
  int opt;
  opterr = 0;  // an unknown option prints the usage text alone
  while ((opt = getopt(argc, argv, "+2c:CDdf:hlL:NqS:T:uUvV")) != -1) {
    switch (opt) {
    case '2':
      tty_parse_features(&feat, "256", ":,", nullptr);
      break;
    case 'c':
      shell_command = optarg;
      break;
    case 'D':
      flags |= CLF_NO_FORK;
      break;
    case 'C':
      if (flags & CLF_CONTROL)
        flags |= CLF_CONTROL_CONTROL;
      else
        flags |= CLF_CONTROL;
      break;
    case 'f':
      if (cfg_quiet) {
        for (unsigned int i = 0; i < cfg_nfiles; i++)
          free(cfg_files[i]);
        free(cfg_files);
        cfg_files = nullptr;
        cfg_nfiles = 0;
        cfg_quiet = 0;
      }
      cfg_files = static_cast<char **>(xreallocarray(cfg_files, cfg_nfiles + 1, sizeof *cfg_files));
      cfg_files[cfg_nfiles++] = xstrdup(optarg);
      break;
    case 'h':
      print_usage(0);
    case 'V':
      printf("vesk %s\n", getversion());
      exit(0);
    case 'l':
      flags |= CLF_LOGIN;
      break;
    case 'L':
      free(label);
      label = xstrdup(optarg);
      break;
    case 'N':
      flags |= CLF_NO_START_SERVER;
      break;
    case 'q':
      break;
    case 'S':
      free(path);
      path = xstrdup(optarg);
      break;
    case 'T':
      tty_parse_features(&feat, optarg, ":,", nullptr);
      break;
    case 'u':
      flags |= CLF_UTF8;
      break;
    case 'v':
      log_add_level();
      break;
    default:  // -d, -U and anything unknown
      print_usage(1);
    }
  }
  argc -= optind;
  argv += optind;

  if (shell_command != nullptr && argc != 0)
    print_usage(1);
  if ((flags & CLF_NO_FORK) && argc != 0)
    print_usage(1);

  if ((ptm_fd = getptmfd()) == -1) {
    char *msg;
    xasprintf(&msg, "getptmfd: %s", strerror(errno));
    main_fail(msg);
  }

  if (main_locale_is_utf8())
    flags |= CLF_UTF8;

  global_options = options_create(nullptr);
  global_s_options = options_create(nullptr);
  global_w_options = options_create(nullptr);
  options_set_defaults_from_table();
  options_set_defaults_from_environment();

  char *cause;
  char *chosen = socket_path_choose(path, label, &flags, &cause);
  if (chosen == nullptr) {
    fprintf(stderr, "%s\n", cause);
    exit(1);
  }
  socket_path = chosen;
  free(label);
  free(path);

  exit(client_main(osdep_event_init(), argc, argv, flags, feat));
}
