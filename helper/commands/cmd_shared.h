// What several commands share: the empty-pane argument of the creation commands, the sort
// options of the list commands, and the opening of a chooser.
#pragma once

#include "helper/cmd/cmd.h"

struct args;
struct cmdq_item;
struct sort_state;
struct window_mode;

// Whether a creation command asks for an empty pane by a single empty argument.
int cmd_only_empty_argument(struct args *args);
// The sort state of a list command's -O and -r; reports "invalid sort order" and fails with -1
// when -O names no order.
int cmd_list_sort_state(struct cmdq_item *item, struct args *args, struct sort_state *ss);
// A chooser command's exec: refuses a -O that names no order, then opens mode on the target
// pane with the command's arguments.
enum cmd_retval cmd_open_chooser(struct cmdq_item *item, struct args *args,
                                 const struct window_mode *mode);
