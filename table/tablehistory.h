#pragma once

#include "model/tabledelta.h"
#include "table/tableplace.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <functional>

class QUndoStack;
class ScaleSpace;
class ScaleSpaceModel;

// The undo history of the interval table over a QUndoStack: every change the user makes to
// the scale space's pattern or the table's numbers becomes one step holding what it changed.
// The history keeps the table as the last step left it (the baseline); a change is whatever
// differs from it when the change ends, so nothing made between two steps is ever lost to
// undo, only folded into the next step.
//
// QUndoStack limits steps, not bytes: the history counts the bytes each step holds, and
// past the limit drops the oldest steps by building the stack again from the newer ones.
class TableHistory : public QObject
{
    Q_OBJECT

public:
    static constexpr std::size_t defaultByteLimit = std::size_t(200) << 20;

    using PlaceSource = std::function<TablePlace()>;
    using PlaceShow = std::function<void(const TablePlace &)>;

    // The stack, the scale space and the model are not owned and must outlive the history.
    TableHistory(QUndoStack *stack, ScaleSpace *scaleSpace, ScaleSpaceModel *model,
                 QObject *parent = nullptr);

    // Where the user is, and how to show a place again after the table was restored.
    void setPlaces(PlaceSource source, PlaceShow show);
    QUndoStack *stack() const { return undoStack; }

    // A user's change from its first edit to its last: everything inside it, nested steps
    // included, becomes one step with the text of the outermost. A Restart step is a load:
    // at its end the history starts again from the table shown, with nothing to undo.
    class Step
    {
    public:
        enum Kind
        {
            Record,
            Restart
        };
        Step(TableHistory &history, const QString &text, Kind kind = Record);
        ~Step();
        Step(const Step &) = delete;
        Step &operator=(const Step &) = delete;

    private:
        TableHistory &history;
        QString text;
    };

    // What changed since the last step, as one step now: for a change whose start the window
    // does not see, such as an editor's commit.
    void record(const QString &text);
    // The table shown is where the history starts: nothing to undo or redo, the stack clean.
    void restart();

    // The bytes the steps on the stack hold.
    std::size_t heldBytes() const;
    std::size_t byteLimit() const { return limit; }
    // Drops the oldest steps at once if they no longer fit.
    void setByteLimit(std::size_t bytes);

    // Brings the scale space and the table to one side of a step; for TableEditCommand.
    void show(const TableDelta &delta, TableDelta::Side side, const TablePlace &place);

private:
    void begin(Step::Kind kind);
    void end(const QString &text);
    TablePlace currentPlace() const;
    void dropOldest();

    QUndoStack *undoStack;
    ScaleSpace *scaleSpace;
    ScaleSpaceModel *model;
    PlaceSource placeSource;
    PlaceShow placeShow;
    TableDelta::Table baseline;
    // The weight choice the baseline was made under.
    int baselineWeightChoice = -1;
    TablePlace startPlace;
    int depth = 0;
    bool restarting = false;
    bool showing = false;
    std::size_t limit = defaultByteLimit;
};
