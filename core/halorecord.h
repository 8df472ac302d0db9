// halorecord: one run of halo cells exchanged between two processes, built by the domain
// decomposition and walked by the halo exchanges.
#pragma once

struct halorecord {
  int row = 0;         // grid row
  int firstColumn = 0; // first column of the run
  int count = 0;       // cells of the run
  int peer = 0;        // the other process: the owner (receive list) or the asker (send list)
};

// Records travel between processes as four consecutive ints.
static_assert(sizeof(halorecord) == 4 * sizeof(int));
