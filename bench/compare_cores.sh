#!/usr/bin/env bash
# How the threaded stages scale with the cores, side by side in one run: stages 2 and 5 of one or
# more builds on 1,000,000 x 100 at 1 and at all threads (KORVANT_THREADS), beside a plain
# fast_float parse of the same file on the same threads (build-release/bench/fastfloat_bench),
# and stage 2 on 300,000 x 100 written `%.3f` and the same values written `%.6E`. The runs
# alternate build by build, round by round, so the load of this shared machine falls on all
# alike; medians are printed.
#
#   bench/compare_cores.sh [--repeats N] [--threads N] FASTFLOAT_BENCH BINARY [BINARY ...]
#
# The files are generated once into $BENCH_DIR/cores (default /tmp/korvant-bench/cores).
set -euo pipefail

repeats=5
threads=$(nproc)
binaries=()
while [ $# -gt 0 ]; do
    case "$1" in
        --repeats) repeats=$2; shift ;;
        --threads) threads=$2; shift ;;
        -h | --help) sed -n '2,11p' "$0"; exit 0 ;;
        *) binaries+=("$(cd "$(dirname "$1")" && pwd)/$(basename "$1")") ;;
    esac
    shift
done
[ ${#binaries[@]} -ge 2 ] || { echo "usage: $0 [--repeats N] FASTFLOAT_BENCH BINARY..." >&2; exit 1; }
parse=${binaries[0]}
builds=("${binaries[@]:1}")
data=${BENCH_DIR:-/tmp/korvant-bench}/cores
mkdir -p "$data"

# The values of bench/run_pipeline.sh's generator (five factors plus noise), in a given format.
cat >"$data/generate.cpp" <<'GEN'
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
    const char* format = argv[3];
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
            std::putchar(' ');
            std::printf(format, 500.0 + 10.0 * v + (100.0 + v) * z);
        }
        std::printf("\r\n");
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
GEN
[ -x "$data/generate" ] || g++ -O2 -o "$data/generate" "$data/generate.cpp"
make_data() {  # DIR SUBJECTS FORMAT
    mkdir -p "$data/$1"
    [ -s "$data/$1/SURVEY.dat" ] || "$data/generate" "$2" 100 "$3" >"$data/$1/SURVEY.dat"
    printf 'SURVEY\r\nC:\\\r\nP\r\n' >"$data/$1/hsekeep.dat"
}
make_data 1m 1000000 '%.3f'
make_data plain 300000 '%.3f'
make_data exponent 300000 '%.6E'

# BINARY DIR KEYS THREADS: sets wall (s) of one headless run.
run() {
    local start end
    printf '%b' "$3" >"$2/keys.in"
    start=$EPOCHREALTIME
    (cd "$2" && KORVANT_THREADS=$4 "$1" <keys.in >/dev/null 2>&1) || echo "$1 exited $? in $2" >&2
    end=$EPOCHREALTIME
    wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Stage 5 needs the results of stages 2 to 4.
run "${builds[0]}" "$data/1m" '2\r3\r1\r5\r3\r\r4\r9\r' "$threads"

declare -A times=()
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 1; r <= repeats; r++)); do
    for t in 1 "$threads"; do
        times[parse,$t]+="$("$parse" "$data/1m/SURVEY.dat" "$t" | cut -d' ' -f1) "
        for ((b = 0; b < ${#builds[@]}; b++)); do
            for stage in 2 5; do
                run "${builds[$b]}" "$data/1m" "${stage}\r9\r" "$t"
                times[$b,$stage,$t]+="$wall "
            done
        done
    done
    for ((b = 0; b < ${#builds[@]}; b++)); do
        for form in plain exponent; do
            run "${builds[$b]}" "$data/$form" '2\r9\r' 1
            times[$b,$form]+="$wall "
        done
    done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

m() { printf '%s\n' ${times[$1]} | median; }
for ((b = 0; b < ${#builds[@]}; b++)); do echo "build $b: ${builds[$b]}"; done
echo "fast_float parse of 1m: 1 thread $(m parse,1) s, $threads threads $(m "parse,$threads") s"
for ((b = 0; b < ${#builds[@]}; b++)); do
    s21=$(m "$b,2,1"); s2t=$(m "$b,2,$threads"); s51=$(m "$b,5,1"); s5t=$(m "$b,5,$threads")
    awk -v b="$b" -v s21="$s21" -v s2t="$s2t" -v s51="$s51" -v s5t="$s5t" -v p1="$(m parse,1)" \
        -v pt="$(m "parse,$threads")" -v t="$threads" 'BEGIN {
        printf "build %s stage 2: 1 thread %.3f s (%.2f of the parse), %d threads %.3f s (%.2f of the parse), speed-up %.2f\n", b, s21, s21 / p1, t, s2t, s2t / pt, s21 / s2t
        printf "build %s stage 5: 1 thread %.3f s (%.2f of the parse), %d threads %.3f s (%.2f of the parse), speed-up %.2f\n", b, s51, s51 / p1, t, s5t, s5t / pt, s51 / s5t }'
    plain=$(m "$b,plain"); exponent=$(m "$b,exponent")
    awk -v b="$b" -v p="$plain" -v e="$exponent" -v pb="$(stat -c %s "$data/plain/SURVEY.dat")" \
        -v eb="$(stat -c %s "$data/exponent/SURVEY.dat")" 'BEGIN {
        printf "build %s stage 2, 1 thread, 300000 x 100: %%.3f %.3f s (%.2f ns/byte), %%.6E %.3f s (%.2f ns/byte), ratio per byte %.2f\n", b, p, p / pb * 1e9, e, e / eb * 1e9, (e / eb) / (p / pb) }'
done
