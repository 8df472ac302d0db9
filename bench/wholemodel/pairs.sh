#!/usr/bin/env bash
# The distributed program against the threaded one on the example basin, measured in pairs: each
# round runs the threaded program (THREADS threads), PROCESSES processes of one thread each, and
# one process of one thread on the same days, one after the other, so that all see the same load
# of the machine, which on a shared machine changes from minute to minute. It prints per run the
# wall, user and system time, per round the ratios of the wall times processes / threads and
# processes / one process, and the median of each ratio.
#
#   bench/wholemodel/pairs.sh [BUILD_DIR]        (default: build; the programs are BUILD_DIR/programs)
#   PAIRS=3 THREADS=2 PROCESSES=3 MONTHS=3 ...   (PAIRS rounds; MONTHS from January 2012, at
#                                                 most 12)
#   LOAD=16 ...                                  (starts LOAD busy loops beside the runs and ends
#                                                 them afterwards: a busy machine of one's own)
#
# Not part of ctest.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
pairs=${PAIRS:-3}
threads=${THREADS:-2}
processes=${PROCESSES:-3}
months=${MONTHS:-3}
load=${LOAD:-0}
serial="$build/programs/torrixvzo64"
distributed="$build/programs/torrixmpi64"
for program in "$serial" "$distributed"; do
  [ -x "$program" ] || { echo "no $program: build the programs first" >&2; exit 2; }
done
[[ "$months" =~ ^[0-9]+$ ]] && [ "$months" -ge 1 ] && [ "$months" -le 12 ] ||
  { echo "MONTHS must lie in 1..12" >&2; exit 2; }

work=$(mktemp -d /tmp/torrix_pairs_XXXXXX)
loaders=()
finish() {
  for pid in "${loaders[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  [ "${KEEP:-0}" = 1 ] || [ -e "$work/failed" ] || rm -rf "$work"
}
trap finish EXIT

lastday=$(date -d "2012-$months-01 + 1 month - 1 day" +%d)
# One folder per run, so that no run reads what another wrote.
folder() {
  local dir="$work/$1"
  mkdir -p "$dir/out"
  find "$root/examples/basin" -maxdepth 1 -type f -exec cp {} "$dir/" \;
  sed -i -e 's/^\$set \$endyear = .*/$set $endyear = 2012/' \
    -e "s/^\\\$set \\\$endmonth = .*/\$set \$endmonth = $months/" \
    -e "s/^\\\$set \\\$endday = .*/\$set \$endday = $lastday/" "$dir/basin.ctl"
  echo "$dir"
}

# timed NAME COMMAND...: runs COMMAND basin.ctl in a fresh folder, prints "wall user system".
# The user and system times are those of all the run's processes.
timed() {
  local dir
  dir=$(folder "$1")
  shift
  (cd "$dir" && /usr/bin/time -f "%e %U %S" -o out/time.txt "$@" basin.ctl \
    -diagfile:out/basin.xml </dev/null >out/stdout.txt 2>&1) || {
    echo "the run in $dir failed, see $dir/out" >&2
    touch "$work/failed"
    exit 1
  }
  tail -1 "$dir/out/time.txt"
}

export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
export OMPI_MCA_rmaps_base_oversubscribe=1
for ((i = 0; i < load; ++i)); do
  (while :; do :; done) &
  loaders+=($!)
done
sleep 2

echo "example basin, 2012 months 1-$months, load generators $load, $(nproc) processors," \
  "build $build"
printf "%-5s %-14s %9s %9s %9s %8s   %s\n" round run "wall [s]" "user [s]" "sys [s]" ratio \
  "(wall: processes / threads, processes / one process)"
: >"$work/ratios"
for ((p = 1; p <= pairs; ++p)); do
  read -r tw tu ts < <(OMP_NUM_THREADS=$threads timed "t$p" "$serial")
  read -r pw pu ps < <(OMP_NUM_THREADS=1 timed "p$p" mpirun -np "$processes" "$distributed")
  read -r ow ou os < <(OMP_NUM_THREADS=1 timed "o$p" mpirun -np 1 "$distributed")
  ratios=$(awk -v p="$pw" -v t="$tw" -v o="$ow" 'BEGIN { printf "%.2f %.2f", p / t, p / o }')
  echo "$ratios" >>"$work/ratios"
  printf "%-5s %-14s %9.2f %9.2f %9.2f\n" "$p" "threads_$threads" "$tw" "$tu" "$ts"
  printf "%-5s %-14s %9.2f %9.2f %9.2f %8s\n" "$p" "processes_$processes" "$pw" "$pu" "$ps" \
    "${ratios% *}"
  printf "%-5s %-14s %9.2f %9.2f %9.2f %8s\n" "$p" "processes_1" "$ow" "$ou" "$os" "${ratios#* }"
done
for column in 1 2; do
  sort -g -k$column "$work/ratios" | awk -v c="$column" -v what="$([ "$column" = 1 ] &&
    echo "processes / threads" || echo "processes / one process")" \
    '{ r[NR] = $c } END { printf "median ratio %s %.2f over %d rounds\n", what, r[int((NR + 1) / 2)], NR }'
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
