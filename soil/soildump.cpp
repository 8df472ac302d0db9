// Dump files of the soil column step; see soil/soildump.h.
#include "soil/soildump.h"

#include "core/stringtools.h"

#include <algorithm>
#include <cstring>

namespace torrix {

namespace {

// The values a layer's temperature is compared with, and their extremes.
struct TemperatureReferences {
  double lowest = 0.0;
  double highest = 0.0;
};

// Collects the temperatures around layer k, old and new, and returns their extremes. It reads
// element k + 1 of both arrays, so k must lie in 1..n - 1.
TemperatureReferences ReferencesOf(const DumpSnapshot& before, const double* T, int k) {
  const std::vector<double>& Ts = before.T;
  const std::size_t at = static_cast<std::size_t>(k);
  double values[5] = {Ts[at], Ts[at + 1], T[k + 1], 0.0, 0.0};
  int count = 3;
  // Layer 1 has no soil layer above it, so one surface value stands in for the upper neighbour's
  // two: four values are compared there, five in deeper layers.
  if (k == 1) {
    values[count++] = before.airTemperature * before.nFactor;
  } else {
    values[count++] = Ts[at - 1];
    values[count++] = T[k - 1];
  }
  // Only the first count values are searched. For layer 1 the fifth slot still holds its initial
  // 0.0, which would otherwise widen the range to 0 degC.
  const auto [lowest, highest] = std::minmax_element(values, values + count);
  return {*lowest, *highest};
}

bool OutOfRange(double T) {
  return T < -kDumpTemperatureLimit || T > kDumpTemperatureLimit;
}

bool ContentOutOfRange(double theta, double thetaSat) {
  return theta < 0.0 || theta > thetaSat + kDumpContentMargin;
}

// Appends values as the machine holds them.
class ByteWriter {
public:
  explicit ByteWriter(std::size_t size) { bytes_.reserve(size); }
  void Int(int value) { Append(&value, sizeof value); }
  void Double(double value) { Append(&value, sizeof value); }
  // Elements first..last of values.
  void Doubles(const std::vector<double>& values, int first, int last) {
    for (int i = first; i <= last; ++i)
      Double(values[static_cast<std::size_t>(i)]);
  }
  // Moves the buffer out instead of copying it, so this has to be the last call on a writer.
  std::vector<char> Take() { return std::move(bytes_); }

private:
  void Append(const void* value, std::size_t size) {
    const char* p = static_cast<const char*>(value);
    bytes_.insert(bytes_.end(), p, p + size);
  }
  std::vector<char> bytes_;
};

} // namespace

DumpFlags CheckSubStep(const DumpSnapshot& before, double baseflow, const double* theta,
                       const double* T) {
  const int n = before.n;
  DumpFlags flags;
  flags.baseflow = baseflow < -kDumpBaseflowLimit || baseflow > kDumpBaseflowLimit;
  // The flag doubles as the loop's stop condition: layers count from 1, so a nonzero value means
  // the first offending layer is found.
  for (int k = 1; k <= n && flags.thetaLayer == 0; ++k)
    if (ContentOutOfRange(theta[k], before.thetaSat[static_cast<std::size_t>(k)]))
      flags.thetaLayer = k;
  if (before.heat && T) {
    // Layer n is left out because ReferencesOf needs a layer below; a column of one layer gets no
    // temperature check.
    for (int k = 1; k <= n - 1 && flags.heatLayer == 0; ++k) {
      const TemperatureReferences r = ReferencesOf(before, T, k);
      // With references between 2.0 and 3.5 degC, 3.5005 passes and 3.502 is flagged, though both
      // lie well inside the absolute limits.
      if (OutOfRange(T[k]) || T[k] > r.highest + kDumpTemperatureMargin ||
          T[k] < r.lowest - kDumpTemperatureMargin)
        flags.heatLayer = k;
    }
  }
  return flags;
}

void RepairSubStep(const DumpFlags& flags, const DumpSnapshot& before, double& baseflow,
                   double* theta, double* T) {
  const int n = before.n;
  if (flags.baseflow)
    baseflow = baseflow < -kDumpBaseflowLimit ? -kDumpBaseflowLimit : kDumpBaseflowLimit;
  if (flags.thetaLayer > 0) {
    // The flag names only the first offending layer, so all layers are tested again here. An
    // excess within the margin stays as it is.
    for (int k = 1; k <= n; ++k) {
      const double thetaSat = before.thetaSat[static_cast<std::size_t>(k)];
      if (theta[k] < 0.0)
        theta[k] = 0.0;
      else if (theta[k] > thetaSat + kDumpContentMargin)
        theta[k] = thetaSat;
    }
  }
  if (flags.heatLayer > 0 && T) {
    // The order from the top matters, because T is changed in place and serves as reference for
    // the next layer. If T[2] is 95 it becomes 70, and layer 3 is then compared with 70.
    for (int k = 1; k <= n - 1; ++k) {
      if (OutOfRange(T[k])) {
        T[k] = std::clamp(T[k], -kDumpTemperatureLimit, kDumpTemperatureLimit);
        continue;
      }
      const TemperatureReferences r = ReferencesOf(before, T, k);
      if (T[k] > r.highest + kDumpTemperatureMargin)
        T[k] = r.highest;
      else if (T[k] < r.lowest - kDumpTemperatureMargin)
        T[k] = r.lowest;
    }
  }
}

std::string DumpFileName(const DumpFlags& flags, int row, int col, int subStep,
                         const DumpDate& date) {
  std::string name;
  // Heat flagged in layer 3 together with the base flow, at row 4, column 7, sub-step 2 and hour 6
  // of 5 March 2001, gives heat(3)_dgw_dump_row_4_col_7_substep_2_2001030506.dmp.
  if (flags.heatLayer > 0) name += FormatText("heat(%d)_", flags.heatLayer);
  if (flags.thetaLayer > 0) name += FormatText("theta(%d)_", flags.thetaLayer);
  if (flags.baseflow) name += "dgw_";
  return name + FormatText("dump_row_%d_col_%d_substep_%d_%d%02d%02d%02d.dmp", row, col, subStep,
                           date.year, date.month, date.day, date.hour);
}

// Must be kept in step with DumpBytes. The 14 arrays per level become 21 with heat; the two
// land-use arrays give m + 1 and m values, and that odd 1 is part of the 6 or 9. For n = 2, m = 1
// without heat: 24 + 8 * (42 + 2 + 6) = 424 bytes.
std::size_t DumpByteCount(int n, int m, bool heat) {
  const std::size_t levels = static_cast<std::size_t>(n) + 1;
  const std::size_t landuse = static_cast<std::size_t>(m);
  if (heat) return 7 * sizeof(int) + sizeof(double) * (21 * levels + 2 * landuse + 9);
  return 6 * sizeof(int) + sizeof(double) * (14 * levels + 2 * landuse + 6);
}

std::vector<char> DumpBytes(const DumpSnapshot& s) {
  const int n = s.n;
  const int m = s.m;
  ByteWriter out(DumpByteCount(n, m, s.heat));
  out.Int(s.rootLayers);
  out.Double(s.meanSuction);
  out.Double(s.qIn);
  out.Double(s.baseflow);
  out.Doubles(s.realTranspiration, 0, m);
  // The order of this list is the file layout, as nothing in the file labels the items. Each
  // vector must hold at least n + 1 elements.
  for (const std::vector<double>* layer :
       {&s.src, &s.snk, &s.psi0, &s.theta0, &s.thetaIt, &s.h, &s.z, &s.q, &s.QI, &s.thetaSat, &s.dz,
        &s.contents, &s.thetaRes, &s.theta})
    out.Doubles(*layer, 0, n);
  if (s.heat) {
    for (const std::vector<double>* layer :
         {&s.liquid, &s.T, &s.lambda, &s.latent, &s.capacity, &s.flux, &s.heatStart})
      out.Doubles(*layer, 0, n);
    out.Double(s.heatStep);
  }
  out.Int(s.soilType);
  out.Doubles(s.landuse, 1, m);
  for (int value : {s.date.hour, s.date.day, s.date.month, s.date.year})
    out.Int(value);
  out.Double(s.waterSubSteps);
  out.Double(s.tau);
  if (s.heat) {
    out.Double(s.heatSubSteps);
    out.Int(s.heatRatio);
    out.Double(s.airTemperature);
  }
  return out.Take();
}

} // namespace torrix
