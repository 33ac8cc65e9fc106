# shellcheck shell=bash
# Sourced by the CI scripts. `stage NAME COMMAND...` runs the command as one stage of CI between
# "== NAME" and "== NAME: N s", so the cost of each stage shows in the log, and gives the
# command's status. A command that is a shell function runs without `set -e` here, as any
# command does on the left of `||`: it must check its own steps.
stage() {
  local name=$1 began=$SECONDS status=0
  shift
  echo "== $name"
  "$@" || status=$?
  echo "== $name: $((SECONDS - began)) s"
  return "$status"
}
