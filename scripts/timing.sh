# shellcheck shell=bash
# Figures of the timing scripts, sourced by them.

# The least and the median of the numbers on stdin, one a line, printed as "LEAST MEDIAN"; the
# median of an even count is the mean of the middle two.
leastAndMedian() {
    sort -g | awk '{ v[NR] = $1 } END { print v[1], (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
