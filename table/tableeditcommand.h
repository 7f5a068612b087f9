#pragma once

#include "model/tabledelta.h"
#include "table/tableplace.h"

#include <QUndoCommand>

#include <cstddef>
#include <memory>

class TableHistory;

// One undo step of the interval table: what a change did (a TableDelta) and where the user
// was before and after it. Pushed once the change is done, so its first redo does nothing.
class TableEditCommand : public QUndoCommand
{
public:
    struct Change
    {
        TableDelta delta;
        TablePlace before;
        TablePlace after;
    };

    TableEditCommand(TableHistory *history, const QString &text,
                     std::shared_ptr<const Change> change);

    void undo() override;
    void redo() override;

    const std::shared_ptr<const Change> &change() const { return done; }
    // What the step holds, its text included.
    std::size_t bytes() const { return heldBytes; }

private:
    TableHistory *history;
    std::shared_ptr<const Change> done;
    std::size_t heldBytes = 0;
    bool pushed = false;
};
