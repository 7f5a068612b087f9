#include "table/tablehistory.h"

#include "model/scalespace.h"
#include "table/scalespacemodel.h"
#include "table/tableeditcommand.h"

#include <QScopedValueRollback>
#include <QUndoStack>

#include <memory>
#include <vector>

TableHistory::TableHistory(QUndoStack *stack, ScaleSpace *scaleSpace, ScaleSpaceModel *model,
                           QObject *parent)
    : QObject(parent), undoStack(stack), scaleSpace(scaleSpace), model(model)
{
    restart();
}

void TableHistory::setPlaces(PlaceSource source, PlaceShow show)
{
    placeSource = std::move(source);
    placeShow = std::move(show);
    baselineWeightChoice = currentPlace().weightChoice;
}

TableHistory::Step::Step(TableHistory &history, const QString &text, Kind kind)
    : history(history), text(text)
{
    history.begin(kind);
}

TableHistory::Step::~Step()
{
    history.end(text);
}

void TableHistory::begin(Step::Kind kind)
{
    if (depth++ == 0)
        startPlace = currentPlace();
    if (kind == Step::Restart)
        restarting = true;
}

void TableHistory::end(const QString &text)
{
    if (--depth > 0)
        return;
    if (std::exchange(restarting, false)) {
        restart();
        return;
    }
    // Undo and redo restore the table themselves; what they set off is no change of its own.
    if (showing)
        return;

    SizePattern pattern = scaleSpace->getSizePattern();
    const IntervalTable::State &now = model->intervalTable().state();
    TableDelta delta(baseline.pattern, baseline.state, pattern, now);
    TablePlace after = currentPlace();
    TablePlace before = startPlace;
    before.weightChoice = baselineWeightChoice;
    const bool changed = !delta.isEmpty() || before.weightChoice != after.weightChoice;
    baseline.pattern = std::move(pattern);
    // Into the memory the baseline already has: at range 1024 the cells take 32 MB.
    baseline.state = now;
    baselineWeightChoice = after.weightChoice;
    if (!changed)
        return;
    if (before.selectedNotes == after.selectedNotes) {
        before.selectedNotes.reset();
        after.selectedNotes.reset();
    }
    auto change = std::make_shared<TableEditCommand::Change>(
        TableEditCommand::Change{std::move(delta), std::move(before), std::move(after)});
    undoStack->push(new TableEditCommand(this, text, std::move(change)));
    dropOldest();
}

void TableHistory::record(const QString &text)
{
    if (depth > 0 || showing)
        return;
    begin(Step::Record);
    // The change is over: where the user is now is where it happened.
    const TablePlace now = currentPlace();
    startPlace.row = now.row;
    startPlace.column = now.column;
    end(text);
}

void TableHistory::restart()
{
    undoStack->clear();
    undoStack->setClean();
    baseline.pattern = scaleSpace->getSizePattern();
    baseline.state = model->intervalTable().state();
    baselineWeightChoice = currentPlace().weightChoice;
}

TablePlace TableHistory::currentPlace() const
{
    return placeSource ? placeSource() : TablePlace();
}

std::size_t TableHistory::heldBytes() const
{
    std::size_t total = 0;
    for (int i = 0; i < undoStack->count(); ++i) {
        if (const auto *step = dynamic_cast<const TableEditCommand *>(undoStack->command(i)))
            total += step->bytes();
    }
    return total;
}

void TableHistory::setByteLimit(std::size_t bytes)
{
    limit = bytes;
    dropOldest();
}

void TableHistory::dropOldest()
{
    // Only right after a push: the newest step is the current one, there is nothing to redo.
    const int count = undoStack->count();
    if (undoStack->index() != count)
        return;
    std::size_t total = heldBytes();
    int dropped = 0;
    // The newest step stays, whatever it holds.
    while (total > limit && dropped < count - 1) {
        if (const auto *step = dynamic_cast<const TableEditCommand *>(undoStack->command(dropped)))
            total -= step->bytes();
        ++dropped;
    }
    if (dropped == 0)
        return;

    std::vector<std::pair<QString, std::shared_ptr<const TableEditCommand::Change>>> kept;
    for (int i = dropped; i < count; ++i) {
        const auto *step = static_cast<const TableEditCommand *>(undoStack->command(i));
        kept.emplace_back(step->text(), step->change());
    }
    // Where the stack was clean, counted in the kept steps; before them it is gone for good.
    const int clean = undoStack->cleanIndex() < 0 ? -1 : undoStack->cleanIndex() - dropped;
    undoStack->clear();
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (clean == int(i))
            undoStack->setClean();
        undoStack->push(new TableEditCommand(this, kept[i].first, std::move(kept[i].second)));
    }
    if (clean == int(kept.size()))
        undoStack->setClean();
    else if (clean < 0)
        undoStack->resetClean();
}

void TableHistory::show(const TableDelta &delta, TableDelta::Side side, const TablePlace &place)
{
    const QScopedValueRollback<bool> guard(showing, true);
    // The step is undone from the table it left, which is the baseline.
    if (delta.changesPattern())
        scaleSpace->setSizePattern(delta.pattern(side, baseline.pattern));
    const std::optional<TableDelta::Cells> cells = delta.touchedCells();
    // The same settings and weight function on both sides: only the cells the step touched
    // need computing again.
    if (cells && baselineWeightChoice == place.weightChoice)
        model->restoreCells(delta.state(side, std::move(baseline.state)), cells->basePairs,
                            cells->weightCells);
    else
        model->restoreTable(delta.state(side, std::move(baseline.state)));
    baseline.pattern = scaleSpace->getSizePattern();
    baseline.state = model->intervalTable().state();
    baselineWeightChoice = place.weightChoice;
    if (placeShow)
        placeShow(place);
}
