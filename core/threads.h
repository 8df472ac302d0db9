// How many OpenMP threads a process of a run starts, and how they wait.
//
// A run takes the processors it was given (its affinity mask) and no more: the processes of a
// run that share processors on one machine split them between them, so that mpirun -np 4 on
// eight processors starts two threads per process, not eight. A user's OMP_NUM_THREADS wins.
//
// Idle threads sleep instead of spinning unless the user sets OMP_WAIT_POLICY or GOMP_SPINCOUNT:
// core/startup/waitpolicy.cpp, linked into every program and test.
#pragma once

#include <string>
#include <vector>

namespace torrix {

// The threads of one process that shares processors processors with sharing processes of its
// run (itself included): an equal share, at least one.
int ThreadsForShare(int processors, int sharing);

// The processes, of those whose processor sets (affinity masks as bytes, one per process)
// are given, whose set overlaps mine: the processes that compete with me for processors.
int ProcessesSharing(const std::vector<std::string>& masks, const std::string& mine);

// Sets this process's number of OpenMP threads for the run unless OMP_NUM_THREADS is set, and
// returns the number the next parallel region starts with (collective: every process of the
// run calls it once, after the exchange layer's Init).
int SettleThreadCount();

// Scratch kept per thread across the cell loops of core/cellloop.h: the most threads a loop
// started here can run on, and the index (0 .. LoopThreadLimit() - 1) of the calling thread
// inside such a loop (0 outside one).
int LoopThreadLimit();
int LoopThreadIndex();

} // namespace torrix
