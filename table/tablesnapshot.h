#pragma once

#include "model/interval.h"
#include "model/scalespace.h"

#include <QString>

#include <vector>

class ScaleSpaceModel;

// What a tuning was made from, as the table showed it when the tuning started: the scale
// space, the range, the fixed notes, and the size and weight of every interval between the
// tuned notes. A tuning is out of date once the table no longer matches it: after an edit,
// a paste, a load, an inserted or deleted note, a new range, other fixed notes or other
// weights. Display settings (mode, precision, sizes or weights shown) change nothing here.
class TableSnapshot
{
public:
    TableSnapshot() = default;
    // `notes` ascending, as the tuning request lists them.
    TableSnapshot(const ScaleSpace &scaleSpace, const ScaleSpaceModel &model,
                  std::vector<int> notes);

    bool isEmpty() const { return notes.empty(); }
    bool matches(const ScaleSpace &scaleSpace, const ScaleSpaceModel &model) const;

private:
    QString name;
    SizePattern sizes;
    int range = 0;
    std::vector<int> fixedNotes;
    std::vector<int> notes;
    // Row r: the intervals from notes[r] to notes[r + 1 ...].
    IntervalsPattern intervals;
};
