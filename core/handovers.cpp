// The hand-overs between the modules: the message of a hand-over that nobody gives.
#include "core/handovers.h"

#include "core/diagstream.h"

namespace torrix {

void HandOvers::Refuse(const std::string& name, const std::string& taker, const char* why) const {
  if (log)
    *log << "FATAL: " << taker << " takes \"" << name << "\" from another module, but " << why
         << " (programmer's error)"
         << "[end-entry]";
  throw kHandOverMissingCode;
}

} // namespace torrix
