#!/bin/sh
# Runs a window test program on its own virtual display (large enough for the
# 1400 x 900 window). The web process sandbox needs CAP_SYS_ADMIN; without it
# (only here, never in the application) the sandbox is turned off.
set -eu
cap=$(awk '/^CapEff/ {print $2}' /proc/self/status)
if [ $(( (0x$cap >> 21) & 1 )) -eq 0 ]; then
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
fi
exec xvfb-run -a -s '-screen 0 1600x1000x24' "$@"
