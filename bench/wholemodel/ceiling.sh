#!/usr/bin/env bash
# What the processors of this machine deliver together on the whole-model benchmark's work, the
# yardstick for its thread speed-up: the region of run.sh over its first DAYS days, run
#   1. with one thread pinned to each processor in turn (each processor's own speed),
#   2. as one copy with one thread pinned to every processor at once (copies share nothing and
#      never wait for one another: what the processors deliver together, without any serial
#      part or synchronisation),
#   3. with one thread per processor, three times.
# It prints every time, the copies' throughput in units of the fastest processor alone (the sum
# over the copies of the fastest time alone over the copy's time), the threads' speed-up over
# the fastest and the slowest processor alone, and the share of the copies' throughput that the
# threads deliver (one run in the threads' time against the sum over the copies of one run in
# each copy's time), which needs no processor alone.
#
# The first month is unlike the rest of the year (the soil model settles from its start state):
# DAYS=366 measures the year, beside the default 12 days of the start.
#
# On a virtual machine the processors need not run alike, and which ones are slow may change
# within minutes: a one-thread run then takes the time of whichever processor it lands on, and a
# speed-up over one thread says as much about that processor as about the program.
#
#   bench/wholemodel/ceiling.sh [BUILD_DIR]     (default: build; the program is BUILD_DIR/programs)
#   DAYS=12 ...                                  (days from the 1st of January, at most the year)
#   ALONE=0 ...                                  (leaves out step 1: for long runs, when only the
#                                                 threads against the copies matter)
#   SURFACE_ROUTING=0 ...                        (the surface routing off: the run from before it)
#
# Pin it as run.sh, e.g. taskset -c 2-7 bench/wholemodel/ceiling.sh: it uses the processors it
# may run on. Not part of ctest.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$here/runfolder.sh"
build="$(cd "${1:-$root/build}" && pwd)"
days=${DAYS:-12}
program="$build/programs/torrixvzo64"
[ -x "$program" ] || { echo "no $program: build the programs first" >&2; exit 2; }

# The processors of the affinity mask, one number each ("0-3,6" -> 0 1 2 3 6).
mapfile -t processors < <(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' |
  awk -F- '{ for (p = $1; p <= ($2 == "" ? $1 : $2); ++p) print p }')
count=${#processors[@]}

[[ "$days" =~ ^[0-9]+$ ]] && [ "$days" -ge 1 ] && [ "$days" -le "$yeardays" ] ||
  { echo "DAYS must lie in 1..$yeardays" >&2; exit 2; }
last=$(date -d "$year-01-01 + $((days - 1)) days" +%m-%d)
work=$(mktemp -d /tmp/torrix_ceiling_XXXXXX)
trap removeruns EXIT
for k in "${processors[@]}"; do
  runfolder "$work/$k" "$last"
done

declare -A alone
for k in "${processors[@]}"; do
  if [ "${ALONE:-1}" = 0 ]; then
    alone[$k]=0
  else
    alone[$k]=$(OMP_NUM_THREADS=1 timedrun "$work/$k" taskset -c "$k" "$program")
  fi
done
pids=()
for k in "${processors[@]}"; do
  OMP_NUM_THREADS=1 timedrun "$work/$k" taskset -c "$k" "$program" >"$work/$k/together" &
  pids+=($!)
done
for pid in "${pids[@]}"; do
  wait "$pid"
done
threads=()
for _ in 1 2 3; do
  threads+=("$(OMP_NUM_THREADS=$count timedrun "$work/${processors[0]}" "$program")")
done

echo "region of run.sh, $days days from $year-01-01, build $build"
printf "%-10s %10s %16s\n" processor "alone [s]" "all at once [s]"
for k in "${processors[@]}"; do
  printf "%-10s %10.2f %16.2f\n" "$k" "${alone[$k]}" "$(cat "$work/$k/together")"
done | tee "$work/table"
awk -v count="$count" -v threads="${threads[*]}" '
  { alone[NR] = $2; together[NR] = $3 }
  END {
    fastest = slowest = alone[1]
    for (k = 1; k <= NR; ++k) {
      if (alone[k] < fastest) fastest = alone[k]
      if (alone[k] > slowest) slowest = alone[k]
    }
    for (k = 1; k <= NR; ++k) {
      delivered += fastest / together[k]
      runsPerSecond += 1 / together[k]
    }
    n = split(threads, t, " ")
    for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (t[j] < t[i]) { x = t[i]; t[i] = t[j]; t[j] = x }
    median = t[int((n + 1) / 2)]
    if (fastest > 0) {
      printf "processors alone: fastest %.2f s, slowest %.2f s\n", fastest, slowest
      printf "%d copies at once deliver %.2f times the fastest processor alone\n", count, delivered
      printf "%d threads: %.2f s (median of %d): %.2f times the fastest processor alone, %.2f times the slowest\n",
        count, median, n, fastest / median, slowest / median
    } else {
      printf "%d threads: %.2f s (median of %d)\n", count, median, n
    }
    printf "%d threads deliver %.1f %% of what the %d copies deliver together\n", count,
      100 / (median * runsPerSecond), count
  }' "$work/table"
