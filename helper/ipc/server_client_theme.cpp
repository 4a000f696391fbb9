// A client's ten theme colours: the terminal's own colours, or the colours of the light or dark
// theme options, the theme being what the terminal reported, what its background suggests, or
// what the "theme" option forces.
#include <cstdlib>

#include "helper/base/colour.h"
#include "helper/format/format.h"
#include "helper/format/options.h"
#include "helper/ipc/client.h"
#include "helper/ipc/server_client.h"
#include "helper/tty/tty_services.h"

// Choices of the "theme" option.
#define THEME_DETECT 0
#define THEME_TERMINAL 1
#define THEME_LIGHT 2
#define THEME_DARK 3

void server_client_update_theme_colours(struct client *c) {
  long long option = options_get_number(global_options, "theme");
  if (option == THEME_TERMINAL) {
    for (int i = 0; i < 10; i++)
      c->theme_colours[i] = colour_theme_terminal_colour(i);
    return;
  }

  int theme = c->theme;
  if (theme == 0)
    theme = colour_totheme(c->tty.bg);
  if (option == THEME_LIGHT)
    theme = 1;
  else if (option == THEME_DARK)
    theme = 2;

  for (int i = 0; i < 10; i++) {
    c->theme_colours[i] = 8;
    const char *name = colour_theme_option(i, theme);
    if (name == nullptr)
      continue;
    char *expanded = format_single(nullptr, options_get_string(global_options, name), c, nullptr,
                                   nullptr, nullptr);
    int colour = colour_fromstring(expanded);
    free(expanded);
    if (colour != -1)
      c->theme_colours[i] = colour;
  }
}
