// Taking over a groundwater table that an external model delivers: one cell's column moves its
// table to the delivered level. Layers that come to lie below the table are filled to
// saturation, layers the table leaves drain to field capacity, and what this takes or gives is
// the cell's balance. A free function over one cell's arrays (column conventions in
// soil/soilflux.h); no file, stream or grid table.
//
// With L the old level, E the new one, g the old layer of the table, j the new one, theta_s
// and theta_fc (the content at 3.45 m suction) of each layer:
//   - rise within layer g (L <= E <= z[g-1]): the layer takes (E - L)(theta_s - theta) [m];
//   - rise across layers: layer g and the layers up to j + 1 are filled to saturation, layer j
//     takes (E - z[j])(theta_s - theta), at most up to saturation;
//   - fall within layer g: the layer gives (L - E)(theta_s - theta_fc);
//   - fall across layers: layer g gives (L - z[g])(theta_s - theta_fc), the layers down to
//     j - 1 give theta_s - theta_fc over their thickness, layer j gives
//     (z[j-1] - E)(theta_s - theta_fc).
// The balance is the change of the column's water, sum of (theta_new - theta_old) dz, so that
// the books close whatever the layers held: a layer g filled to saturation in a rise across
// layers counts with what it took, (theta_s - theta) dz[g], not with the height of the rise
// times its deficit, which would count the rise above the layer twice.
//
// The column holds water between its bottom z[n] and its surface z[0]:
//   - a level delivered below the bottom is taken over as z[n] (the result's level says so);
//   - an old level outside the column counts from the bottom or the surface, and an old layer
//     outside 1..n (the start state's 0: no table above the bottom layer) is the layer holding
//     the old level;
//   - a level delivered above the surface fills layer 1 to saturation, the water above the
//     surface is no water of the column; the level is taken over as delivered;
//   - no layer is filled above saturation.
#pragma once

#include "soil/soilflux.h"

namespace torrix {

// What the takeover did to one cell.
struct TableTakeover {
  double balance = 0.0; // water added to (+) or removed from (-) the column [mm]
  int layer = 1;        // layer holding the new table, 1..n
  double level = 0.0;   // the level taken over [m, geodetic]: the delivered one, or z[n]
};

// Moves the table of a column from oldLevel (in layer oldLayer) to newLevel [m, geodetic];
// theta[1..n] changes as described above. thetaFc[1..n] the contents at field capacity,
// z[0..n] the layer bottoms with z[0] the surface. Needs n >= 1 and layers of some thickness.
TableTakeover TakeOverTable(const SoilLayers& column, const double* thetaFc, const double* z,
                            int oldLayer, double oldLevel, double newLevel, double* theta);

} // namespace torrix
