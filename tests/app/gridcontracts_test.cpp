// Every module's grid list in its header says what its grid contract holds: the same names
// (alternatives on one line), units and roles, no grid more and none less.
#include "core/gridcontract.h"
#include "meteo/gridcontracts.h"
#include "routing/gridcontracts.h"
#include "snow/gridcontracts.h"
#include "soil/gridcontracts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// One grid as a header's line or a table names it: its names, unit and role word.
using Listed = std::tuple<std::vector<std::string>, std::string, std::string>;

std::set<Listed> FromTable(const torrix::GridContract& contract) {
  std::set<Listed> listed;
  for (const torrix::GridSpec& spec : contract.grids) {
    std::vector<std::string> names{std::string(spec.name)};
    for (std::string_view other : {spec.alternative, spec.lastResort})
      if (!other.empty()) names.emplace_back(other);
    listed.insert({names, std::string(spec.unit), std::string(torrix::RoleWord(spec.role))});
  }
  return listed;
}

// The list under the line "// Grids (...<table>...": each line '//   "a" or "b" (unit, role)'.
// Empty when the header has no such list.
std::set<Listed> FromHeader(const torrix::GridContract& contract, std::string& problem) {
  std::ifstream in(std::string(TORRIX_SOURCE_ROOT) + "/" + std::string(contract.header));
  if (!in) {
    problem = "cannot open " + std::string(contract.header);
    return {};
  }
  std::set<Listed> listed;
  bool inList = false;
  for (std::string line; std::getline(in, line);) {
    if (!inList) {
      inList = line.rfind("// Grids (", 0) == 0 && line.find(contract.table) != std::string::npos;
      continue;
    }
    if (line.rfind("//   ", 0) != 0) break;
    if (line.rfind("//   \"", 0) != 0) continue; // goes on with the line before
    std::vector<std::string> names;
    std::size_t at = 5;
    while (at < line.size() && line[at] == '"') {
      const std::size_t close = line.find('"', at + 1);
      names.push_back(line.substr(at + 1, close - at - 1));
      at = close + 1;
      if (line.compare(at, 4, " or ") == 0) at += 4;
    }
    const std::size_t open = line.find(" (", at);
    const std::size_t comma = line.find(", ", open);
    const std::size_t end = line.find(')', comma);
    if (open != at || comma == std::string::npos || end == std::string::npos) {
      problem = "no \"(unit, role)\" after the names in: " + line;
      return {};
    }
    listed.insert(
        {names, line.substr(open + 2, comma - open - 2), line.substr(comma + 2, end - comma - 2)});
  }
  if (!inList) problem = "no \"// Grids (" + std::string(contract.table) + ")\" list";
  return listed;
}

TEST(GridContracts, EveryHeaderListsItsTable) {
  std::vector<torrix::GridContract> contracts;
  for (auto&& library : {torrix::MeteoGridContracts(), torrix::SnowGridContracts(),
                         torrix::SoilGridContracts(), torrix::RoutingGridContracts()})
    contracts.insert(contracts.end(), library.begin(), library.end());
  ASSERT_FALSE(contracts.empty());
  for (const torrix::GridContract& contract : contracts) {
    SCOPED_TRACE(std::string(contract.header) + " " + std::string(contract.table));
    std::string problem;
    const std::set<Listed> header = FromHeader(contract, problem);
    EXPECT_EQ(problem, "");
    const std::set<Listed> table = FromTable(contract);
    for (const Listed& grid : table)
      EXPECT_TRUE(header.count(grid))
          << "the header does not list \"" << std::get<0>(grid)[0] << "\" (" << std::get<1>(grid)
          << ", " << std::get<2>(grid) << ")";
    for (const Listed& grid : header)
      EXPECT_TRUE(table.count(grid))
          << "the header lists \"" << std::get<0>(grid)[0] << "\" (" << std::get<1>(grid) << ", "
          << std::get<2>(grid) << "), which the table does not hold";
  }
}

} // namespace
