#!/bin/sh
# Starts (start) or stops (stop) the one wine server that every test of the
# Windows build shares; CTest runs it as the fixture around those tests.
#
# Without it, each wine process that finds no server for the prefix starts
# one, and Debian's wineserver ends as soon as its last process has (it runs
# with -p0). Two tests starting together then race to start their servers, and
# the loser fails with "wine client error:0: recvmsg: Connection reset by
# peer"; a fresh prefix, created by the first of them, widens the window.
#
# Usage: wine_server.sh start|stop WINE WINESERVER
# The prefix is the one the tests use: WINEPREFIX from the environment.
set -eu
action=$1
wine=$2
wineserver=$3

case $action in
start)
  # A server left running by an interrupted test run ends first (and the
  # one of the test discovery, if it has not ended yet).
  "$wineserver" -k 2>/dev/null || true
  # Creates the prefix, or updates it after a wine upgrade, with nothing
  # else running; then waits until its server and services have ended.
  "$wine" cmd /c exit 0
  "$wineserver" -w
  # One persistent server for the tests; the prefix's services start on it
  # here, before any test, not in two tests at once. The server and the
  # services outlive this script: they must not hold its output open (CTest
  # would wait for them), so theirs goes to a log in the working directory.
  log=wine_server.log
  if ! "$wineserver" -p </dev/null >"$log" 2>&1 ||
     ! "$wine" cmd /c exit 0 </dev/null >>"$log" 2>&1; then
    cat "$log" >&2
    exit 1
  fi
  ;;
stop)
  # Ends the server and what still runs on it; the registry is saved.
  "$wineserver" -k
  ;;
*)
  echo "usage: $0 start|stop WINE WINESERVER" >&2
  exit 2
  ;;
esac
