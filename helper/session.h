// Sessions. The record grows with the sessions module; what exists so far is what environments
// and options read of it.
#pragma once

#include "helper/vesk.h"

struct session {
  unsigned int id;
  char *name;
  struct options *options;  // parent: global_s_options
  struct environ *environ;
};
