#!/bin/sh
# Run under dbus-run-session by a test: an unlocked keyring daemon on the
# private bus, its files in $1, unlocked with the password $2. Once the
# daemon answers, the bus address is written to $1/bus; everything ends when
# the test closes this script's standard input.
dir=$1
export HOME="$dir" XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" \
  XDG_RUNTIME_DIR="$dir/run" XDG_CACHE_HOME="$dir/cache"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$XDG_CACHE_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
printf '%s' "$2" | gnome-keyring-daemon --foreground --unlock --components=secrets \
  >"$dir/daemon.log" 2>&1 &
daemon=$!
i=0
while [ $i -lt 100 ]; do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
    grep -q true; then
    printf '%s' "$DBUS_SESSION_BUS_ADDRESS" >"$dir/bus.part" && mv "$dir/bus.part" "$dir/bus"
    break
  fi
  i=$((i + 1))
  sleep 0.1
done
cat >/dev/null
kill "$daemon"
wait "$daemon"
