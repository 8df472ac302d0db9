// The section's formulas of the silting-up module (method 3), evaluated cell by cell with the
// formula evaluator of soil/siltingup/expressionparser.h. One object per row (or thread): it owns
// its variable list and evaluator; the expressions are the module's, shared and only read.
//
// Per cell: a fresh set of the variables A..R (see soil/siltingup/siltingup.h), the expressions
// before the first that assigns V give Z = C_v, Y = I_inf, X = I_0 and W = e (a variable never
// assigned reads 0); then Q takes the event's new kinetic energy and the rest give V.
//
// Errors: an expression the evaluator refuses writes "FATAL: \n-----------------error---------
// ---\nin instance <module>\nexpression <expression> could not be parsed correctly. Parser
// message: <result>" and the cell, then throws kExpressionCode.
#pragma once

#include "soil/siltingup/expressionparser.h"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

class diagstream;

namespace torrix {

class SiltingUpExpressions {
public:
  static constexpr int kExpressionCode = 403;

  // What a cell gives the formulas.
  struct CellValues {
    std::array<double, 11> parameters{}; // SU_PAR, [1..10] -> A..J
    double grainDiameter = 0.0;          // K, D_g [um]
    double sand = 0.0;                   // L [-]
    double clay = 0.0;                   // M [-]
    double silt = 0.0;                   // N [-]
    double tillageTime = 0.0;            // O, T [d]
    double intensity = 0.0;              // P, I [mm/h]
    double energy = 0.0;                 // Q, KE of the step before [J/m2]
    double dt = 0.0;                     // R [min]
  };
  // What the first part of the formulas gives.
  struct Law {
    double disposition = 0.0;     // Z, C_v
    double finalCapacity = 0.0;   // Y, I_inf [mm/h] (read back, not used)
    double initialCapacity = 0.0; // X, I_0 [mm/h] (read back, not used)
    double energyPerMm = 0.0;     // W, e [J/(m2 mm)]
  };

  // expressions must outlive the object; capacityExpression: the first that holds "V=".
  SiltingUpExpressions(const std::vector<std::string>& expressions, std::size_t capacityExpression,
                       const std::string& module, diagstream* log);

  // A fresh set of variables for the cell and the expressions before the capacity's.
  Law FirstPart(const CellValues& cell, int row, int col);
  // Q = the new kinetic energy [J/m2], the remaining expressions; V [mm per step].
  double Capacity(double energy, int row, int col);

private:
  void Evaluate(std::size_t first, std::size_t end, int row, int col);
  double Value(const char* variable) const;

  const std::vector<std::string>& expressions_;
  std::size_t capacityExpression_;
  const std::string& module_;
  diagstream* log_;
  exprvariablelist variables_;
  expressionparser parser_{&variables_};
};

} // namespace torrix
