// What the session commands share: attaching the requesting client to a session.
#pragma once

#include "helper/cmd/cmd.h"

enum cmd_retval cmd_attach_session(struct cmdq_item *item, const char *tflag, int dflag,
                                   int xflag, int rflag, const char *cflag, int Eflag,
                                   const char *fflag);
