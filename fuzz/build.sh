#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer, straight from the sources they need:
#   fuzz/build.sh [OUTPUT_DIR]        (default build-fuzz/ in the repository)
# readers_fuzz takes the file layer alone; stages_fuzz takes every folder but main.cpp; csv_fuzz
# the delimited-text reader with the layers below it (no ReadStat).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
out=${1:-$repo/build-fuzz}
mkdir -p "$out"
# The version the build gives the program, from the project's line in CMakeLists.txt.
version=$(sed -n 's/^project(korvant VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
flags=(-std=c++20 -g -O1 -Wall -Wextra -ffp-contract=off -fno-omit-frame-pointer
       -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$repo"
       -DKORVANT_VERSION="\"$version\"")
clang++ "${flags[@]}" "$here/readers_fuzz.cpp" "$repo"/{core,resultfiles}/*.cpp -o "$out/readers_fuzz"
clang++ "${flags[@]}" "$here/stages_fuzz.cpp" \
    "$repo"/{core,resultfiles,settings,screen,stageui,screenui,shell,correlation,extraction,varimax,scores,printing}/*.cpp \
    -lncursesw -ltinfo -o "$out/stages_fuzz"
clang++ "${flags[@]}" "$here/csv_fuzz.cpp" \
    "$repo"/interchange/{delimited,numbertext,shortest,sniffing,import,export}.cpp \
    "$repo"/{core,resultfiles,settings}/*.cpp -o "$out/csv_fuzz"
echo "$out/readers_fuzz $out/stages_fuzz $out/csv_fuzz"
