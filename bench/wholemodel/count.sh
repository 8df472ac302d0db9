#!/usr/bin/env bash
# What each process of the distributed program moves per time step on the region: messages and
# bytes sent and received, waits, collective operations, file opens and writes, and the
# processor time. Runs PROCESSES processes of one thread twice, to the end of January and to
# LAST (default: the end of February, 29 days more in 2012), with the counter of mpicount.cpp
# (the library BUILD_DIR/bench/libtorrix_mpicount.so), and prints per process the difference
# divided by the days between them: the steps alone, without the set-up and the end of the
# run. Counts do not depend on the load of the machine; the processor times do.
#
#   bench/wholemodel/count.sh [BUILD_DIR]     (default: build)
#   PROCESSES=4 LAST=02-29 KEEP=1 ...         (KEEP=1 keeps the run folders and says where)
#
# Not part of ctest.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$here/runfolder.sh"
build="$(cd "${1:-$root/build}" && pwd)"
processes=${PROCESSES:-4}
last=${LAST:-02-29}
distributed="$build/programs/torrixmpi64"
counter="$build/bench/libtorrix_mpicount.so"
for file in "$distributed" "$counter"; do
  [ -e "$file" ] || { echo "no $file: build torrixmpi64 and torrix_mpicount first" >&2; exit 2; }
done
days=$(( ($(date -d "$year-$last" +%s) - $(date -d "$year-01-31" +%s)) / 86400 ))
[ "$days" -ge 1 ] || { echo "LAST must lie after 01-31" >&2; exit 2; }

work=$(mktemp -d /tmp/torrix_count_XXXXXX)
trap removeruns EXIT
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1

# count NAME LAST: one run to LAST, the counts of its processes in $work/NAME/counts.
count() {
  local dir="$work/$1"
  runfolder "$dir" "$2"
  mkdir -p "$dir/counts"
  OMP_NUM_THREADS=1 timedrun "$dir" mpirun --allow-run-as-root --oversubscribe --bind-to none \
    -x OMP_NUM_THREADS -x LD_PRELOAD="$counter" -x MPICOUNT_DIR="$dir/counts" \
    -np "$processes" "$distributed" >/dev/null
}
count short 01-31
count long "$last"

echo "per step (days 01-31 to $last: $days), $processes processes, build $build"
for ((p = 0; p < processes; ++p)); do
  paste -d ' ' "$work/short/counts/rank_$p.txt" "$work/long/counts/rank_$p.txt" |
    awk -v days="$days" '{
      n = NF / 2
      line = "process " $2
      for (i = 3; i < n; i += 2)
        line = line sprintf("  %s %.6g", $i, ($(i + n + 1) - $(i + 1)) / days)
      print line
    }'
done
[ "${KEEP:-0}" = 1 ] && echo "run folders: $work"
exit 0
