#!/usr/bin/env bash
# tools/bootstrap against a machine of its own making: dpkg-query, dpkg, id, sudo and apt-get
# on PATH are stand-ins that answer from files of this test and record what they were asked.
# Then the configure's message about missing packages, on a configure that can find nothing.
#
#   tests/tools/bootstrap_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
scratch=$(mktemp -d /tmp/korvant-bootstrap-test.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
fakes=$scratch/bin
mkdir -p "$fakes"
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The stand-ins. installed.txt holds "package architecture" lines; uid the user id.
cat >"$fakes/dpkg-query" <<'EOF'
#!/bin/sh
for name in "$@"; do :; done
awk -v name="$name" '$1 == name { print "ii " $2; found = 1 } END { exit !found }' \
    "$FAKE_MACHINE/installed.txt"
EOF
cat >"$fakes/dpkg" <<'EOF'
#!/bin/sh
case "$1" in
    --print-architecture) echo amd64 ;;
    --print-foreign-architectures) cat "$FAKE_MACHINE/foreign.txt" 2>/dev/null ;;
    *) echo "dpkg $*" >>"$FAKE_MACHINE/asked.txt" ;;
esac
EOF
cat >"$fakes/id" <<'EOF'
#!/bin/sh
cat "$FAKE_MACHINE/uid"
EOF
cat >"$fakes/sudo" <<'EOF'
#!/bin/sh
exit 1
EOF
cat >"$fakes/apt-get" <<'EOF'
#!/bin/sh
echo "apt-get $*" >>"$FAKE_MACHINE/asked.txt"
EOF
chmod +x "$fakes"/*

# Every package of these groups installed for this machine's architecture.
install_all_of() {
    local group
    for group in "$@"; do
        awk -v group="$group" '!/^#/ && $2 == group { print $1 " amd64" }' \
            "$source_dir/tools/packages"
    done
}

# uid, then GROUP...: runs `tools/bootstrap install GROUP...`; sets status and output, and
# asked to what apt-get and dpkg were asked.
bootstrap() {
    echo "$1" >"$scratch/uid"
    shift
    rm -f "$scratch/asked.txt"
    output=$(FAKE_MACHINE=$scratch PATH="$fakes:$PATH" "$source_dir/tools/bootstrap" install "$@" \
        </dev/null 2>&1)
    status=$?
    asked=$(cat "$scratch/asked.txt" 2>/dev/null)
}

# Nothing missing: nothing said, nothing installed, even without root.
install_all_of build tests >"$scratch/installed.txt"
bootstrap 1000 build tests
[ "$status" -eq 0 ] && [ -z "$output" ] && [ -z "$asked" ] ||
    fail "all installed: status $status, said '$output', asked '$asked'"

# Two missing, no root and no sudo that may run: both named, in one command, and nothing run.
install_all_of build tests | grep -v -e '^libeigen3-dev ' -e '^tmux ' >"$scratch/installed.txt"
bootstrap 1000 build tests
[ "$status" -ne 0 ] || fail "missing without root: status 0"
grep -q "apt-get update && apt-get install -y libeigen3-dev tmux$" <<<"$output" ||
    fail "missing without root: the command to run is not named: $output"
[ -z "$asked" ] || fail "missing without root: asked '$asked'"

# The same as root: exactly the missing ones installed, after an update.
bootstrap 0 build tests
[ "$status" -eq 0 ] || fail "missing as root: status $status: $output"
[ "$asked" = "apt-get update -q
apt-get install -y -q libeigen3-dev tmux" ] || fail "missing as root: asked '$asked'"

# The build alone does not need the tests' packages.
install_all_of build tests | grep -v '^tmux ' >"$scratch/installed.txt"
bootstrap 1000 build
[ "$status" -eq 0 ] || fail "the build alone with the tests' tmux missing: status $status"

# The arm64 group: the cross tools, and the build's and tests' libraries for arm64, where a
# package for every architecture counts and one for this machine's does not.
{
    install_all_of build tests arm64
    awk '!/^#/ && ($2 == "build" || $2 == "tests") && $1 ~ /^lib/ { print $1 " arm64" }' \
        "$source_dir/tools/packages" | grep -v -e '^libpng-dev ' -e '^libeigen3-dev '
    echo "libeigen3-dev all"
} >"$scratch/installed.txt"
echo arm64 >"$scratch/foreign.txt"
bootstrap 0 arm64
[ "$asked" = "apt-get update -q
apt-get install -y -q libpng-dev:arm64" ] || fail "arm64: asked '$asked'"
rm "$scratch/foreign.txt"
bootstrap 0 arm64
grep -qx "dpkg --add-architecture arm64" <<<"$asked" ||
    fail "arm64 not yet a foreign architecture: asked '$asked'"

# A group that does not exist is an error, not an empty list.
bootstrap 0 nonesuch
[ "$status" -ne 0 ] || fail "an unknown group: status 0"

# Every library that a folder of the build looks for is in the list, and a configure that can
# find none of them names the package of each in one message.
listed=$(awk '!/^#/ && $3 != "-" { print $3 }' "$source_dir/tools/packages")
for wanted in $(grep -rhoE 'find_package\([A-Za-z0-9_]+' --include=CMakeLists.txt \
    "$source_dir" | sed 's/find_package(//' | sort -u); do
    [ "$wanted" = Threads ] || grep -qx "$wanted" <<<"$listed" ||
        fail "find_package($wanted) has no line in tools/packages"
done
configure=$(cmake -S "$source_dir" -B "$scratch/build" -DCMAKE_FIND_ROOT_PATH=/nonexistent \
    -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY \
    -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY 2>&1 | tr -s ' \n' '  ')
for package in $(awk '!/^#/ && ($2 == "build" || $2 == "tests") && $3 != "-" &&
                      $3 !~ /^prog:/ { print $1 }' "$source_dir/tools/packages"); do
    grep -q "missing: .*$package" <<<"$configure" || fail "the configure does not name $package"
done

if [ "$failures" -gt 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "all passed"
