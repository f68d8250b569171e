#pragma once

#include "workbench/Expression.h"
#include "workbench/XyPoints.h"

#include <vector>

class Drive;

// The XY view's points when a computed quantity is among its choices: a point per record of
// x's table in [fromMs, toMs] where x, y and the colour all have a value (y and the colour
// valued at x's records, held from their own table's latest record while the link lasts).
namespace XyComputed {

// colour null colours by time.
std::vector<XyPoint> Build(const Drive& drive, const Expression& x, const Expression& y,
                           const Expression* colour, qint64 fromMs, qint64 toMs);

} // namespace XyComputed
