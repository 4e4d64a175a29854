#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzz target for the given number of
# seconds each (default 60), from its seed corpus in the repository. New
# inputs found on the way go to build/fuzz/corpus/, crashes to
# build/fuzz/crashes/; a crash ends the script with a non-zero status.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target quillmarch_fuzz_targets

mkdir -p build/fuzz/crashes
status=0
while read -r name seeds; do
  [ -n "$name" ] || continue
  work=build/fuzz/corpus/$name
  mkdir -p "$work"
  echo "== fuzz $name for ${seconds}s"
  binary=$(find build/fuzz -type f -name "$name" -perm -u+x | head -1)
  if ! "$binary" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix=build/fuzz/crashes/"$name"- "$work" "$seeds"; then
    echo "fuzz target $name failed; its input is in build/fuzz/crashes/" >&2
    status=1
  fi
done < build/fuzz/fuzz_targets.txt
exit "$status"
