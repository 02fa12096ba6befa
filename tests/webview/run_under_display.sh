#!/bin/sh
# Runs a window test program on its own virtual display (large enough for the
# 1400 x 900 window). The web process sandbox needs CAP_SYS_ADMIN; without it
# (only here, never in the application) the sandbox is turned off.
#
# Xvfb picks the display number itself (-displayfd) and says it when it is
# ready, so runs that start at the same moment never race for one number the
# way guessing a free one from the lock files does.
#
# -noreset: by default the server resets whenever its last client leaves, and
# a client that connects during the reset is refused ("no display could be
# opened"). The tests' short-lived clients (xwininfo polls) leave and arrive
# all the time, and on a loaded machine the reset is slow enough to be hit.
set -eu
cap=$(awk '/^CapEff/ {print $2}' /proc/self/status)
if [ $(( (0x$cap >> 21) & 1 )) -eq 0 ]; then
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
fi
dir=$(mktemp -d "${TMPDIR:-/tmp}/tarnwell-display.XXXXXX")
xvfb=
cleanup() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || :; wait "$xvfb" 2>/dev/null || :; fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
# One entry for any address and any display number (family ffff, empty
# address and number; the name is MIT-MAGIC-COOKIE-1 in hex), written whole
# before the server starts and never rewritten: the server reads the file when
# its first client comes, and a server that finds it missing or empty then
# lets every local client in (xauth replaces a file by unlinking it first).
: >"$dir/auth"
echo "ffff 0000  0000  0012 4d49542d4d414749432d434f4f4b49452d31 0010 $(mcookie)" |
  xauth -q -f "$dir/auth" nmerge -
mkfifo "$dir/display"
Xvfb -displayfd 3 -noreset -screen 0 1600x1000x24 -nolisten tcp -auth "$dir/auth" 3>"$dir/display" 2>"$dir/log" &
xvfb=$!
number=
read -r number <"$dir/display" || :
if [ -z "$number" ]; then
  echo "run_under_display: Xvfb did not start:" >&2
  cat "$dir/log" >&2
  exit 1
fi
status=0
DISPLAY=":$number" XAUTHORITY="$dir/auth" "$@" || status=$?
exit "$status"
