#!/usr/bin/env bash
# The reference run of a scripted tour that the comparisons of other builds read: a built tree's
# program through the tour in one region (tourRun of scripts/runs.sh), kept in the tree's folder
# reference/. It is made once for the same executable, tour and arguments: beside it stands what it
# was made from (a key of the executable's and the tour's bytes, the arguments and the scripts that
# run it), a later call with the same key finds it and only prints its folder, one with another key
# makes it anew, and calls side by side wait for the one that makes it (a lock).
# Usage: scripts/reference-run.sh PROGRAM PAD_SCRIPT REGION DUMP_EVERY
#   e.g. scripts/reference-run.sh build/release/bin/quarnel-demo tests/tours/exports.pad ntsc 1
# Prints the run's folder. Exit status: 0 made or found, 2 the program or the tour is unusable or
# the run failed (its stderr is shown).
# shellcheck source-path=SCRIPTDIR
set -euo pipefail
source "$(dirname "$0")/options.sh"
source "$(dirname "$0")/runs.sh"
[ $# -eq 4 ] || usage
here=$(cd "$(dirname "$0")" && pwd)
program=$(basename "$1") region=$3 every=$4
[ -f "$2" ] || { echo "$0: there is no pad script $2" >&2; exit 2; }
script=$(realpath "$2")
tree=$(cd "$(dirname "$1")/.." && pwd)
command=$(programCommand "$tree" "$program") || exit 2
# Two tours of the same file name in other folders are two runs.
dir=$tree/reference/$program-$(basename "$script" .pad)-$region-every-$every-$(printf %s "$script" | sha256sum | cut -c1-8)
key=$({
    printf '%s\n' "$command" "$script" "$region" "$every"
    cat "$tree/bin/$program" "$script" "$here/runs.sh" "$here/reference-run.sh"
} | sha256sum | cut -d' ' -f1)
mkdir -p "$tree/reference"
exec 9>"$dir.lock"
flock 9
if [ "$(cat "$dir.key" 2>/dev/null)" != "$key" ]; then
    rm -f "$dir.key"
    # shellcheck disable=SC2086 # the emulator's words, then the executable
    tourRun "$dir" "$script" "$region" "$every" $command || {
        echo "$0: the run in $dir failed:" >&2
        cat "$dir/stderr.txt" >&2
        exit 2
    }
    echo "$key" >"$dir.key"
fi
echo "$dir"
