// AL_class: one abstraction element of a routing element. Every routing step it takes water
// out of the routing subbasin's outlet: a share of the flow above a minimum, a time series
// from a file, or an amount given by rule tables (routing/reservoir/rules.h) over the river flow or
// over the volume of the routing element's reservoir. "intern" modes hand the water to the internal
// inflow (ZL ... = intern) that carries the element's code; the others let it leave the model and
// write it into an abstraction table.
//
// Description, behind "AL <code>" (the word after the next "=" is the mode, cut at ")"):
//   = intern  <Qmin> <fraction> <Qmax> <unit>                    mode 3
//   = extern  <table file> <Qmin> <fraction> <Qmax> <unit>       mode 4
//   = from_file input_file = <file> column = <c> output = <table file>   mode 5
//   = intern_with_rule                                           mode 6
//   = extern_with_rule <table file>                              mode 7
//   = intern_with_rule_from_reservoir                            mode 8
// Qmin and Qmax are m3/s when the unit word holds "m^3/s", "m3/s" or "m3s", else mm per step
// over the outlet's area A. Mode 5 reads its time series [m3/s] through core/recordtable.h
// (two-digit years are 19xx) from the record of the start date on, one record per dated
// step; column 0 is the first value after the date. Modes 6, 7 and 8 read their rules from
// "[abstraction_rule_abstraction_<code>]".
//
// Abstraction of a step [mm per step over A], with R = available - taken the water the
// elements of the step left: modes 3, 4 (available - Qmin) * fraction, at most R - Qmin and
// Qmax; mode 5 the record's value, at most R; modes 6, 7 the rules over the river flow, at
// most R. Never below 0: an abstraction takes water, it never adds any. Mode 8 is evaluated
// inside the reservoir's release (torrix::EvaluateReservoirRules), which leaves the mean of
// the step [m3/s] in values[0].
//
// Table (modes 4, 5, 7; DefaultOutputDirectory in front of a relative name): three header
// lines "YY MM DD HH m^3/s <tracers>", "abstraction_<code>", the first again; then one row per
// dated step, kept in the buffer of core/outputbuffer.h.
//
// Errors: 44 an unknown mode word, 37 a missing input file or a table that cannot be made,
// 38 an input file without the start date, 65 a table that cannot be reopened, 34 a missing
// rule section, 17 a description that ends before a value or holds one no river can have (a
// share outside 0 to 1, a negative Qmin or Qmax, an input column that is not a whole number of 0
// or more; a share or Qmax of 0 is a WARNING), 201 a negative value in the input file (-9999,
// missing, takes nothing: a WARNING at the first); each names the abstraction, its routing subbasin
// and the line of the description.
#pragma once

#include "routing/reservoir/rules.h"

#include <istream>
#include <memory>
#include <string>
#include <vector>

class diagstream;
class recordtable;
struct tracerdefinition;

class AL_class {
public:
  AL_class();
  virtual ~AL_class();
  AL_class(const AL_class&) = delete;
  AL_class& operator=(const AL_class&) = delete;

  // name with directory in front unless it begins with '/' or '~'.
  virtual std::string ExpandFileName(const std::string& directory, const std::string& name);
  // Appends the buffered rows to the table (force >= 1 and rows held; modes 4, 5, 7).
  virtual void FlushBuffers(int force);
  // Buffers one row: the abstraction [m3/s] and the tracers' values (modes 4, 5, 7).
  virtual void StoreOutputRow(long year, long month, long day, long hour, const double* values);
  // Reads the mode and its values from the description behind the element's code; the date
  // is the model's start date. place: where the element stands, for messages.
  virtual void ReadModus(int code, std::istream& description, const std::string& place, long year,
                         long month, long day, long hour);
  // Reads the rule section (modes 6, 7, 8; nothing in the others).
  virtual void ReadRules(FILE* controlFile, const std::string& controlFileName);
  // The links of the element; A = areaValue / areaDivisor [km2], dt [min].
  virtual void Init(diagstream* log, const std::vector<tracerdefinition>* tracers, int ntracer,
                    int ownCode, const std::string& inputDirectory,
                    const std::string& outputDirectory, double areaValue, double areaDivisor,
                    double dt);
  // The abstraction of the step [mm per step over A]; adds it to taken.
  virtual double ComputeAbstraction(const double* flowTable, double& taken, double& available,
                                    long year, long month, long day, long hour);
  // The receiving inflow of an internal element (modes 3, 6, 8): the subbasin index of its
  // routing subbasin, the slot of that element's first tributary (0: none) and its areas.
  virtual void SetInflowLink(int linkedZone, int channelSlot, double catchmentArea,
                             double areaFactor, double area);
  // Rules over the river flow q [m3/s] (modes 6, 7) [mm per step over A].
  virtual double RuleAbstraction(const double* flowTable, long year, long month, long day,
                                 long hour, double q);
  // Rules over a reservoir volume [m3] (mode 8) [m3/s]; subIntervalFlows [1..n][slot] gives
  // the receiving tributary's flow, null for none.
  virtual double EvaluateRules(double** subIntervalFlows, long year, long month, long day,
                               long hour, double volume);

  // The outlet's area A [km2].
  double Area() const { return areaValue / areaDivisor; }
  // Whether the abstracted water goes to an internal inflow.
  bool Internal() const { return mode == 3 || mode == 6 || mode == 8; }
  // Whether the element writes a table.
  bool WritesTable() const { return mode == 4 || mode == 5 || mode == 7; }

  diagstream* log = nullptr;
  const std::vector<tracerdefinition>* tracers = nullptr; // borrowed; names for the header
  int ntracer = 0;
  int code = 0;
  int ownCode = 0;                               // the routing subbasin
  int mode = 0;                                  // 3..8; 0 before the description is read
  double Qmin = 0.0, fraction = 0.0, Qmax = 0.0; // modes 3, 4; Qmin, Qmax [mm per step over A]
  double areaValue = 0.0, areaDivisor = 1.0;     // A = areaValue / areaDivisor [km2]
  double dt = 0.0;                               // routing step [min]
  std::vector<double> values;                    // [0]: mode 8 abstraction of the step [m3/s]
  long year = 0, month = 0, day = 0, hour = 0;   // of the last step
  std::unique_ptr<recordtable> input;            // mode 5
  int inputColumn = 0;
  std::string inputFile, outputFile;
  std::string inputDirectory, outputDirectory;
  std::string place; // of the description, for messages
  torrix::RuleTables rules;
  // Receiving link (modes 3, 6, 8): -1 until linked.
  int linkedZone = -1;
  int linkedSlot = 0;
  double linkedCatchmentArea = 0.0, linkedAreaFactor = 1.0, linkedArea = 0.0; // [km2]
  // Row buffer (modes 4, 5, 7): [row][4 date values, then ntracer + 1 values].
  std::vector<std::vector<double>> rows;
  std::size_t stored = 0;
  bool missingTold = false; // mode 5: the WARNING of a missing value written

private:
  [[noreturn]] void Fail(const std::string& what, int errorCode) const;
  void OpenInput(long year, long month, long day, long hour);
  void OpenTable();
};
