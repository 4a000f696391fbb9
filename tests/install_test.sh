#!/usr/bin/env bash
# An installed Kavro: what `make install` lays out under a prefix (with a space in its path), the
# desktop's view of it, and the installed program running from there on a private Xvfb display
# and session bus.
#   install_test.sh BUILD_TREE SOURCE_TREE CASE
# Cases:
#   Layout     the entry and metainfo pass the desktop's validators; an install made twice is the
#              same tree; the uninstall script leaves no file behind
#   Runs       the installed program finds its own helper and resources, its window's class and
#              icon are the entry's, the entry's New Tab action starts it over the bus and opens a
#              tab in the running one, and a second launch hands over to it
#   NoShare    a tree without share/ says which file it looked for and where
# Exit 77 (skipped) when a tool is missing, except under CI, where that fails.
set -euo pipefail
build=$(cd "$1" && pwd)
source_tree=$(cd "$2" && pwd)
case_name=$3

fail() { echo "FAIL: $*" >&2; exit 1; }
need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 && continue
    case "${CI:-}" in
      ""|0|false) echo "skipped: $tool is not on PATH (scripts/install-deps installs it)"; exit 77 ;;
      *) fail "missing: $tool (not found on PATH)" ;;
    esac
  done
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kavro-install-XXXXXX")
started=()
cleanup() {
  for pid in "${started[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT

# Polls CHECK (a command) for up to 30 s; on timeout says what it waited for and what it saw last.
wait_for() {
  local what=$1 check=$2 seen=""
  for _ in $(seq 300); do
    if seen=$(eval "$check" 2>&1); then return 0; fi
    sleep 0.1
  done
  fail "waited 30 s for $what; last saw: ${seen:-nothing}"
}

install_into() {
  cmake --install "$build" --prefix "$1" >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log" >&2; fail "cmake --install into '$1' failed"; }
}

# Every file, folder and link under a tree, with its mode, its link target or its contents' hash.
listing() {
  (cd "$1" && find . -printf '%y %m %p %l\n' | sort && find . -type f -print0 | sort -z | xargs -0 sha256sum)
}

# The value of KEY in GROUP of a desktop entry, as written (before its escapes are undone).
entry_value() {
  awk -v group="[$2]" -v key="$3" '
    /^\[/ { in_group = ($0 == group) }
    in_group && index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }' "$1"
}

prefix="$scratch/pre fix"
entry="$prefix/share/applications/dev.kavro.Kavro.desktop"
id=$(sed -n 's/^CFBundleIdentifier=//p' "$build/share/kavro/bundle.ini")
[ -n "$id" ] || fail "no CFBundleIdentifier in $build/share/kavro/bundle.ini"

case "$case_name" in
Layout)
  need desktop-file-validate appstreamcli
  install_into "$prefix"
  for f in bin/Kavro bin/kavro-vesk share/kavro/terminfo/x/xterm-corvath share/metainfo/dev.kavro.Kavro.metainfo.xml \
           share/icons/hicolor/scalable/apps/dev.kavro.Kavro.svg "share/dbus-1/services/$id.service"; do
    [ -e "$prefix/$f" ] || fail "the install has no $f"
  done
  [ "$(readlink "$prefix/bin/kavro")" = "Kavro" ] || fail "bin/kavro is not a link to Kavro: $(ls -l "$prefix/bin/kavro")"
  desktop-file-validate "$entry" || fail "desktop-file-validate rejected $entry"
  appstreamcli validate --no-net "$prefix/share/metainfo/dev.kavro.Kavro.metainfo.xml" || fail "appstreamcli rejected the metainfo"
  # What the entry names exists in the tree: its program, and its icon in every size installed.
  exec_line=$(entry_value "$entry" "Desktop Entry" Exec)
  [ "$exec_line" = "env CORVATH_MAC_LAUNCH_SOURCE=app \"$prefix/bin/kavro\"" ] || fail "Exec is '$exec_line'"
  icon=$(entry_value "$entry" "Desktop Entry" Icon)
  for size in 16 24 32 48 64 128 256 512; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png"
    [ -f "$png" ] || fail "no ${size}x${size} icon $png"
    # A PNG's width and height are the two big-endian words at bytes 16 and 20.
    dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{ printf "%d %d", $3 * 256 + $4, $7 * 256 + $8 }')
    [ "$dims" = "$size $size" ] || fail "$png is $dims pixels"
  done
  listing "$prefix" >"$scratch/first"
  install_into "$prefix"
  listing "$prefix" >"$scratch/second"
  diff -u "$scratch/first" "$scratch/second" || fail "a second install changed the tree"
  "$source_tree/scripts/uninstall" "$build" "$prefix" || fail "scripts/uninstall failed"
  left=$(find "$prefix" ! -type d)
  [ -z "$left" ] || fail "the uninstall left: $left"
  echo "Layout: passed"
  ;;

Runs|NoShare)
  need Xvfb dbus-daemon xdotool xprop
  install_into "$prefix"
  program="$prefix/bin/kavro"
  if [ "$case_name" = NoShare ]; then
    # The same programs in a tree of their own, without share/.
    prefix="$scratch/bare tree"
    mkdir -p "$prefix"
    cp -a "$scratch/pre fix/bin" "$prefix/"
    program="$prefix/bin/kavro"
  fi
  exec 3<>"$scratch/displayfd"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$scratch/displayfd" >/dev/null 2>&1 &
  started+=($!)
  wait_for "Xvfb's display number" '[ -s "$scratch/displayfd" ]'
  export DISPLAY=":$(head -n1 "$scratch/displayfd")" GDK_BACKEND=x11
  mkdir -p "$scratch/home" "$scratch/config" "$scratch/data" "$scratch/cache" "$scratch/state" "$scratch/run"
  chmod 700 "$scratch/run"
  unset CORVATH_RESOURCES_DIR
  export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
    XDG_CACHE_HOME="$scratch/cache" XDG_STATE_HOME="$scratch/state" XDG_RUNTIME_DIR="$scratch/run" \
    XDG_DATA_DIRS="$prefix/share:/usr/share" ASAN_OPTIONS=detect_leaks=0 LP_NUM_THREADS=0
  # The bus reads its services from XDG_DATA_DIRS, as a desktop session's does.
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/bus"
  dbus-daemon --session --nofork --address="$DBUS_SESSION_BUS_ADDRESS" >/dev/null 2>&1 &
  started+=($!)
  wait_for "the session bus" '[ -S "$scratch/bus" ]'
  socket="$scratch/run/$id/server.sock"
  vesk="$prefix/bin/kavro-vesk"
  sessions() { "$vesk" -S "$socket" list-sessions -F '#{session_name}' | wc -l; }
  kavro_window() { xdotool search --onlyvisible --classname '^dev\.kavro\.Kavro$' | head -n1 | grep .; }

  if [ "$case_name" = NoShare ]; then
    "$program" >"$scratch/out" 2>&1 &
    started+=($!)
    wanted="$prefix/share/kavro/terminfo/x/xterm-corvath is missing (looked for share/kavro/terminfo/x/xterm-corvath in $prefix/bin"
    wait_for "the line naming $wanted" 'grep -F "$wanted" "$scratch/out" || { cat "$scratch/out"; false; }'
    echo "NoShare: passed"
    exit 0
  fi

  # The entry's action with no Kavro running: the bus starts the installed program as a service,
  # which opens its window with its first tab and then the action's tab.
  action=$(entry_value "$entry" "Desktop Action new-window" Exec)
  [ "$action" = "gapplication action $id new-tab" ] || fail "the action's Exec is '$action'"
  need gapplication
  $action || fail "'$action' failed"
  wait_for "the window of the program the bus started" kavro_window
  window=$(kavro_window)
  wait_for "two sessions (the first tab and the action's)" '[ "$(sessions)" = 2 ]'
  pid=$(xprop -id "$window" _NET_WM_PID | sed -n 's/.* = //p')
  started+=("$pid")
  [ "$(readlink "/proc/$pid/exe")" = "$prefix/bin/Kavro" ] || fail "the window belongs to $(readlink "/proc/$pid/exe")"

  # The window's class and icon are the entry's.
  class=$(xprop -id "$window" WM_CLASS | sed -n 's/.* = //p')
  wmclass=$(entry_value "$entry" "Desktop Entry" StartupWMClass)
  [ "$class" = "\"$wmclass\", \"$wmclass\"" ] || fail "WM_CLASS is $class, the entry's StartupWMClass $wmclass"
  # The toolkit sets the icon once it has loaded it from the installed theme, which may come after
  # the window is shown.
  icon_sizes() { xprop -id "$window" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | sort -u | tr '\n' ' '; }
  wait_for "the window's icon from the installed theme" 'icon_sizes; icon_sizes | grep -q "Icon (48 x 48)"'


  # Its helper is the installed one, and its terminals found the installed terminal description.
  server=$("$vesk" -S "$socket" display-message -p '#{pid}')
  [ "$(readlink "/proc/$server/exe")" = "$prefix/bin/kavro-vesk" ] || fail "the helper is $(readlink "/proc/$server/exe")"
  # Each pane's attach client runs in its terminal with the resources the core found.
  resources() {
    "$vesk" -S "$socket" list-clients -F '#{client_pid}' | while read -r client; do
      tr '\0' '\n' <"/proc/$client/environ" | sed -n 's/^CORVATH_RESOURCES_DIR=//p'
    done | sort -u
  }
  wait_for "attached clients given $prefix/share/kavro/corvath" \
    'resources; [ "$(resources)" = "$prefix/share/kavro/corvath" ]'

  # A second launch by the entry's command hands over and ends; the action then opens a tab in the
  # running Kavro.
  exec_line=$(entry_value "$entry" "Desktop Entry" Exec)
  eval "$exec_line" >"$scratch/second-launch" 2>&1 &
  second=$!
  started+=("$second")
  wait_for "the second launch to end" '! kill -0 "$second"'
  wait "$second" || fail "the second launch ended with status $?: $(cat "$scratch/second-launch")"
  $action || fail "'$action' failed with Kavro running"
  wait_for "a third session" '[ "$(sessions)" = 3 ]'
  [ "$(xdotool search --onlyvisible --classname '^dev\.kavro\.Kavro$' | wc -l)" = 1 ] || fail "more than one window"
  kill -TERM "$pid"
  wait_for "Kavro to end on SIGTERM" '! kill -0 "$pid"'
  echo "Runs: passed"
  ;;
*)
  fail "unknown case $case_name"
  ;;
esac
