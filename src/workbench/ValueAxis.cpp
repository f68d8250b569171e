/*
 * Arithmetic for a lane's value axis: a round tick step, and a range padded away from the edges.
 */
#include "workbench/ValueAxis.h"

#include <algorithm>
#include <cmath>

namespace ValueAxis {

double NiceStep(double span, int ticks) {
    const double raw = span / std::max(1, ticks);
    // E.g. span 37 with 5 ticks: raw is 7.4 and magnitude is 1; 1, 2 and 5 fall short, so the step
    // is 10.
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * magnitude >= raw)
            return m * magnitude;
    return 10 * magnitude;
}

double Pad(double& min, double& max) {
    if (max - min < 1e-9) {
        const double flat = std::max(1.0, std::abs(max) * 0.05);
        min -= flat;
        max += flat;
    }
    const double edge = (max - min) * 0.06;
    min -= edge;
    max += edge;
    return edge;
}

} // namespace ValueAxis
