#!/usr/bin/env bash
# A large basin's memory and set-up per process: makes the region resampled to about CELLS cells
# (make.py) in FOLDER, unless it is there already, and runs its ten daily steps with the
# distributed program on each count of PROCESSES (one thread each) and with the shared-memory
# program on one thread. Prints per run and process the peak memory (the highest resident size
# of the process after set-up and at the end, which the program writes into its diagnostics),
# the peak per cell of the basin, and the wall time of set-up and of the whole run.
#
#   bench/bigbasin/run.sh FOLDER CELLS [BUILD_DIR]      e.g. /work/tmp/big1e7 1e7
#   DAYS=1 ...                                         (make.py: one day instead of ten)
#   PROCESSES="1 2 4" SERIAL=1 KEEP=0 ...              (KEEP=0 removes FOLDER at the end)
#
# The grids of 1e7 cells take some 400 MB of disk. The example's modules need about 1.75 KiB per
# cell of the basin on one process (1.7 GiB at 1e6 cells), so 1e7 cells need some 17 GiB in all,
# on one process or spread over several. Run one case at a time on a machine with room for it.
# Not part of ctest.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
[ $# -ge 2 ] || { sed -n 2,16p "$0" >&2; exit 2; }
folder=$1
cells=$(awk -v n="$2" 'BEGIN { printf "%d", n }')
build="$(cd "${3:-$root/build}" && pwd)"
serial="$build/programs/torrixvzo64"
distributed="$build/programs/torrixmpi64"

[ -f "$folder/region.ctl" ] || /usr/bin/python3 "$here/make.py" "$folder" "$cells" "${DAYS:-10}"
[ "${KEEP:-1}" = 1 ] || trap 'rm -rf "$folder"' EXIT
valid=$(awk 'NR > 6 { for (i = 1; i <= NF; ++i) if ($i != -9999) ++n } END { print n }' \
  "$folder/zones.asc")

# report NAME: one line per process of the run just made (process 0 writes every process's
# peak memory into its diagnostics file).
report() {
  local name=$1 diag=$folder/out/region.xml
  [ -f "$diag" ] || diag=$folder/out/region_0.xml
  awk -v name="$name" -v cells="$valid" 'BEGIN { n = 0 }
    /run time of/ {
      match($0, /: [0-9.]+ s, set-up [0-9.]+/); split(substr($0, RSTART + 2, RLENGTH - 2), t, " ")
      total = t[1]; setup = t[4]
    }
    /peak memory of process/ {
      match($0, /process [0-9]+/); p[n] = substr($0, RSTART + 8, RLENGTH - 8)
      match($0, /after set-up [0-9]+/); s[n] = substr($0, RSTART + 13, RLENGTH - 13)
      match($0, /at the end [0-9]+/); e[n] = substr($0, RSTART + 11, RLENGTH - 11)
      ++n
    }
    END {
      for (i = 0; i < n; ++i)
        printf "%-12s %4s %10.1f %10.1f %8.3f %9.1f %9.1f\n", name, p[i], s[i] / 1024,
          e[i] / 1024, e[i] / cells, setup, total
    }' "$diag"
}

# run NAME COMMAND...: the ten days in FOLDER with a fresh out/.
run() {
  local name=$1
  shift
  rm -rf "$folder/out"
  mkdir -p "$folder/out"
  (cd "$folder" && "$@" region.ctl -diagfile:out/region.xml </dev/null >out/stdout.txt 2>&1) || {
    echo "the run $name failed, see $folder/out" >&2
    exit 1
  }
  report "$name"
}

echo "cells $valid, build $build, $(uptime)"
printf "%-12s %4s %10s %10s %8s %9s %9s\n" run proc "set-up MiB" "peak MiB" "KiB/cell" \
  "set-up s" "total s"
export OMP_NUM_THREADS=1
if [ -x "$distributed" ]; then
  export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
  for n in ${PROCESSES:-1 2 4}; do
    run "processes_$n" mpirun --allow-run-as-root --oversubscribe --bind-to none \
      -x OMP_NUM_THREADS -np "$n" "$distributed"
  done
fi
[ "${SERIAL:-1}" = 1 ] && run threads_1 "$serial"
exit 0
