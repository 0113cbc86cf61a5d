#!/usr/bin/env bash
# Times a headless KORVANT analysis stage by stage on generated raw data and compares the whole
# analysis with the numpy version of it.
#
#   bench/run_pipeline.sh [--quick] [--runs N] [--repeats N] [BINARY]
#
# BINARY defaults to build/korvant. --quick leaves out the 1,000,000-subject file (about 850 MB).
# --runs sets how often the numpy script and the whole analysis are timed (default 5), --repeats
# how often each stage is (default 3); medians are shown, with the largest peak memory.
# Generated files are kept in $BENCH_DIR (default /tmp/korvant-bench) and reused by later runs.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
quick=0
runs=5
repeats=3
binary=""
while [ $# -gt 0 ]; do
    case "$1" in
        --quick) quick=1 ;;
        --runs) runs=$2; shift ;;
        --repeats) repeats=$2; shift ;;
        -h | --help) sed -n '2,11p' "$0"; exit 0 ;;
        *) binary=$1 ;;
    esac
    shift
done
binary=${binary:-$repo/build/korvant}
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
bench_dir=${BENCH_DIR:-/tmp/korvant-bench}
numpy_script=${NUMPY_PIPELINE:-$repo/../shared/bench/numpy_pipeline.py}
numpy_python=${NUMPY_PYTHON:-/usr/bin/python3}

[ -x "$binary" ] || { echo "no korvant binary at $binary (build it first)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install -y time)" >&2; exit 1; }
mkdir -p "$bench_dir"

# The generator: 5 orthogonal latent factors of different strength (so the roots are well
# apart), each variable loading on one of them, plus independent noise; values written %.3f.
# Its own random numbers (splitmix64, Box-Muller) give the same files from run to run.
# It is rebuilt, and the data generated again, only when its source changes.
generator=$bench_dir/generate
cat >"$bench_dir/generate.new.cpp" <<'EOF'
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
static std::uint64_t state = 20261222;
static double Uniform() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return (static_cast<double>(z >> 11) + 0.5) / 9007199254740992.0;
}
static double Normal() {
    return std::sqrt(-2.0 * std::log(Uniform())) * std::cos(6.283185307179586 * Uniform());
}
int main(int argc, char** argv) {
    const long subjects = std::atol(argv[1]);
    const int variables = std::atoi(argv[2]);
    const int factors = 5;
    const double strength[factors] = {0.85, 0.75, 0.65, 0.55, 0.45};
    static char buffer[1 << 20];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    std::printf("%ld %d\r\n", subjects, variables);
    for (int v = 1; v <= variables; ++v) std::printf("V%d ", v);
    std::printf("\r\n");
    double latent[factors];
    for (long s = 1; s <= subjects; ++s) {
        for (double& f : latent) f = Normal();
        std::printf("S%07ld", s);
        for (int v = 0; v < variables; ++v) {
            const double loading = strength[v % factors];
            const double z = loading * latent[v % factors] + std::sqrt(1.0 - loading * loading) * Normal();
            std::printf(" %.3f", 500.0 + 10.0 * v + (100.0 + v) * z);
        }
        std::printf("\r\n");
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
EOF
if [ ! -x "$generator" ] || ! cmp -s "$bench_dir/generate.new.cpp" "$bench_dir/generate.cpp"; then
    mv "$bench_dir/generate.new.cpp" "$bench_dir/generate.cpp"
    g++ -O2 -o "$generator" "$bench_dir/generate.cpp"
else
    rm "$bench_dir/generate.new.cpp"
fi

# DIR SUBJECTS: DIR/SURVEY.dat and DIR/hsekeep.dat (file SURVEY, path C:\, method P).
prepare() {
    local dir=$1 subjects=$2
    mkdir -p "$dir"
    if [ ! -s "$dir/SURVEY.dat" ] || [ "$generator" -nt "$dir/SURVEY.dat" ]; then
        echo "generating $subjects x 100 in $dir ..." >&2
        "$generator" "$subjects" 100 >"$dir/SURVEY.tmp" && mv "$dir/SURVEY.tmp" "$dir/SURVEY.dat"
    fi
    printf 'SURVEY\r\nC:\\\r\nP\r\n' >"$dir/hsekeep.dat"
}

# DIR KEYS: one headless run in DIR; sets wall (s), rss (MB) and status.
run_korvant() {
    local dir=$1 keys=$2 start end
    printf '%b' "$keys" >"$dir/keys.in"
    start=$EPOCHREALTIME
    set +e
    (cd "$dir" && /usr/bin/time -f '%M' -o "$dir/rss.out" "$binary" <keys.in >/dev/null 2>stderr.out)
    status=$?
    set -e
    end=$EPOCHREALTIME
    wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    rss=$(awk 'END { printf "%.1f", $1 / 1024 }' "$dir/rss.out")
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Key sequences: the title ends at once when a key is waiting; a digit and Enter choose an item.
# Stage 3: "1" Enter opens the factor count, "5" Enter sets it, "3" Enter begins, Enter closes
# the summary. Every run ends with 9 Enter.
stage_keys=([2]='2\r9\r' [3]='3\r1\r5\r3\r\r9\r' [4]='4\r9\r' [5]='5\r9\r')
stage_outputs=([2]='cor mns sig' [3]='uev uel uet' [4]='rev rpt rcm' [5]='usc uwt rsc rwt')
whole_keys='2\r3\r1\r5\r3\r\r4\r5\r9\r'

# Every run starts with the title screen, which pauses 500 ms once even when a key is waiting.
# The stage's own time is the run's time less that of a run that only quits (median of three).
baseline_keys='9\r'
measure_baseline() {
    local dir=$1 times=() i
    for i in 1 2 3; do
        run_korvant "$dir" "$baseline_keys"
        times+=("$wall")
    done
    baseline=$(printf '%s\n' "${times[@]}" | median)
}

table=()
stage_table() {
    local label=$1 dir=$2 size mb stage passes rate note own
    size=$(stat -c %s "$dir/SURVEY.dat")
    measure_baseline "$dir"
    mb=$(awk -v s="$size" 'BEGIN { printf "%.1f", s / 1e6 }')
    for stage in 2 3 4 5; do
        for ext in ${stage_outputs[$stage]}; do rm -f "$dir/SURVEY.$ext"; done
        local walls=() peak=0 i
        note=""
        for ((i = 1; i <= repeats; i++)); do
            run_korvant "$dir" "${stage_keys[$stage]}"
            walls+=("$wall")
            peak=$(awk -v a="$peak" -v b="$rss" 'BEGIN { print (b > a) ? b : a }')
            [ "$status" -eq 0 ] || note="exit $status"
        done
        wall=$(printf '%s\n' "${walls[@]}" | median)
        rss=$peak
        for ext in ${stage_outputs[$stage]}; do
            [ -f "$dir/SURVEY.$ext" ] || note="${note:+$note, }no .$ext"
        done
        passes=0
        case $stage in 2) passes=1 ;; 5) passes=2 ;; esac
        own=$(awk -v w="$wall" -v b="$baseline" 'BEGIN { printf "%.3f", w - b }')
        rate=$(awk -v s="$size" -v p="$passes" -v w="$own" \
            'BEGIN { if (p == 0 || w <= 0) print "-"; else printf "%.1f", s * p / 1e6 / w }')
        table+=("$(printf '%-14s %7s %5s %8s %8s %8s %8s  %s' "$label" "$mb" "$stage" "$wall" "$own" "$rate" "$rss" "$note")")
    done
}

prepare "$bench_dir/30k" 30000
stage_table "30000 x 100" "$bench_dir/30k"
if [ "$quick" -eq 0 ]; then
    prepare "$bench_dir/1m" 1000000
    stage_table "1000000 x 100" "$bench_dir/1m"
fi

# The whole analysis (stages 2 to 5, 5 factors, method P) against numpy on the 30,000 file.
measure_baseline "$bench_dir/30k"
korvant_times=()
whole_times=()
numpy_times=()
for ((i = 1; i <= runs; i++)); do
    run_korvant "$bench_dir/30k" "$whole_keys"
    [ "$status" -eq 0 ] || echo "whole analysis run $i: exit $status" >&2
    korvant_times+=("$(awk -v w="$wall" -v b="$baseline" 'BEGIN { printf "%.3f", w - b }')")
    whole_times+=("$wall")
    if [ -f "$numpy_script" ] && "$numpy_python" -c 'import numpy' 2>/dev/null; then
        start=$EPOCHREALTIME
        "$numpy_python" "$numpy_script" "$bench_dir/30k/SURVEY.dat" 5 "$bench_dir/30k/numpy" >/dev/null
        end=$EPOCHREALTIME
        numpy_times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')")
    fi
done

echo "CPU: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores; $(date -u +%Y-%m-%d)"
echo "binary: $binary"
echo
echo "run s: the whole headless run; stage s: less a run that only quits (title pause, start-up)"
printf '%-14s %7s %5s %8s %8s %8s %8s\n' "data" "MB" "stage" "run s" "stage s" "MB/s" "peak MB"
printf '%s\n' "${table[@]}"
echo
korvant_median=$(printf '%s\n' "${korvant_times[@]}" | median)
whole_median=$(printf '%s\n' "${whole_times[@]}" | median)
echo "whole analysis 30000 x 100, stages 2-5, 5 factors, method P, median of $runs:"
echo "  ${whole_median} s the run, ${korvant_median} s less the run that only quits"
if [ ${#numpy_times[@]} -gt 0 ]; then
    numpy_median=$(printf '%s\n' "${numpy_times[@]}" | median)
    echo "numpy_pipeline.py on the same file, K = 5, median of $runs: ${numpy_median} s"
    awk -v k="$korvant_median" -v w="$whole_median" -v n="$numpy_median" \
        'BEGIN { printf "ratio korvant / numpy: %.3f, the whole run %.3f (goal: below 0.5)\n", k / n, w / n }'
else
    echo "numpy comparison skipped: needs $numpy_script and python3-numpy for $numpy_python"
fi
