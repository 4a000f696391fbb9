// source-file: reads configuration files through the requesting client (so a client reads only
// what it may) and queues their commands after the command itself, one file after another.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <event2/buffer.h>
#include <glob.h>
#include <string>
#include <vector>

#include "helper/base/log.h"
#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cfg.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_parse.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/format/format.h"
#include "helper/ipc/file.h"
#include "helper/ipc/server_client.h"

// How deeply files may source one another before the chain is refused.
#define CMD_SOURCE_FILE_DEPTH_LIMIT 50
// The most files one source-file may read, patterns included.
#define CMD_SOURCE_FILE_FILES_MAX 1000

static enum cmd_retval cmd_source_file_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_source_file_entry = {
    .name = "source-file",
    .alias = "source",
    .args = {"t:Fnqv", 1, -1, nullptr},
    .usage = "[-Fnqv] [-t target-pane] path ...",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, CMD_FIND_CANFAIL},
    .flags = 0,
    .exec = cmd_source_file_exec,
};

struct cmd_source_file_data {
  struct cmdq_item *item;
  int flags;
  struct cmdq_item *after;
  enum cmd_retval retval;
  struct cmd_find_state target;
  std::vector<char *> files;
  size_t current;
};

// Depth of nesting for client-less items.
static unsigned int cmd_source_file_depth_server;
// Depth per client, by the client record.
static std::vector<std::pair<struct client *, unsigned int>> cmd_source_file_depths;

static unsigned int *cmd_source_file_depth(struct client *c) {
  if (c == nullptr)
    return &cmd_source_file_depth_server;
  for (auto &it : cmd_source_file_depths) {
    if (it.first == c)
      return &it.second;
  }
  cmd_source_file_depths.emplace_back(c, 0);
  return &cmd_source_file_depths.back().second;
}

static void cmd_source_file_lower_depth(struct client *c) {
  unsigned int *depth = cmd_source_file_depth(c);
  if (*depth != 0)
    (*depth)--;
  log_debug("%s: depth now %u", c != nullptr ? c->name : "server", *depth);
  if (c != nullptr && *depth == 0) {
    for (size_t i = 0; i < cmd_source_file_depths.size(); i++) {
      if (cmd_source_file_depths[i].first == c) {
        cmd_source_file_depths.erase(cmd_source_file_depths.begin() + (long)i);
        break;
      }
    }
  }
}

static void cmd_source_file_free(struct cmd_source_file_data *data) {
  for (char *file : data->files)
    free(file);
  delete data;
}

static enum cmd_retval cmd_source_file_complete_cb(struct cmdq_item *item, void *arg) {
  struct cmd_source_file_data *data = (struct cmd_source_file_data *)arg;
  cmd_source_file_lower_depth(cmdq_get_client(item));
  cfg_print_causes(item);
  cmd_source_file_free(data);
  return CMD_RETURN_NORMAL;
}

static void cmd_source_file_complete(struct client *c, struct cmd_source_file_data *data) {
  if (cfg_finished) {
    if (data->retval == CMD_RETURN_ERROR && c != nullptr && c->session == nullptr)
      c->retval = 1;
    struct cmdq_item *new_item = cmdq_get_callback(cmd_source_file_complete_cb, data);
    cmdq_insert_after(data->after, new_item);
    return;
  }
  cmd_source_file_lower_depth(c);
  cmd_source_file_free(data);
}

static void cmd_source_file_next(struct client *c, struct cmd_source_file_data *data);

static void cmd_source_file_done(struct client *c, const char *path, int error, int closed,
                                 struct evbuffer *buffer, void *arg) {
  struct cmd_source_file_data *data = (struct cmd_source_file_data *)arg;
  struct cmdq_item *item = data->item;
  if (!closed)
    return;
  if (error != 0) {
    cmdq_error(item, "%s: %s", strerror(error), path);
    data->retval = CMD_RETURN_ERROR;
  } else {
    size_t bsize = evbuffer_get_length(buffer);
    const void *bdata = evbuffer_pullup(buffer, (ssize_t)bsize);
    struct cmdq_item *new_item;
    if (load_cfg_from_buffer(bdata, bsize, path, c, data->after, &data->target, data->flags,
                             &new_item) < 0)
      data->retval = CMD_RETURN_ERROR;
    else if (new_item != nullptr)
      data->after = new_item;
  }
  data->current++;
  // A dead client opens no more files: the rest would wait for an answer that never comes.
  if (data->current < data->files.size() && (c == nullptr || !(c->flags & CLF_DEAD)))
    cmd_source_file_next(c, data);
  else {
    cmd_source_file_complete(c, data);
    cmdq_continue(item);
  }
}

static void cmd_source_file_next(struct client *c, struct cmd_source_file_data *data) {
  file_read(c, data->files[data->current], cmd_source_file_done, data);
}

// Escapes a directory so that glob takes it literally.
static std::string cmd_source_file_quote_for_glob(const char *path) {
  std::string out;
  for (const unsigned char *p = (const unsigned char *)path; *p != '\0'; p++) {
    if (*p < 128 && !isalnum(*p) && *p != '/')
      out += '\\';
    out += (char)*p;
  }
  return out;
}

static int cmd_source_file_add(struct cmd_source_file_data *data, const char *path) {
  if (data->files.size() >= CMD_SOURCE_FILE_FILES_MAX)
    return -1;
  log_debug("%s: %s", __func__, path);
  data->files.push_back(xstrdup(path));
  return 0;
}

static enum cmd_retval cmd_source_file_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct client *c = cmdq_get_client(item);
  unsigned int *depth = cmd_source_file_depth(c);

  if (*depth >= CMD_SOURCE_FILE_DEPTH_LIMIT) {
    cmdq_error(item, "too many nested files");
    return CMD_RETURN_ERROR;
  }

  struct cmd_source_file_data *data = new cmd_source_file_data();
  data->item = item;
  data->after = item;
  data->retval = CMD_RETURN_NORMAL;
  cmd_find_copy_state(&data->target, cmdq_get_target(item));
  if (args_has(args, 'q'))
    data->flags |= CMD_PARSE_QUIET;
  if (args_has(args, 'n'))
    data->flags |= CMD_PARSE_PARSEONLY;
  if ((args_has(args, 'v') || (cmd_get_parse_flags(self) & CMD_PARSE_VERBOSE)) &&
      (c == nullptr || !(c->flags & CLF_CONTROL)))
    data->flags |= CMD_PARSE_VERBOSE;

  struct cmd_find_state *target = cmdq_get_target(item);
  std::string cwd = cmd_source_file_quote_for_glob(server_client_get_cwd(c, nullptr));
  enum cmd_retval retval = CMD_RETURN_NORMAL;
  for (unsigned int i = 0; i < args_count(args); i++) {
    const char *arg = args_string(args, i);
    char *expanded = nullptr;
    if (args_has(args, 'F')) {
      expanded = format_single(item, arg, c, target->s, target->wl, target->wp);
      arg = expanded;
    }
    if (strcmp(arg, "-") == 0) {
      if (cmd_source_file_add(data, "-") != 0)
        retval = CMD_RETURN_ERROR;
      free(expanded);
      continue;
    }
    std::string pattern = *arg == '/' ? std::string(arg) : cwd + "/" + arg;
    glob_t g;
    int result = glob(pattern.c_str(), 0, nullptr, &g);
    if (result != 0) {
      if (result != GLOB_NOMATCH || !args_has(args, 'q')) {
        const char *error = result == GLOB_NOMATCH  ? strerror(ENOENT)
                            : result == GLOB_NOSPACE ? strerror(ENOMEM)
                                                     : strerror(EINVAL);
        cmdq_error(item, "%s: %s", error, arg);
        retval = CMD_RETURN_ERROR;
      }
      globfree(&g);
      free(expanded);
      continue;
    }
    for (size_t j = 0; j < g.gl_pathc; j++) {
      if (cmd_source_file_add(data, g.gl_pathv[j]) != 0) {
        cmdq_error(item, "%s: too many files", arg);
        retval = CMD_RETURN_ERROR;
        break;
      }
    }
    globfree(&g);
    free(expanded);
  }

  (*depth)++;
  log_debug("%s: depth now %u", c != nullptr ? c->name : "server", *depth);
  data->retval = retval;
  if (data->files.empty()) {
    cmd_source_file_complete(c, data);
    return retval;
  }
  cmd_source_file_next(c, data);
  return CMD_RETURN_WAIT;
}
