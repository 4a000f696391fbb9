// Configuration loading: the files named at server start are parsed and queued once the first
// client has identified itself, and that client's own commands wait for them (the server starts
// it: ipc/server_cfg.h). Errors found while loading are kept as causes until they can be shown.
// source-file uses the same loading.
#pragma once

#include <cstddef>

#include "helper/cmd/cfg_state.h"
#include "helper/vesk.h"

struct cmd_find_state;
struct cmdq_item;

int load_cfg(const char *path, struct client *c, struct cmdq_item *item,
             struct cmd_find_state *current, int flags, struct cmdq_item **new_item);
int load_cfg_from_buffer(const void *buf, size_t len, const char *path, struct client *c,
                         struct cmdq_item *item, struct cmd_find_state *current, int flags,
                         struct cmdq_item **new_item);
void cfg_print_causes(struct cmdq_item *item);
void cfg_show_causes(struct session *s);
