/*
 * Replays one recorded table change in either direction through TableHistory::show, and counts its
 * bytes once for the history's limit.
 */
#include "table/tableeditcommand.h"

#include "table/tablehistory.h"

namespace {

// Only the list's buffer: the TablePlace itself lies inside Change.
std::size_t placeBytes(const TablePlace &place)
{
    return place.selectedNotes ? place.selectedNotes->capacity() * sizeof(int) : 0;
}

} // namespace

TableEditCommand::TableEditCommand(TableHistory *history, const QString &text,
                                   std::shared_ptr<const Change> change)
    : QUndoCommand(text), history(history), done(std::move(change))
{
    // sizeof(Change) already includes the TableDelta object, so its size is taken off once.
    heldBytes = sizeof(*this) + std::size_t(text.capacity()) * sizeof(QChar) + sizeof(Change) +
                done->delta.bytes() - sizeof(TableDelta) + placeBytes(done->before) +
                placeBytes(done->after);
}

void TableEditCommand::undo()
{
    history->show(done->delta, TableDelta::Before, done->before);
}

void TableEditCommand::redo()
{
    // The change itself was made by the user before the step was pushed.
    if (!pushed) {
        // QUndoStack::push calls redo() itself, also for the fresh commands dropOldest pushes.
        pushed = true;
        return;
    }
    history->show(done->delta, TableDelta::After, done->after);
}
