#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a bounded time on its seed corpus:
#   fuzz/run.sh [SECONDS]             (default 60 for each target)
# readers_fuzz takes fuzz/corpus (all of it), stages_fuzz fuzz/corpus/stages, whose first byte
# picks the file of the analysis that the rest replaces, csv_fuzz fuzz/corpus/csv, whose first
# byte picks the delimiter. New inputs go to build-fuzz/corpus/,
# so fuzz/corpus keeps only the chosen seeds. A finding is saved under build-fuzz/artifacts/
# and makes the script fail.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
seconds=${1:-60}
out=$repo/build-fuzz
"$here/build.sh" "$out" >/dev/null
# Each input opens its files several times, which costs page faults more than computing:
# parallel fork-mode workers make up for it.
workers=$(( $(nproc) / 2 )); [ "$workers" -ge 1 ] || workers=1; [ "$workers" -le 8 ] || workers=8
for target in readers stages csv; do
    seeds=$here/corpus
    [ "$target" = stages ] && seeds=$here/corpus/stages
    [ "$target" = csv ] && seeds=$here/corpus/csv
    mkdir -p "$out/corpus/$target" "$out/artifacts"
    "$out/${target}_fuzz" -fork="$workers" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -dict="$here/readers.dict" -artifact_prefix="$out/artifacts/" \
        -print_final_stats=1 "$out/corpus/$target" "$seeds"
done
