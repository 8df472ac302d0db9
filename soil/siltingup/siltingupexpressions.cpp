// SiltingUpExpressions: the section's formulas evaluated for one cell, the capacity among them.
#include "soil/siltingup/siltingupexpressions.h"

#include "core/diagstream.h"

#include <algorithm>

namespace torrix {

// Evaluates the user's formulas for one cell in two passes over one variable list. FirstPart
// resets the list, sets A to R and runs the expressions before the capacity index. The caller
// works out the new kinetic energy from that result, and Capacity then replaces Q and runs the
// rest. The variables stay in the object between the two calls, so Capacity must follow the
// FirstPart of the same cell; it empties the list at its end. The constructor limits the index to
// the number of expressions, so an index past the end leaves the second pass empty.
SiltingUpExpressions::SiltingUpExpressions(const std::vector<std::string>& expressions,
                                           std::size_t capacityExpression,
                                           const std::string& module, diagstream* log)
    : expressions_(expressions),
      capacityExpression_(std::min(capacityExpression, expressions.size())), module_(module),
      log_(log) {}

SiltingUpExpressions::Law SiltingUpExpressions::FirstPart(const CellValues& cell, int row,
                                                          int col) {
  variables_.ClearVariables();
  const char* const parameterNames[10] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"};
  // A takes parameters[1] and J takes parameters[10]; element 0 of the array is not passed on.
  for (std::size_t i = 0; i < 10; ++i)
    variables_.SetVariable(parameterNames[i], cell.parameters[i + 1]);
  variables_.SetVariable("K", cell.grainDiameter);
  variables_.SetVariable("L", cell.sand);
  variables_.SetVariable("M", cell.clay);
  variables_.SetVariable("N", cell.silt);
  variables_.SetVariable("O", cell.tillageTime);
  variables_.SetVariable("P", cell.intensity);
  variables_.SetVariable("Q", cell.energy);
  variables_.SetVariable("R", cell.dt);
  Evaluate(0, capacityExpression_, row, col);
  Law law;
  law.disposition = Value("Z");
  law.finalCapacity = Value("Y");
  law.initialCapacity = Value("X");
  law.energyPerMm = Value("W");
  return law;
}

double SiltingUpExpressions::Capacity(double energy, int row, int col) {
  variables_.SetVariable("Q", energy);
  Evaluate(capacityExpression_, expressions_.size(), row, col);
  const double V = Value("V");
  variables_.ClearVariables();
  return V;
}

void SiltingUpExpressions::Evaluate(std::size_t first, std::size_t end, int row, int col) {
  for (std::size_t i = first; i < end; ++i) {
    const std::string result = parser_.Parse(expressions_[i]);
    // The evaluator reports a failure only through its returned text, so that text is searched.
    if (result.find("Error") == std::string::npos) continue;
#pragma omp critical
    *log_ << "FATAL: \n-----------------error------------\nin instance " << module_
          << "\nexpression " << expressions_[i] << " could not be parsed correctly. "
          << "Parser message: " << result << "\n(cell at row " << row << ", column " << col << ")"
          << "[end-entry]";
    throw kExpressionCode;
  }
}

double SiltingUpExpressions::Value(const char* variable) const {
  double value = 0.0;
  variables_.GetVariable(variable, &value);
  return value;
}

} // namespace torrix
