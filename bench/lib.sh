# Shared by the benchmark scripts: a clock and a median.

# Microseconds since the epoch.
now_us() { echo "${EPOCHREALTIME/./}"; }

# The median of the numbers on standard input.
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
