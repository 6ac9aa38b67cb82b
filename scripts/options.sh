# shellcheck shell=bash
# Option checks of the scripts, sourced by them. Each check prints its value when it is well
# formed; otherwise it names the option and the value on stderr and exits with status 2, the status
# of a malformed command line. The checks run in a command substitution, `rounds=$(wholeNumber n
# "$OPTARG")`, so the status ends the script through its `set -e`.

# Prints the script's usage, the "# Usage:" line of its header, on stderr and exits with status 2.
usage() {
    printf 'usage: %s%s\n' "$0" "$(sed -n 's/^# Usage: [^ ]*//p' "$0")" >&2
    exit 2
}

# needs -x|-d WHAT PATH [HINT]: exits with status 1, naming WHAT, PATH and HINT on stderr, where
# PATH is not an executable (-x) or not a folder (-d).
needs() {
    test "$1" "$3" || {
        echo "$0: no $2 $3${4:+ $4}" >&2
        exit 1
    }
}

# Ends the script where valgrind, which the instruction counts run under, is not installed.
needsValgrind() {
    command -v valgrind >/dev/null || {
        echo "$0: valgrind is missing (apt-get install valgrind)" >&2
        exit 1
    }
}

# A count: 1, 2, ... with no leading zero.
wholeNumber() {
    [[ $2 =~ ^[1-9][0-9]*$ ]] || {
        echo "$0: -$1 takes a whole number of 1 or more, not '$2'" >&2
        exit 2
    }
    printf '%s\n' "$2"
}

# A decimal number of seconds as Google Benchmark's --benchmark_min_time takes it: 2, 0.05 or .5.
seconds() {
    [[ $2 =~ ^[0-9]*\.?[0-9]+$ ]] || {
        echo "$0: -$1 takes a number of seconds, not '$2'" >&2
        exit 2
    }
    printf '%s\n' "$2"
}

# A processor list as taskset -c takes it: numbers and ranges separated by commas, e.g. 4-7 or 2,3.
processorList() {
    [[ $2 =~ ^[0-9]+(-[0-9]+)?(,[0-9]+(-[0-9]+)?)*$ ]] || {
        echo "$0: -$1 takes a processor list such as 4-7 or 2,3, not '$2'" >&2
        exit 2
    }
    printf '%s\n' "$2"
}

# Thread counts of 1 or more, each separated from the next by one space, e.g. "1 2 4 8".
threadCounts() {
    [[ $2 =~ ^[1-9][0-9]*( [1-9][0-9]*)*$ ]] || {
        echo "$0: -$1 takes thread counts of 1 or more separated by spaces, not '$2'" >&2
        exit 2
    }
    printf '%s\n' "$2"
}

# Thread counts of 1 or more or "default", each separated from the next by one space, e.g. "1 default".
threadCountsOrDefault() {
    [[ $2 =~ ^([1-9][0-9]*|default)( ([1-9][0-9]*|default))*$ ]] || {
        echo "$0: -$1 takes thread counts of 1 or more or 'default' separated by spaces, not '$2'" >&2
        exit 2
    }
    printf '%s\n' "$2"
}

# Display modes of the demo's tours, each separated from the next by one space, e.g. "sparks grid".
demoModes() {
    [[ $2 =~ ^(sparks|textured|grid|tour)( (sparks|textured|grid|tour))*$ ]] || {
        echo "$0: -$1 takes modes among sparks, textured, grid and tour separated by spaces, not '$2'" >&2
        exit 2
    }
    printf '%s\n' "$2"
}
