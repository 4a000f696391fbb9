#include "helper/ipc/server_cfg.h"

#include "helper/cmd/cfg.h"
#include "helper/cmd/cmd_parse.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/ipc/server_client.h"
#include "helper/status/prompt.h"
#include "helper/vesk.h"

// The first client's item that waits for the files, released when they are done.
static struct cmdq_item *cfg_item;

static enum cmd_retval cfg_client_done(struct cmdq_item *, void *) {
  if (!cfg_finished)
    return CMD_RETURN_WAIT;
  return CMD_RETURN_NORMAL;
}

static enum cmd_retval cfg_done(struct cmdq_item *, void *) {
  if (cfg_finished)
    return CMD_RETURN_NORMAL;
  cfg_finished = 1;
  cfg_show_causes(nullptr);
  prompt_load_history();
  if (cfg_item != nullptr)
    cmdq_continue(cfg_item);
  cfg_item = nullptr;
  return CMD_RETURN_NORMAL;
}

void start_cfg(void) {
  // The first client's commands come after its waiting item, so they run once loading is done.
  cfg_client = TAILQ_FIRST(&clients);
  if (cfg_client != nullptr) {
    cfg_item = cmdq_get_callback(cfg_client_done, nullptr);
    cmdq_append(cfg_client, cfg_item);
  }
  int flags = cfg_quiet ? CMD_PARSE_QUIET : 0;
  for (unsigned int i = 0; i < cfg_nfiles; i++)
    load_cfg(cfg_files[i], cfg_client, nullptr, nullptr, flags, nullptr);
  cmdq_append(nullptr, cmdq_get_callback(cfg_done, nullptr));
}
