#!/bin/sh
# Starts (start) or stops (stop) a persistent wineserver for the WINEPREFIX
# of the environment, making the prefix first if it is new.  The end-to-end
# tests run the Windows build under wine, many at a time: one server for all
# of them saves starting one for each run (and a run with a small file-size
# limit must not be the one that starts it).
set -e
exec </dev/null >/dev/null 2>&1
case "$1" in
  start)
    mkdir -p "$WINEPREFIX"
    wineserver -p
    wineboot --init
    ;;
  stop)
    wineserver -k || true
    ;;
esac
