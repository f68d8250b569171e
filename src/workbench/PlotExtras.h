#pragma once

#include "workbench/ComputedLane.h"
#include "workbench/ComputedQuantities.h"
#include "workbench/ConditionFilter.h"

#include <QString>
#include <optional>
#include <vector>

class Drive;
class QTextStream;
struct PlotPicture;

// What `--plot` draws beyond the drive's quantities: computed ones given in --channels as
// name=expression, each on a lane of its own under the others, and the stretches a --where
// condition lets through, shaded.
class PlotExtras {
public:
    // Takes the name=expression items out of `channels` (apart by ',' outside parentheses),
    // leaving the lanes' text, and reads them and `where`; false with the reason on `err`.
    bool Take(QString& channels, const QString& where, QTextStream& err);
    int Lanes() const { return int(computed_.Items().size()); }
    // Values them over the drive and hangs them on the picture (they live in this object).
    void Decorate(const Drive& drive, PlotPicture& picture);

private:
    ComputedQuantities computed_;
    std::optional<Expression> where_;
    ConditionFilter filter_;
    std::vector<ExpressionSeries> series_;
    std::vector<ComputedTrace> traces_;
};
