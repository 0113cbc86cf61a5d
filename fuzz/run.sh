#!/usr/bin/env bash
# Builds the reader fuzz target and runs it for a bounded time on the seed corpus:
#   fuzz/run.sh [SECONDS]             (default 60)
# New inputs go to build-fuzz/corpus, so fuzz/corpus keeps only the chosen seeds. A finding is
# saved under build-fuzz/artifacts/ and makes the script fail.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
seconds=${1:-60}
out=$repo/build-fuzz
"$here/build.sh" "$out" >/dev/null
mkdir -p "$out/corpus" "$out/artifacts"
# Each input opens its file five times, which costs page faults more than computing: parallel
# fork-mode workers make up for it.
workers=$(( $(nproc) / 2 )); [ "$workers" -ge 1 ] || workers=1; [ "$workers" -le 8 ] || workers=8
"$out/readers_fuzz" -fork="$workers" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -dict="$here/readers.dict" -artifact_prefix="$out/artifacts/" -print_final_stats=1 \
    "$out/corpus" "$here/corpus"
