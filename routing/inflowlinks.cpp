// The pairing of internal abstractions with internal inflows at set-up, with the faults of an
// inflow or abstraction left without its one partner.
#include "routing/inflowlinks.h"

#include "core/diagstream.h"
#include "routing/routingdescriptions.h"

namespace torrix {

namespace {
constexpr int kSecondFeedCode = 300;
constexpr int kSameSubbasinCode = 301;
constexpr int kUnfedInflowCode = 302;
constexpr int kUnlinkedAbstractionCode = 303;
constexpr const char* kHead =
    "FATAL: \n ---> Error in connecting internal abstractions with internal inflows:\n";

// Joins the places that are known: two give "(a; b)", one alone "(b)", none an empty string
// without brackets.
std::string Where(const std::string& first, const std::string& second = std::string()) {
  std::string text;
  for (const std::string* p : {&first, &second})
    if (!p->empty()) text += (text.empty() ? "(" : "; ") + *p;
  return text.empty() ? text : text + ")";
}
} // namespace

std::vector<InflowLink> LinkInternalInflows(const std::vector<LinkElement>& network,
                                            diagstream* log) {
  std::vector<InflowLink> links;
  // One flag per abstraction, in the shape of network, read by the last pass.
  std::vector<std::vector<bool>> linked(network.size());
  for (std::size_t j = 0; j < network.size(); ++j)
    linked[j].assign(network[j].abstractions.size(), false);

  for (std::size_t i = 0; i < network.size(); ++i) {
    const LinkElement& receiver = network[i];
    for (std::size_t z = 0; z < receiver.inflows.size(); ++z) {
      const LinkElement::Inflow& inflow = receiver.inflows[z];
      if (inflow.mode != kInflowIntern) continue;
      const int n = inflow.code;
      // Points into links, whose elements may move when it grows. The pointer stays valid because
      // an inflow adds at most one link, a second match throwing before push_back, and the next
      // inflow starts from null.
      const InflowLink* found = nullptr;
      // The search goes on after a match; stopping there would let a second abstraction with the
      // same code go unnoticed by this inflow.
      for (std::size_t j = 0; j < network.size(); ++j) {
        const LinkElement& giver = network[j];
        for (std::size_t a = 0; a < giver.abstractions.size(); ++a) {
          const LinkElement::Abstraction& al = giver.abstractions[a];
          if (!FeedsInternalInflow(al.mode) || al.code != n) continue;
          // Tested before the subbasins are compared, so a second match inside the receiver's own
          // subbasin is reported as 300, not 301.
          if (found) {
            const LinkElement::Abstraction& first =
                network[found->abstractionElement].abstractions[found->abstraction];
            *log << kHead << "in routing description " << static_cast<int>(j + 1) << " for TG "
                 << giver.tgCode << ":\nInflow " << n
                 << " is already connected to an internal abstraction.\n"
                 << "Each abstaction (AL-element) must be conencted to exactly one internal "
                    "inflow(ZL-element)\n"
                 << Where(first.place, al.place) << "[end-entry]";
            throw kSecondFeedCode;
          }
          // Compared by tgCode rather than by i and j, so that two descriptions of one subbasin
          // count as the same subbasin too.
          if (giver.tgCode == receiver.tgCode) {
            *log << kHead << "Abstraction AL " << n << " from routing description "
                 << static_cast<int>(j + 1) << " and inflow ZL " << n
                 << " are both defined for the same routing-subbasin TG " << receiver.tgCode
                 << ".\nthis is not allowed\n"
                 << Where(al.place, inflow.place) << "[end-entry]";
            throw kSameSubbasinCode;
          }
          // Giver first, then receiver, as InflowLink declares them; all four are of one type, so
          // a wrong order would still compile.
          links.push_back({j, a, i, z});
          linked[j][a] = true;
          found = &links.back();
        }
      }
      if (!found) {
        *log << kHead << "in routing description " << static_cast<int>(i + 1) << " for TG "
             << receiver.tgCode << ":\nInternal Inflow ZL " << n
             << " has no conenction to an internal abstraction.\nthis is not allowed\n"
             << Where(inflow.place) << "[end-entry]";
        throw kUnfedInflowCode;
      }
    }
  }

  // Waits until the inflows are all paired, since even the last inflow of the network can take an
  // abstraction. What is still unflagged has a code that no internal inflow carries.
  for (std::size_t k = 0; k < network.size(); ++k)
    for (std::size_t a = 0; a < network[k].abstractions.size(); ++a) {
      const LinkElement::Abstraction& al = network[k].abstractions[a];
      if (!FeedsInternalInflow(al.mode) || linked[k][a]) continue;
      *log << kHead << "in routing description " << static_cast<int>(k + 1) << " for TG "
           << network[k].tgCode << ":\nInternal abstraction AL " << al.code
           << " is not connected to any internal inflow.\n"
           << Where(al.place) << "[end-entry]";
      throw kUnlinkedAbstractionCode;
    }
  return links;
}

} // namespace torrix
