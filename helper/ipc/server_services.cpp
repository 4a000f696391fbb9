#include "helper/ipc/server_services.h"

#include "helper/cmd/cmd.h"
#include "helper/screen/input_services.h"
#include "helper/session/alerts.h"
#include "helper/session/paste.h"
#include "helper/session/server_fn.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/tty/tty_draw.h"
#include "helper/tty/tty_services.h"

void server_services_install(void) {
  struct pane_services &p = pane_services;
  p.window_pane_get_new_data = window_pane_get_new_data;
  p.window_pane_update_used_data = window_pane_update_used_data;
  p.window_update_activity = window_update_activity;
  p.window_pane_reset_mode_all = window_pane_reset_mode_all;
  p.window_pane_get_theme = window_pane_get_theme;
  p.window_pane_get_fg = window_pane_get_fg;
  p.window_pane_get_bg = window_pane_get_bg;
  p.window_pane_get_fg_control_client = window_pane_get_fg_control_client;
  p.window_pane_is_visible = window_pane_is_visible;
  p.window_set_name = window_set_name;
  p.session_has = session_has;
  p.server_redraw_window_borders = server_redraw_window_borders;
  p.server_status_window = server_status_window;
  p.alerts_queue = alerts_queue;
  p.paste_get_top = paste_get_top;
  p.paste_buffer_data = paste_buffer_data;
  p.paste_add = paste_add;
  p.tty_default_colours = tty_default_colours;
  p.cmd_mouse_at = cmd_mouse_at;

  tty_services.server_client_get_pane = server_client_get_pane;
}
