// Menus. The record grows with the menus module; what exists so far is what the screen writer
// draws of it.
#pragma once

#include "helper/vesk.h"

struct menu_item {
  const char *name;  // none for a separator
  key_code key;
  const char *command;
};

struct menu {
  const char *title;
  struct menu_item *items;
  unsigned int count;
  unsigned int width;  // of the widest item
};
