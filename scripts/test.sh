#!/usr/bin/env bash
# The whole test suite: native (release and sanitizers), the 32-bit module
# under Wine, and the 64-bit Windows OpenFX plug-in under Wine. Installs and builds whatever is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
for preset in default asan module ofx-win64; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
