// teilmodellklasse: the base of every module that the time loop runs.
//
// A module is one class deriving from teilmodellklasse; its constructor passes its context
// (core/modulecontext.h: stream, statistics registry, section name, preprocessed control file,
// shared run settings) to the base, then reads its own entries and closes the control file:
//
//   snowmodule::snowmodule(int* status, const torrix::ModuleContext& context)
//       : teilmodellklasse(context, true) {
//     if (flowControl == 0) return;        // the base closed the file
//     ReadParameter(controlFile, "%lf", &factor, "melt factor for ", line); ...
//     CloseControlFile();
//   }
//
// The base opens the file through torrix::ControlSection (core/sectionreader.h) and keeps it
// for the derived constructor. A section read later, or by a part of the module, is read
// through a ControlSection of its own, with the SectionReader it hands out.
//
// The base constructor throws its codes; whoever creates a module catches them into the
// module's status (a derived constructor cannot catch what its base constructor throws).
//
// Control-file section "[<section name>]" (required unless the module says otherwise):
//   flow control parameter for   int, 0 switches the module off (its operations do nothing)
//   time interval for            double, the module's time step [min]; not shorter than
//                                min_to_int_end of [output_interval] (code 63)
// Grids looked up: entry 1 of the grid table (the zone grid), "RelCellArea" when present,
// "zonegrid_soilmodel" (RankZones). Grids registered per tracer: "concstor_tracer_<t>_<module>"
// (concentration in the module's storage) and "concflux_tracer_<t>_<module>" (in its outflow).
// Per tracer a concentration statistics table (core/zonalstatistic.h) with the tracer's
// statistics code, file "<path><tracer:3><module:5>.<statext:3>" and precision 99.
//
// Sun geometry: a torrix::SunGeometry value (core/sungeometry.h) that the module holds; the
// sun operations below forward to it with the current date's year.
//
// Errors: "FATAL: ..." on the module's diagnostics stream, then the int code is thrown: 28 the
// control file cannot be opened, 11 not closed, 17 section or entry missing, 63 time step
// shorter than min_to_int_end, 12 no free grid-table entry, 33 "zonegrid_soilmodel" absent,
// 3, 4, 7 zone ranking. InitTracerGrids reports through its status instead (the grid
// reader's codes when a tracer storage grid is read from its file).
#pragma once

#include "core/constants.h"
#include "core/lakesettings.h"
#include "core/modelobject.h"
#include "core/moduleinputs.h"
#include "core/sungeometry.h"
#include "core/tracerbucket.h"
#include "core/zonetable.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

class diagstream;
class zonalstatistic;
struct statisticsregistry;
struct tracerdefinition;

namespace torrix {
struct ModuleContext;
}

// What a module keeps per tracer.
struct moduletracer {
  std::vector<zonerecord> zoneSums;     // per-zone sums [0..zoneCount]
  zonalstatistic* statistics = nullptr; // concentration statistics table; owned
  std::string statisticsFileName;       // of that table
  std::string gridFileName;             // of the two grids below
  int storageGridIndex = 0;             // grid-table entry of storageGrid (0: none)
  int fluxGridIndex = 0;                // grid-table entry of fluxGrid (0: none)
  double** storageGrid = nullptr;       // concentration in the module's storage
  double** fluxGrid = nullptr;          // concentration in the module's outflow
  double** inputGrid = nullptr;         // concentration of the module's water input; not owned
  double decayFactor = 1.0;             // share left after one step of this module
};

class teilmodellklasse : public modelobject {
public:
  // Reads the section "[<context.section>]" of the context's control file (see above). A null
  // zone index table in the settings leaves the module off without reading anything. Without
  // sectionRequired an absent section is reported and leaves the module off. With flow control
  // not 0 the control file stays open on the line after the time interval, for the derived
  // constructor; otherwise it is closed. On failure the file is closed and the code thrown.
  teilmodellklasse(const torrix::ModuleContext& context, bool sectionRequired);
  // Frees nothing of the model (grids go through DeleteModule and ClearTracers); closes a
  // control file that a failed derived constructor left open.
  ~teilmodellklasse() override;

  virtual int GetFlowControl();
  virtual int GetTimeInterval(); // the time step, truncated toward zero [min]
  virtual int GetSubStepCount();
  virtual void SetSubStepCount(int n);
  // Called with the indices and values of a cell: when a floating-point error is pending
  // (fpeFlag 1), writes them once as an INFO message naming the module (flag 2); in every
  // other state clears the flag, re-arming it. Safe inside parallel loops.
  virtual void ReportFPE(int i1, int i2, int i3, int i4, double a1, double a2, double a3, double a4,
                         double a5);

  // Sun geometry of the current date's year at the module's position (sunGeometry).
  virtual double SolarDeclination(long day, int month); // [deg]
  virtual double EquationOfTime(long day, int month);   // true minus mean solar time [h]
  // hour: local clock time [h]; see torrix::SunGeometry.
  virtual double SunElevation(long day, int month, double latitude, double longitude, double hour);
  virtual void SunPosition(long day, int month, double* azimuth, double* elevation, double latitude,
                           double longitude, double hour);
  // Cosine of the angle between the directions (azimuth a, zenith angle b) and (azimuth c,
  // zenith angle d) [rad]: for the sun and a slope normal, the cosine of incidence.
  virtual double CosIncidenceAngle(double a, double b, double c, double d);
  virtual void SunriseSunset(long day, int month, double* sunrise, double* sunset, double latitude,
                             double longitude);
  // The daylight of the current step (ending at hour + min_to_int_end) into daylight.
  virtual void ComputeDaylightFraction();

  // Makes the module's grids and sums of n tracers (definitions[1..n]); *status 0, the code
  // of a failure, or 103 for any other exception. Registers the storage and flux grid of
  // each tracer in the first free grid-table entries (collective when a tracer's grid code has
  // the ones digit 8).
  virtual void InitTracerGrids(int* status, int n, tracerdefinition* definitions,
                               statisticsregistry* registry, int capacity);
  virtual double Product(double a, double b);
  // (wa a + wb b) / (wa + wb); 0 when the weights sum to 0.
  virtual double WeightedMean(double a, double b, double wa, double wb);
  // b a / (b - c); 0 when b equals c.
  virtual double RatioTerm(double a, double b, double c);
  // Releases the tracer grids and their grid-table entries; a second call does nothing.
  virtual void ClearTracers();
  // The row r of every tracer's storage, flux and input grid (input null when none is bound)
  // with the tracer's rule for the module's own step (core/tracerbucket.h), tracers 1..T as
  // elements 0..T-1: what the cell loops of the modules that keep a tracer bucket work on.
  struct TracerRow {
    torrix::tracer::TracerRule rule;
    double* store;
    double* flux;
    double* input;
  };
  std::vector<TracerRow> TracerRows(int r) const;
  // Adds every own cell of the zone grid to the switched-on tracer tables: value(t, r, c) gives
  // tracer t's value in the cell and the weight it takes in the zone's mean; skip(r, c), when
  // given, is true for a cell the module does not compute. One lane per table adds its cells in
  // row order, so that the sums are the same with any thread count.
  struct TracerTableValue {
    double value;
    double weight;
  };
  void AddTracerTableValues(const std::function<TracerTableValue(int, int, int)>& value,
                            const std::function<bool(int, int)>& skip = {}) const;
  // Stores the date as the current date and writes the progress line when the hour (plus
  // min_to_int_end) falls on the output interval. Nothing when the module is off.
  virtual void RunTimeStep(long hour, long day, long month, long year);

  // After a cell loop of the module (core/cellloop.h) whose cells raised a floating-point error:
  // reports its earliest cell (row, column; column 0 when the loop hands out whole rows) once,
  // as ReportFPE with layer, tracer and values 0.
  void ReportLoopFPE(int row, int column);
  // Closes the control file ("FATAL: error closing <file>", code 11).
  void CloseControlFile();
  // The grids the module takes from other modules (core/moduleinputs.h), which the application
  // resolves once every module exists.
  torrix::ModuleInputs inputs;

  // Ranks the zones of "zonegrid_soilmodel": *zoneGridOut its matrix; zonesOut records
  // 0..count (0 the whole basin, then the zones in ascending code order); zoneIndexOut code
  // -> position for codes 0..largest (0 absent); *zoneCountOut, *maxCodeOut. Collective:
  // process 0 ranks the whole grid (it must hold that grid, and RelCellArea when present,
  // whole) and every process receives the result, or throws the same code.
  void RankZones(double*** zoneGridOut, std::vector<zonerecord>& zonesOut,
                 std::vector<int>& zoneIndexOut, int* zoneCountOut, int* maxCodeOut);

  // Whether this process computes the cell: a cell of the zone grid that it owns ("MPIRegions";
  // every cell of the zone grid without an owner grid).
  bool IsOwnCell(int row, int col) const;

  static constexpr int kMaxZoneCode = 32767;
  static constexpr int kMaxRankedZones = 16000; // zones the ranking holds
  static constexpr int kMaxModuleZones = 10000; // zones a module accepts

  // Fields, shared with the modules.
  int tracerCount = 0;                           // tracers of InitTracerGrids
  tracerdefinition* tracerDefinitions = nullptr; // [1..tracerCount]; not owned
  std::vector<moduletracer> moduleTracers;       // [1..tracerCount]
  int flowControl = 0;                           // 0: module off
  int storageReadControl = 0;                    // 1: tracer storage grids are read from files
  int method = 0;                                // module method, set by the derived module
  std::atomic<int> fpeFlag{0};                   // 0 none, 1 error pending, 2 reported
  double timeInterval = 0.0;                     // module time step [min]
  double stepsPerDay = 0.0;                      // 1440 / timeInterval
  int subStepCount = 0;                          // sub-steps per time step
  torrix::SunGeometry sunGeometry;               // the basin's position and the clock's meridian
  torrix::Daylight daylight;                     // of the current step, by ComputeDaylightFraction
  double** zoneGrid = nullptr;                   // grid-table entry 1
  double timeShift = 0.0;                        // data time to local time [h]
  // "line <n> of <control file>" of the time step, for messages.
  std::string timeIntervalPlace;
  // "[lake_model]" as the application read it, for the modules with lakes.
  torrix::LakeSettings lakeSettings;

private:
  void MakeTracer(int t, const tracerdefinition& definition, statisticsregistry* registry,
                  int capacity);
  // The ranking of RankZones on process 0; returns the zone count.
  int RankZoneGrid(double** grid, const std::string& fileName, std::vector<zonerecord>& zones,
                   std::vector<int>& codeTable, int& maxCode);
};
