#!/usr/bin/env bash
# Runs `korvant import` of two builds on the same generated tables and compares everything they
# leave: the exit status, standard error, NAME.dat byte for byte and hsekeep.dat.
#
#   bench/compare_import.sh [--seed N] [--tables N] OLD_BINARY NEW_BINARY
#
# The tables mix what the delimited reader must get right: quoted fields with doubled quotes,
# delimiters and line breaks, missing cells (empty, NA, .), CR LF, LF and CR line ends, a byte
# order mark, blank lines, every form of number (signs, leading and trailing zeros, exponents,
# blanks, 1e400), string columns, ragged rows and unclosed quotes, and records and fields longer
# than the 1 MiB read buffer so that they straddle its refills. Each table is imported with the
# delimiter sniffed and given, with --id, --vars and --missing listwise. Prints one line per
# difference and the counts; exits 1 when any differ.
set -euo pipefail

seed=1
tables=120
binaries=()
while [ $# -gt 0 ]; do
    case "$1" in
        --seed) seed=$2; shift ;;
        --tables) tables=$2; shift ;;
        -h | --help) sed -n '2,13p' "$0"; exit 0 ;;
        *) binaries+=("$(cd "$(dirname "$1")" && pwd)/$(basename "$1")") ;;
    esac
    shift
done
[ ${#binaries[@]} -eq 2 ] || { echo "usage: $0 [--seed N] [--tables N] OLD NEW" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/korvant-compare-import-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"

# Writes in/tNNN.csv and in/cases: one line per import, the file then its options.
python3 - "$work/in" "$seed" "$tables" <<'EOF'
import random, sys
folder, seed, tables = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(seed)

def number():
    shape = rng.randrange(12)
    digits = ''.join(rng.choice('0123456789') for _ in range(rng.randint(1, 21)))
    if shape == 0: return digits
    if shape == 1: return '-' + digits[:3] + '.' + digits[3:]
    if shape == 2: return '+' + '.' + digits
    if shape == 3: return '0.' + '0' * rng.randint(0, 25) + digits[:rng.randint(1, 17)]
    if shape == 4: return digits[:5] + '000' + ('.' if rng.random() < .5 else '')
    if shape == 5: return digits[:4] + 'e' + rng.choice(['', '+', '-']) + str(rng.randint(0, 300))
    if shape == 6: return ' ' + digits[:6] + '\t'
    if shape == 7:
        if rng.random() < .002: return rng.choice(['1e400', '-1e-400'])  # beyond a double
        return rng.choice(['1e-320', '0', '-0', '-0.00', '5.', '.5', '4.9e-324', '1.7976931348623157e308'])
    return str(rng.randint(-99999, 999999) / 1000)

def missing():
    return rng.choice(['', 'NA', '.', ' NA '])

def quote(text, delimiter):
    if rng.random() < .3 or any(c in text for c in (delimiter, '"', '\n', '\r')):
        return '"' + text.replace('"', '""') + '"'
    return text

cases = []
for t in range(tables):
    delimiter = rng.choice([',', ',', ';', '\t', '|'])
    end = rng.choice(['\r\n', '\n', '\r'])
    columns = rng.randint(1, 9)
    kinds = [rng.choice(['number', 'number', 'number', 'string', 'id']) for _ in range(columns)]
    names = ['c%d %s' % (k, rng.choice(['x', 'income_1990', 'Ünïcode', ''])) for k in range(columns)]
    rows = rng.choice([0, 1, 3, 50, 400, 3000])
    long_field = rng.random() < .1  # over 1 MiB: straddles every refill
    out = []
    out.append(delimiter.join(quote(n, delimiter) for n in names) + end)
    missing_rate = rng.choice([0, 0, .02, .3])
    for r in range(rows):
        if rng.random() < .02: out.append(end)  # a blank line
        cells = []
        for k in kinds:
            if k == 'number':
                cells.append(missing() if rng.random() < missing_rate else number())
            elif k == 'string':
                text = rng.choice(['North', 'a,b', 'say "hi"', 'two\nlines', 'cr\r\nlf', '', 'x'])
                if long_field and r == rows // 2: text = 'L' * (1 << 20) + '\n' + 'M' * 70000
                cells.append(text)
            else:
                cells.append('S%d %s' % (r, rng.choice(['', 'é', '"q"'])))
        if rng.random() < .005: cells = cells[:-1]  # ragged
        out.append(delimiter.join(quote(c, delimiter) for c in cells))
        if r < rows - 1 or rng.random() < .8: out.append(end)
    if rng.random() < .02: out.append('"never closed')
    text = ''.join(out)
    data = text.encode()
    if rng.random() < .3: data = b'\xef\xbb\xbf' + data
    name = 't%03d.csv' % t
    with open(folder + '/' + name, 'wb') as f: f.write(data)
    numbers = [i for i, k in enumerate(kinds) if k == 'number']
    ids = [i for i, k in enumerate(kinds) if k == 'id']
    cases.append([name])
    cases.append([name, '--missing', 'listwise'])
    given = {',': ',', ';': ';', '\t': 'tab', '|': '|'}[delimiter]
    cases.append([name, '--delimiter', given, '--missing', 'listwise'])
    if ids: cases.append([name, '--id', names[ids[0]], '--missing', 'listwise'])
    if numbers:
        chosen = rng.sample(numbers, rng.randint(1, len(numbers)))
        cases.append([name, '--vars', ','.join(names[i] for i in chosen), '--missing', 'listwise'])
with open(folder + '/cases', 'w') as f:
    for case in cases: f.write('\x1f'.join(case) + '\n')
EOF

differences=0
count=0
imported=0
while IFS= read -r line; do
    IFS=$'\x1f' read -r -a arguments <<<"$line"
    count=$((count + 1))
    for side in old new; do
        rm -rf "$work/$side" && mkdir "$work/$side"
        binary=${binaries[0]}
        [ "$side" = new ] && binary=${binaries[1]}
        status=0
        (cd "$work/$side" && "$binary" import "$work/in/${arguments[0]}" --as T "${arguments[@]:1}" \
            >"$work/$side.out" 2>"$work/$side.err") || status=$?
        echo "$status" >"$work/$side.status"
        # The input's folder differs in no message: both name the same path.
        for file in T.dat hsekeep.dat; do
            [ -e "$work/$side/$file" ] && cp "$work/$side/$file" "$work/$side.$file" || rm -f "$work/$side.$file"
        done
    done
    [ -e "$work/old.T.dat" ] && imported=$((imported + 1))
    for part in status out err T.dat hsekeep.dat; do
        if ! cmp -s "$work/old.$part" "$work/new.$part" 2>/dev/null; then
            if [ -e "$work/old.$part" ] || [ -e "$work/new.$part" ]; then
                echo "DIFFERENT $part: import ${arguments[*]}"
                differences=$((differences + 1))
            fi
        fi
    done
done <"$work/in/cases"
echo "$count imports compared ($imported wrote T.dat), $differences differences"
[ "$differences" -eq 0 ]
