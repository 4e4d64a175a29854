#!/usr/bin/env bash
# The main job: installs what is missing, builds everything (native tools and
# tests, the 32-bit Quillmarch.aex, the OpenFX plug-in for Linux and 64-bit
# Windows gathered into one bundle), then renders the demo preview.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
cmake --preset module >/dev/null
cmake --build --preset module
cmake --preset ofx-win64 >/dev/null
cmake --build --preset ofx-win64

# One bundle with both binaries, where `cmake --install build/default
# --component ofx` takes it from.
bundle=build/default/ofx/Quillmarch.ofx.bundle
mkdir -p "$bundle/Contents/Win64"
cp build/ofx-win64/ofx/Quillmarch.ofx "$bundle/Contents/Win64/Quillmarch.ofx.tmp"
mv "$bundle/Contents/Win64/Quillmarch.ofx.tmp" "$bundle/Contents/Win64/Quillmarch.ofx"

build/default/tools/quillmarch sequence out --frames 12 --direction 30 --width 100

echo
echo "Module:        $(pwd)/build/module/host/Quillmarch.aex"
echo "OpenFX bundle: $(pwd)/$bundle"
echo "Preview tool:  $(pwd)/build/default/tools/quillmarch"
echo "Contact sheet: $(pwd)/out/contact-sheet.png"
echo "Animation:     $(pwd)/out/preview.gif"
