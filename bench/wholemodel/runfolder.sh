# Run folders of the whole-model benchmark, sourced by run.sh and ceiling.sh (which set root, the
# project, and here, this folder, before, and work, the folder of their runs, after).

# The year of the control file and its days.
year=$(awk '$1 == "$set" && $2 == "$startyear" { print $4 }' "$here/region.ctl")
yeardays=$(( $(date -d "$((year + 1))-01-01" +%s) / 86400 - $(date -d "$year-01-01" +%s) / 86400 ))

# runfolder DIR [LAST]: DIR and DIR/out with the example's station files, the region's grids and
# the control file; with LAST (MM-DD) the model time ends on that day of the control file's year.
# SURFACE_ROUTING=0 in the environment switches the surface routing off (the run from before
# it), 1 on; unset, the control file's setting stands.
runfolder() {
  local dir=$1 last=${2:-}
  local edits=()
  mkdir -p "$dir/out"
  cp "$root"/examples/basin/*.dat "$root"/bench/region/*.asc "$dir/"
  if [ -n "$last" ]; then
    edits+=(-e "s/^\$set \$endmonth = .*/\$set \$endmonth = $((10#${last%-*}))/"
      -e "s/^\$set \$endday = .*/\$set \$endday = $((10#${last#*-}))/")
  fi
  case "${SURFACE_ROUTING:-}" in
  "") ;;
  0 | 1) edits+=(-e "s/^\$set \$surfacerouting = .*/\$set \$surfacerouting = $SURFACE_ROUTING/") ;;
  *) echo "SURFACE_ROUTING must be 0 or 1" >&2; return 2 ;;
  esac
  if [ ${#edits[@]} -eq 0 ]; then
    cp "$here/region.ctl" "$dir/"
  else
    sed "${edits[@]}" "$here/region.ctl" >"$dir/region.ctl"
  fi
}

# timedrun DIR COMMAND...: runs COMMAND region.ctl in DIR and prints its wall time [s]. A run
# that fails says so and keeps the runs' folder (the caller ends).
timedrun() {
  local dir=$1
  shift
  local t0 t1
  t0=$(date +%s.%N)
  (cd "$dir" && "$@" region.ctl -diagfile:out/region.xml </dev/null >out/stdout.txt 2>&1) || {
    echo "the run in $dir failed, see $dir/out" >&2
    touch "$work/failed"
    return 1
  }
  t1=$(date +%s.%N)
  awk -v t0="$t0" -v t1="$t1" 'BEGIN { printf "%.3f\n", t1 - t0 }'
}

# The EXIT trap of the scripts: removes the runs' folder unless a run failed or KEEP=1.
removeruns() {
  [ "${KEEP:-0}" = 1 ] || [ -e "$work/failed" ] || rm -rf "$work"
}
