#include "Kavro/session/helper_configuration.h"

namespace kavro {

// Turns off the helper's own interface (status line, prefix keys) and leaves only mouse bindings,
// so a pane behaves as a plain terminal whose selection and wheel scrolling go through copy mode.
// The copy-mode-vi table repeats the copy-mode table word for word. A drag, double or triple click
// goes to a program that turned mouse reporting on, as the wheel does; with Shift the terminal
// selects whatever the program asked for. The wheel notch that enters copy mode scrolls as the
// ones after it do. A program on the alternate screen that reads no mouse (a pager, a manual) has
// no history to scroll: each notch gives it three cursor keys, as the terminal itself does there. Every way into copy mode hides the mode's position indicator (-H): drawn over
// the pane's top line, it would cover the text the user scrolled to.
const std::string_view kHelperConfigurationText = R"CONF(set -g status off
set -g prefix None
set -g prefix2 None
set -g mouse on
set -g mode-keys emacs
# Vim recognizes this screen variant's bracketed paste capabilities, including over SSH.
set -g default-terminal screen.xterm-256color
set -s terminal-features[100] 'xterm-256color:RGB'
set -g history-limit 10000
# Whole-screen clears from local or remote shells also discard retained output.
set -gw @kavro-clear-scrollback on
set -g remain-on-exit on
set -g remain-on-exit-format ''
set -g destroy-unattached off
set -s exit-unattached off
set -s escape-time 0
set -g set-titles on
set -g set-titles-string '#{pane_title}'
set -g allow-rename off
set -g focus-events on
set -s set-clipboard off
set -g copy-mode-selection-style 'bg=#3f638b,fg=#e5e5e5'
unbind-key -a -T root
# Capability comes from the running server; an app update may reconnect to an older helper.
bind-key -T root S-MouseDown1Pane { copy-mode -eH; if-shell -F '#{kavro_selection_extension}' { send-keys -X extend-selection } { send-keys -X cancel } }
bind-key -T root MouseDrag1Pane if-shell -F '#{||:#{pane_in_mode},#{mouse_any_flag}}' { send-keys -M } { copy-mode -MeH }
bind-key -T root S-MouseDrag1Pane copy-mode -MeH
bind-key -T root M-MouseDrag1Pane { copy-mode -MeH; send-keys -X rectangle-on }
bind-key -T root DoubleClick1Pane if-shell -F '#{||:#{pane_in_mode},#{mouse_any_flag}}' { send-keys -M } { copy-mode -eH; send-keys -X select-word }
bind-key -T root S-DoubleClick1Pane { copy-mode -eH; if-shell -F '#{kavro_selection_extension}' { send-keys -X extend-selection } { send-keys -X select-word } }
bind-key -T root TripleClick1Pane if-shell -F '#{||:#{pane_in_mode},#{mouse_any_flag}}' { send-keys -M } { copy-mode -eH; send-keys -X select-line }
bind-key -T root S-TripleClick1Pane { copy-mode -eH; if-shell -F '#{kavro_selection_extension}' { send-keys -X extend-selection } { send-keys -X select-line } }
bind-key -T root WheelUpPane if-shell -F '#{||:#{pane_in_mode},#{mouse_any_flag}}' { send-keys -M } { if-shell -F '#{alternate_on}' { send-keys -t= -N 3 Up } { copy-mode -eH; send-keys -N 5 -X scroll-up } }
bind-key -T root S-WheelUpPane if-shell -F '#{||:#{pane_in_mode},#{mouse_any_flag}}' { send-keys -M } { if-shell -F '#{alternate_on}' { send-keys -t= -N 3 Up } { copy-mode -eH; send-keys -N 5 -X scroll-up } }
bind-key -T root WheelDownPane if-shell -F '#{&&:#{alternate_on},#{?#{||:#{pane_in_mode},#{mouse_any_flag}},0,1}}' { send-keys -t= -N 3 Down } { send-keys -M }
bind-key -T root S-WheelDownPane if-shell -F '#{&&:#{alternate_on},#{?#{||:#{pane_in_mode},#{mouse_any_flag}},0,1}}' { send-keys -t= -N 3 Down } { send-keys -M }
unbind-key -a -T copy-mode
bind-key -T copy-mode MouseDown1Pane { send-keys -X clear-selection; send-keys -X rectangle-off; if-shell -F '#{==:#{scroll_position},0}' { send-keys -X cancel } }
bind-key -T copy-mode S-MouseDown1Pane if-shell -F '#{kavro_selection_extension}' { send-keys -X extend-selection } { send-keys -X clear-selection; send-keys -X rectangle-off; if-shell -F '#{==:#{scroll_position},0}' { send-keys -X cancel } }
bind-key -T copy-mode M-MouseDown1Pane { send-keys -X clear-selection; if-shell -F '#{==:#{scroll_position},0}' { send-keys -X cancel } }
bind-key -T copy-mode MouseDrag1Pane send-keys -X begin-selection
bind-key -T copy-mode S-MouseDrag1Pane if-shell -F '#{kavro_selection_extension}' { send-keys -X extend-selection -d } { send-keys -X begin-selection }
bind-key -T copy-mode M-MouseDrag1Pane { send-keys -X begin-selection; send-keys -X rectangle-on }
bind-key -T copy-mode MouseDragEnd1Pane send-keys -X stop-selection
bind-key -T copy-mode S-MouseDragEnd1Pane send-keys -X stop-selection
bind-key -T copy-mode M-MouseDragEnd1Pane send-keys -X stop-selection
bind-key -T copy-mode DoubleClick1Pane send-keys -X select-word
bind-key -T copy-mode S-DoubleClick1Pane if-shell -F '#{kavro_selection_extension}' { send-keys -X extend-selection } { send-keys -X select-word }
bind-key -T copy-mode TripleClick1Pane send-keys -X select-line
bind-key -T copy-mode S-TripleClick1Pane if-shell -F '#{kavro_selection_extension}' { send-keys -X extend-selection } { send-keys -X select-line }
bind-key -T copy-mode WheelUpPane send-keys -N 5 -X scroll-up
bind-key -T copy-mode WheelDownPane send-keys -N 5 -X scroll-down
bind-key -T copy-mode S-WheelUpPane send-keys -N 5 -X scroll-up
bind-key -T copy-mode S-WheelDownPane send-keys -N 5 -X scroll-down
bind-key -T copy-mode M-WheelUpPane send-keys -N 5 -X scroll-up
bind-key -T copy-mode M-WheelDownPane send-keys -N 5 -X scroll-down
bind-key -T copy-mode Any if-shell -F '#{==:#{mouse_pane},}' { send-keys -X cancel; send-keys }
unbind-key -a -T copy-mode-vi
bind-key -T copy-mode-vi MouseDown1Pane { send-keys -X clear-selection; send-keys -X rectangle-off; if-shell -F '#{==:#{scroll_position},0}' { send-keys -X cancel } }
bind-key -T copy-mode-vi S-MouseDown1Pane if-shell -F '#{kavro_selection_extension}' { send-keys -X extend-selection } { send-keys -X clear-selection; send-keys -X rectangle-off; if-shell -F '#{==:#{scroll_position},0}' { send-keys -X cancel } }
bind-key -T copy-mode-vi M-MouseDown1Pane { send-keys -X clear-selection; if-shell -F '#{==:#{scroll_position},0}' { send-keys -X cancel } }
bind-key -T copy-mode-vi MouseDrag1Pane send-keys -X begin-selection
bind-key -T copy-mode-vi S-MouseDrag1Pane if-shell -F '#{kavro_selection_extension}' { send-keys -X extend-selection -d } { send-keys -X begin-selection }
bind-key -T copy-mode-vi M-MouseDrag1Pane { send-keys -X begin-selection; send-keys -X rectangle-on }
bind-key -T copy-mode-vi MouseDragEnd1Pane send-keys -X stop-selection
bind-key -T copy-mode-vi S-MouseDragEnd1Pane send-keys -X stop-selection
bind-key -T copy-mode-vi M-MouseDragEnd1Pane send-keys -X stop-selection
bind-key -T copy-mode-vi DoubleClick1Pane send-keys -X select-word
bind-key -T copy-mode-vi S-DoubleClick1Pane if-shell -F '#{kavro_selection_extension}' { send-keys -X extend-selection } { send-keys -X select-word }
bind-key -T copy-mode-vi TripleClick1Pane send-keys -X select-line
bind-key -T copy-mode-vi S-TripleClick1Pane if-shell -F '#{kavro_selection_extension}' { send-keys -X extend-selection } { send-keys -X select-line }
bind-key -T copy-mode-vi WheelUpPane send-keys -N 5 -X scroll-up
bind-key -T copy-mode-vi WheelDownPane send-keys -N 5 -X scroll-down
bind-key -T copy-mode-vi S-WheelUpPane send-keys -N 5 -X scroll-up
bind-key -T copy-mode-vi S-WheelDownPane send-keys -N 5 -X scroll-down
bind-key -T copy-mode-vi M-WheelUpPane send-keys -N 5 -X scroll-up
bind-key -T copy-mode-vi M-WheelDownPane send-keys -N 5 -X scroll-down
bind-key -T copy-mode-vi Any if-shell -F '#{==:#{mouse_pane},}' { send-keys -X cancel; send-keys }
# Shift with Page Up/Down, Home and End moves through the pane's history, as in every Linux
# terminal; a program on the alternate screen has no history and gets the keys itself.
bind-key -T root S-PPage if-shell -F '#{alternate_on}' { send-keys } { copy-mode -euH }
bind-key -T root S-NPage if-shell -F '#{alternate_on}' { send-keys }
bind-key -T root S-Home if-shell -F '#{alternate_on}' { send-keys } { copy-mode -eH; send-keys -X history-top }
bind-key -T root S-End if-shell -F '#{alternate_on}' { send-keys }
bind-key -T copy-mode S-PPage send-keys -X page-up
bind-key -T copy-mode S-NPage send-keys -X page-down-and-cancel
bind-key -T copy-mode S-Home send-keys -X history-top
bind-key -T copy-mode S-End send-keys -X cancel
bind-key -T copy-mode-vi S-PPage send-keys -X page-up
bind-key -T copy-mode-vi S-NPage send-keys -X page-down-and-cancel
bind-key -T copy-mode-vi S-Home send-keys -X history-top
bind-key -T copy-mode-vi S-End send-keys -X cancel
)CONF";

}  // namespace kavro
