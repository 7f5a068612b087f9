/*
 * Copies the scale space's name and sizes and the model's intervals at construction, then reads
 * them all again in matches(), stopping at the first difference.
 */
#include "table/tablesnapshot.h"

#include "model/tuningrequest.h"
#include "table/scalespacemodel.h"

// notes must stay declared before intervals: members initialise in declaration order, and
// intervals is built from notes after the move.
TableSnapshot::TableSnapshot(const ScaleSpace &scaleSpace, const ScaleSpaceModel &model,
                             std::vector<int> tunedNotes)
    : name(scaleSpace.getName()), sizes(scaleSpace.getSizePattern()), range(model.getRange()),
      fixedNotes(model.getFixedNotes()), notes(std::move(tunedNotes)),
      intervals(
          intervalsBetween(notes, [&model](int from, int to) { return model.interval(from, to); }))
{
}

bool TableSnapshot::matches(const ScaleSpace &scaleSpace, const ScaleSpaceModel &model) const
{
    if (model.getRange() != range || scaleSpace.getName() != name ||
        model.getFixedNotes() != fixedNotes || scaleSpace.getSizePattern() != sizes)
        return false;
    for (std::size_t r = 0; r < intervals.size(); ++r) {
        for (std::size_t k = 0; k < intervals[r].size(); ++k) {
            // Row r starts at the note after r: for notes 0, 3, 7, intervals[0][1] is 0 to 7.
            const Interval now = model.interval(notes[r], notes[r + k + 1]);
            const Interval &then = intervals[r][k];
            if (now.size != then.size || now.weight != then.weight)
                return false;
        }
    }
    return true;
}
