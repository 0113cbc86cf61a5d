#!/usr/bin/env bash
# Builds the reader fuzz target with clang and libFuzzer, straight from the sources it needs:
#   fuzz/build.sh [OUTPUT_DIR]        (default build-fuzz/ in the repository)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
out=${1:-$repo/build-fuzz}
mkdir -p "$out"
clang++ -std=c++20 -g -O1 -Wall -Wextra -ffp-contract=off -fno-omit-frame-pointer \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$repo" "$here/readers_fuzz.cpp" "$repo"/core/*.cpp "$repo"/resultfiles/*.cpp -o "$out/readers_fuzz"
echo "$out/readers_fuzz"
