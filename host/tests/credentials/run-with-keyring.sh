#!/bin/sh
# Runs a test program against a keyring of its own, in a throwaway home:
#   run-with-keyring.sh MODE -- PROGRAM [ARGS...]
# MODE: unlocked     private session bus + unlocked gnome-keyring (secrets)
#       locked       private session bus + gnome-keyring whose keyring is locked
#       no-provider  private session bus, nothing provides the Secret Service
#       no-bus       no session bus at all (and no X display to start one)
set -eu
mode=$1
shift
[ "${1:-}" = "--" ] && shift
here=$(cd "$(dirname "$0")" && pwd)

home=$(mktemp -d "${TMPDIR:-/tmp}/quorvale-keyring-XXXXXX")
trap 'rm -rf "$home"' EXIT INT TERM
mkdir -p "$home/data" "$home/config" "$home/cache" "$home/run"
chmod 700 "$home/run"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
  XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

if [ "$mode" = no-bus ]; then
  "$@"
  exit $?
fi

status=0
dbus-run-session --config-file="$here/private-bus.conf" -- sh -c '
  mode=$1; shift
  case "$mode" in
    unlocked)
      printf %s quorvale-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null ;;
    locked)
      # A keyring holding the program'"'"'s entry, then locked through the service.
      printf %s quorvale-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
      gdbus wait --session --timeout 10 org.freedesktop.secrets
      printf %s verrouille | secret-tool store --label=Quorvale xdg:schema fr.altrevia.quorvale account connection
      gdbus call --session -d org.freedesktop.secrets -o /org/freedesktop/secrets \
        -m org.freedesktop.Secret.Service.Lock "[\"/org/freedesktop/secrets/collection/login\"]" >/dev/null ;;
    no-provider) ;;
    *) echo "unknown mode $mode" >&2; exit 2 ;;
  esac
  [ "$mode" = no-provider ] || gdbus wait --session --timeout 10 org.freedesktop.secrets
  exec "$@"' sh "$mode" "$@" || status=$?
exit $status
