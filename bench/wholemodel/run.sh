#!/usr/bin/env bash
# Whole-model benchmark: the example basin's modules (bench/wholemodel/region.ctl) on the 85,771
# cells of the region around it (bench/region) for one year of daily steps, with the example's
# station files. Runs the shared-memory program with 1 and with THREADS threads and the
# distributed one with 1 and with PROCESSES processes of one thread each, and prints per run
# the wall time, the cell-steps per second per core (cells x steps / wall time / cores) and the
# shares of set-up, time loop and output that the program writes into its diagnostics file.
#
#   bench/wholemodel/run.sh [BUILD_DIR]       (default: build; the programs are BUILD_DIR/programs)
#   THREADS=8 PROCESSES=4 KEEP=1 ...          (KEEP=1 keeps the run folders and says where)
#   SURFACE_ROUTING=0 ...                     (the surface routing off: the run from before it;
#                                              runfolder.sh)
#
# The threads' speed-up depends on the processor the one-thread run lands on as much as on the
# program where processors do not run alike (virtual machines): ceiling.sh measures each
# processor alone and what all of them deliver together on this work.
#
# Pin it as the machine asks, e.g. taskset -c 2-7 bench/wholemodel/run.sh; the processes of
# mpirun are not bound (--bind-to none), so that they stay within that set. Not part of ctest.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$here/runfolder.sh"
build="$(cd "${1:-$root/build}" && pwd)"
threads=${THREADS:-8}
processes=${PROCESSES:-4}
serial="$build/programs/torrixvzo64"
distributed="$build/programs/torrixmpi64"
[ -x "$serial" ] || { echo "no $serial: build the programs first" >&2; exit 2; }

# The cells of the zone grid and the steps of the control file's one year (runfolder.sh).
cells=$(awk 'NR > 6 { for (i = 1; i <= NF; ++i) if ($i != -9999) ++n } END { print n }' \
  "$root/bench/region/zones.asc")
steps=$yeardays

work=$(mktemp -d /tmp/torrix_wholemodel_XXXXXX)
trap removeruns EXIT

# run NAME CORES COMMAND...: runs in a fresh folder, prints one line of figures.
run() {
  local name=$1 cores=$2
  shift 2
  local dir="$work/$name"
  runfolder "$dir"
  local wall
  wall=$(timedrun "$dir" "$@")
  local diag="$dir/out/region.xml"
  [ -f "$diag" ] || diag="$dir/out/region_0.xml"
  local phases
  phases=$(grep -o 'run time of region.ctl: [^<"]*' "$diag" | head -1 | sed 's/run time of region.ctl: //' || true)
  awk -v name="$name" -v cores="$cores" -v cells="$cells" -v steps="$steps" -v wall="$wall" \
    -v phases="$phases" 'BEGIN {
      printf "%-14s %5d %9.2f %12.4g   %s\n", name, cores, wall, cells * steps / wall / cores, phases
    }'
}

echo "cells $cells, steps $steps, build $build"
printf "%-14s %5s %9s %12s   %s\n" run cores "wall [s]" "per core/s" \
  "phases of the program (wall time, set-up, time loop, output and release)"
OMP_NUM_THREADS=1 run threads_1 1 "$serial"
OMP_NUM_THREADS=$threads run "threads_$threads" "$threads" "$serial"
if [ -x "$distributed" ]; then
  export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
  OMP_NUM_THREADS=1 run processes_1 1 mpirun --allow-run-as-root --oversubscribe --bind-to none \
    -np 1 "$distributed"
  OMP_NUM_THREADS=1 run "processes_$processes" "$processes" mpirun --allow-run-as-root \
    --oversubscribe --bind-to none -x OMP_NUM_THREADS -np "$processes" "$distributed"
fi
[ "${KEEP:-0}" = 1 ] && echo "run folders: $work"
exit 0
