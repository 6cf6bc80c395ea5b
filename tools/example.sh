#!/bin/sh
# Builds the library and runs the example program.
set -e
cd "$(dirname "$0")/.."
sh tools/deps.sh
cmake -S . -B build -DQU_BUILD_TESTS=OFF -DQU_BUILD_BENCH=OFF >/dev/null
cmake --build build --target quillora_example -j "$(nproc)"
./build/examples/quillora_example
