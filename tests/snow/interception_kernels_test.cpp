// The interception bucket: capacity, overflow exactly at capacity, evaporation against the
// potential transpiration or the potential interception evaporation, layers stacked from the
// top with layers missing in a cell, and the balance of every layer.
#include "snow/interception_kernels.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

namespace ic = torrix::interception;

ic::LayerState Layer(double capacity, double cover, double storage, double PT, double PIE) {
  ic::LayerState s;
  s.capacity = capacity;
  s.cover = cover;
  s.storage = storage;
  s.potentialTranspiration = PT;
  s.potentialInterception = PIE;
  return s;
}

TEST(InterceptionKernels, CapacityIsPerUnitLeafArea) {
  EXPECT_DOUBLE_EQ(ic::LayerCapacity(0.2, 0.5, 3.0), 0.6);  // the land use's own value
  EXPECT_DOUBLE_EQ(ic::LayerCapacity(-1.0, 0.5, 3.0), 1.5); // the section's thickness
  EXPECT_DOUBLE_EQ(ic::LayerCapacity(0.0, 0.5, 3.0), 0.0);
  EXPECT_DOUBLE_EQ(ic::LayerCapacity(-1.0, 0.5, 0.0), 0.0);
}

TEST(InterceptionKernels, OneLayerAgainstHandValues) {
  struct Case {
    const char* what;
    int method;
    double W, capacity, cover, storage, PT, PIE;
    double throughfall, storageAfter, evaporation, PTAfter;
  };
  const Case cases[] = {
      // Filled exactly to capacity: no overflow (the test is strict).
      {"exactly full", 0, 1.0, 1.0, 1.0, 0.0, 0, 0, 0.0, 1.0, 0.0, 0},
      {"overflow above capacity", 0, 1.5, 1.0, 1.0, 0.0, 0, 0, 0.5, 1.0, 0.0, 0},
      // 20 % of 2 mm falls through; 1.6 mm into a bucket of 0.4 + 1.6 = 2.0 > 1.5.
      {"cover 0.8 with overflow", 0, 2.0, 1.5, 0.8, 0.4, 0, 0, 0.4 + 0.5, 1.5, 0.0, 0},
      {"cover 0: all throughfall", 1, 3.0, 2.0, 0.0, 0.5, 0.2, 0, 3.0, 0.3, 0.2, 0.0},
      {"LAI 0: capacity 0", 0, 3.0, 0.0, 1.0, 0.0, 0, 0, 3.0, 0.0, 0.0, 0},
      // Method 1: E = min(S, PT) and PT lowered by exactly E.
      {"method 1, PT below storage", 1, 1.0, 2.0, 1.0, 0.0, 0.3, 9.0, 0.0, 0.7, 0.3, 0.0},
      {"method 11, storage below PT", 11, 0.2, 2.0, 1.0, 0.0, 0.5, 0.0, 0.0, 0.0, 0.2, 0.3},
      // Method 2: E = min(S, PIE), PT lowered by min(PT, E), never below 0.
      {"method 2, PT smaller than E", 2, 1.0, 2.0, 1.0, 0.0, 0.2, 0.6, 0.0, 0.4, 0.6, 0.0},
      {"method 12, PT larger than E", 12, 1.0, 2.0, 1.0, 0.0, 0.9, 0.6, 0.0, 0.4, 0.6, 0.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ic::LayerState s = Layer(c.capacity, c.cover, c.storage, c.PT, c.PIE);
    const double before = s.storage;
    const double T = ic::InterceptLayer(c.W, ic::EvaporationOfMethod(c.method), s);
    EXPECT_NEAR(T, c.throughfall, 1e-15);
    EXPECT_NEAR(s.storage, c.storageAfter, 1e-15);
    EXPECT_NEAR(s.evaporation, c.evaporation, 1e-15);
    EXPECT_NEAR(s.potentialTranspiration, c.PTAfter, 1e-15);
    EXPECT_GE(s.potentialTranspiration, 0.0);
    // The layer's balance: input = throughfall + change of storage + evaporation.
    EXPECT_NEAR(c.W, T + (s.storage - before) + s.evaporation, 1e-15);
  }
}

TEST(InterceptionKernels, LayersStackAndAMissingLayerPassesItsInputOn) {
  // Three layers; the cell has no land use in the middle one.
  std::vector<ic::LayerState> layers = {Layer(0.5, 0.5, 0.0, 0.1, 0), Layer(9, 1, 0, 0, 0),
                                        Layer(1.0, 1.0, 0.2, 0.05, 0)};
  layers[1].present = false;
  layers[1].storage = 3.0; // whatever a missing layer held is not the cell's
  const double P = 4.0;
  const ic::CellTotals t =
      ic::InterceptCell(P, ic::Evaporation::AgainstTranspiration, layers.data(), 3);
  // Layer 1: 2 mm through, 2 mm into a 0.5 mm bucket: 3.5 mm through, 0.4 kept after 0.1 E.
  EXPECT_NEAR(layers[0].throughfall, 3.5, 1e-15);
  EXPECT_NEAR(layers[0].storage, 0.4, 1e-15);
  // Layer 2 is missing: its input goes on whole.
  EXPECT_NEAR(layers[1].throughfall, 3.5, 1e-15);
  EXPECT_EQ(layers[1].storage, 0.0);
  // Layer 3: bucket 0.2 + 3.5 over 1.0: 2.7 through, 0.95 kept after 0.05 E.
  EXPECT_NEAR(layers[2].throughfall, 2.7, 1e-15);
  EXPECT_NEAR(layers[2].storage, 0.95, 1e-15);
  EXPECT_NEAR(t.throughfall, 2.7, 1e-15);
  EXPECT_NEAR(t.evaporation, 0.15, 1e-15);
  EXPECT_NEAR(t.transpirationTaken, 0.15, 1e-15);
  // The cell: P = throughfall + change of the storages + evaporation (storage before: 0.2).
  EXPECT_NEAR(P, t.throughfall + (t.storage - 0.2) + t.evaporation, 1e-14);

  // A cell whose only layer has no land use passes everything on.
  ic::LayerState none;
  none.present = false;
  EXPECT_EQ(ic::InterceptCell(2.5, ic::Evaporation::AgainstInterception, &none, 1).throughfall,
            2.5);
}

} // namespace
