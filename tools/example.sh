#!/bin/sh
# Installs what the library needs (and nothing the tests need), builds the
# library and runs the example programs: a bidirectional LSTM network
# trained with CTC, then JSON, files and zip archives from C.
set -e
cd "$(dirname "$0")/.."
sh tools/deps.sh library
cmake -S . -B build -DQU_BUILD_TESTS=OFF -DQU_BUILD_BENCH=OFF >/dev/null
cmake --build build --target quillora_example quillora_files_example -j "${QU_JOBS:-$(nproc)}"
./build/examples/quillora_example
./build/examples/quillora_files_example
