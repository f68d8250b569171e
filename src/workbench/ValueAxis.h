#pragma once

// The value axis a lane is drawn against, the same for the drive's quantities and the computed
// ones.
namespace ValueAxis {

// The round step (1, 2 or 5 times a power of ten) that puts about `ticks` labels on `span`.
double NiceStep(double span, int ticks);
// Widens a range so its traces clear the lane's edges: a flat one by 5 % of its value (1 at
// least), then 6 % of the span on each side. Returns the 6 % added at each edge.
double Pad(double& min, double& max);

} // namespace ValueAxis
