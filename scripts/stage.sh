# shellcheck shell=bash
# Sourced by the CI scripts. `stage NAME COMMAND...` runs the command as one stage of CI between
# "== NAME" and "== NAME: N s", so the cost of each stage shows in the log, and gives the
# command's status. A command that is a shell function runs without `set -e` here, as any
# command does on the left of `||`: it must check its own steps.
# A failed stage is noted in `failed_stages`; `report_stages` lists them at the end, so one
# failure does not hide the stages after it.
failed_stages=()
stage() {
  local name=$1 began=$SECONDS status=0
  shift
  echo "== $name"
  "$@" || status=$?
  echo "== $name: $((SECONDS - began)) s"
  [ "$status" -eq 0 ] || failed_stages+=("$name (status $status)")
  return "$status"
}
# Lists the failed stages, if any, and gives their verdict.
report_stages() {
  if [ "${#failed_stages[@]}" -eq 0 ]; then
    echo "== every stage passed"
    return 0
  fi
  echo "== failed stages:" >&2
  printf '   %s\n' "${failed_stages[@]}" >&2
  return 1
}
