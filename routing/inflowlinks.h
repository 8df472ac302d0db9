// The pairing of internal abstractions with internal inflows, made once at set-up before the
// channels are filled. An abstraction of an "intern" mode (3, 6 or 8) hands the water it takes
// to the internal inflow (ZL ... = intern) whose inflow number equals its code; that inflow
// must belong to another routing subbasin, and every internal inflow and every internal
// abstraction must have exactly one partner. Abstractions of the other modes, and inflows of
// the modes constant and extern, take no part.
//
// Errors: one "FATAL: " message under the head "\n ---> Error in connecting internal
// abstractions with internal inflows:\n", then the code: 300 a second abstraction feeds the
// same inflow, 301 an abstraction and its inflow in the same routing subbasin, 302 an
// internal inflow that no abstraction feeds, 303 an internal abstraction that feeds no inflow.
// Routing descriptions are counted from 1 in the order of the control file; the lines of the
// inflow and abstraction are named when known.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class diagstream;

namespace torrix {

// The abstraction modes that feed an internal inflow.
constexpr bool FeedsInternalInflow(int abstractionMode) {
  return abstractionMode == 3 || abstractionMode == 6 || abstractionMode == 8;
}

// What the pairing needs of one routing element.
struct LinkElement {
  int tgCode = 0;
  struct Inflow {
    int code = 0; // inflow number
    int mode = 0; // torrix::kInflowConstant, kInflowIntern, kInflowExtern
    std::string place;
  };
  struct Abstraction {
    int code = 0;
    int mode = 0; // 3 to 8
    std::string place;
  };
  std::vector<Inflow> inflows;
  std::vector<Abstraction> abstractions;
};

// One internal abstraction and the inflow it feeds (indices from 0).
struct InflowLink {
  std::size_t abstractionElement = 0;
  std::size_t abstraction = 0;
  std::size_t inflowElement = 0;
  std::size_t inflow = 0;
};

// The links of the network, in the order of the inflows' elements and inflows; codes 300 to
// 303 as above.
std::vector<InflowLink> LinkInternalInflows(const std::vector<LinkElement>& network,
                                            diagstream* log);

} // namespace torrix
