# shellcheck shell=bash
# Shared by the bench scripts (sourced, from the project's root): a scratch folder and the
# background processes, both cleaned up at exit, and the build of one bench-preset tool.

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Builds a tool of the bench preset and prints its path.
bench_tool() {
  cmake --preset bench >/dev/null
  cmake --build --preset bench --target "$1" >/dev/null
  echo "build/bench/bench/$1"
}
