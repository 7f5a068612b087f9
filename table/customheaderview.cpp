/*
 * A table header that turns clicks and context menu choices on a section into signals about that
 * note, and paints marks over the selected and fixed ones. It changes no note itself: the marks
 * come only from setNoteMarks, so a click shows once its receiver hands the new lists back. Both
 * lists are kept sorted, because painting looks up each section in them by binary search.
 */
#include "table/customheaderview.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// The vector has to be sorted ascending, or the binary search can miss a note that is there.
bool holds(const std::vector<int> &sorted, int note)
{
    return std::binary_search(sorted.begin(), sorted.end(), note);
}

std::vector<int> sortedNotes(std::vector<int> notes)
{
    std::sort(notes.begin(), notes.end());
    return notes;
}

} // namespace

// The actions are made by addEntry, which uses contextMenu, so the class has to declare
// contextMenu before them: members are initialised in declaration order.
CustomHeaderView::CustomHeaderView(Qt::Orientation orientation, QWidget *parent)
    : QHeaderView(orientation, parent), contextMenu(new QMenu(this)),
      addAfterAction(addEntry(tr("Insert after"), QStringLiteral("addAfter"))),
      addBeforeAction(addEntry(tr("Insert before"), QStringLiteral("addBefore"))),
      deleteNoteAction(addEntry(tr("Delete"), QStringLiteral("delNote"))),
      selectNoteAction(addEntry(tr("Select/Deselect"), QStringLiteral("selet"))),
      selectAllAction(addEntry(tr("Select all"), QStringLiteral("selectAll"))),
      deselectAllAction(addEntry(tr("Deselect all"), QStringLiteral("deselectAll"))),
      fixNoteAction(addEntry(tr("Fix/Unfix"), QStringLiteral("fix"))),
      fixAllAction(addEntry(tr("Fix all"), QStringLiteral("fixAll"))),
      unfixAllAction(addEntry(tr("Unfix all"), QStringLiteral("unfixAll")))
{
    setToolTip(tr("<p>Click: select a note; Ctrl+Click: in every repetition. Shift+Click: fix "
                  "a note. Right-click: more.</p><p><b>Highlighted</b>: a selected note. "
                  "<b>Pin</b>: a fixed note, which keeps its pitch when a tuning is made.</p>"));
}

CustomHeaderView::~CustomHeaderView() = default;

// Finds the entry by its object name, which stays the same when the visible text is translated. An
// unknown name changes nothing.
void CustomHeaderView::enableAction(const QString &actionName, const bool &shouldBeEnabled)
{
    const QList<QAction *> actions = contextMenu->actions();
    for (QAction *action : actions) {
        if (action->objectName() == actionName) {
            action->setEnabled(shouldBeEnabled);
            return;
        }
    }
}

void CustomHeaderView::mousePressEvent(QMouseEvent *event)
{
    // Negative where the position lies past the last section; such a click emits nothing.
    const int section = logicalIndexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && section >= 0)
        emit leftClicked(section);
    // Note 0 is the reference of every tuning and can not be fixed.
    if (event->button() == Qt::RightButton)
        enableAction(QStringLiteral("fix"), section != 0);
    // The base class still needs the press for its own work, such as resizing sections by
    // dragging.
    QHeaderView::mousePressEvent(event);
}

void CustomHeaderView::contextMenuEvent(QContextMenuEvent *event)
{
    const int section = logicalIndexAt(event->pos());
    if (section < 0)
        return;
    // exec blocks until the menu closes and returns null when it is dismissed, which emitChoice
    // ignores. The section was looked up beforehand, so the choice applies to the note the menu
    // was opened on.
    emitChoice(contextMenu->exec(event->globalPos()), section);
    event->accept();
}

QAction *CustomHeaderView::addEntry(const QString &text, const QString &objectName)
{
    QAction *action = contextMenu->addAction(text);
    action->setObjectName(objectName);
    return action;
}

void CustomHeaderView::emitChoice(const QAction *chosen, int section)
{
    if (!chosen)
        return;
    // Both insertions send a position and whether it was asked for as "before": on section 4,
    // inserting after sends (5, false) and inserting before sends (4, true).
    if (chosen == addAfterAction)
        emit addNote(section + 1, false);
    else if (chosen == addBeforeAction)
        emit addNote(section, true);
    else if (chosen == deleteNoteAction)
        emit deleteNote(section);
    else if (chosen == selectNoteAction)
        emit selectNote(section);
    else if (chosen == selectAllAction)
        emit fillSelection();
    else if (chosen == deselectAllAction)
        emit clearSelection();
    else if (chosen == fixNoteAction)
        emit fixNote(section);
    else if (chosen == fixAllAction)
        emit fillFixed();
    else if (chosen == unfixAllAction)
        emit clearFixed();
}

void CustomHeaderView::setNoteMarks(const std::vector<int> &selectedNotes,
                                    const std::vector<int> &fixedNotes)
{
    // Sorting first makes the comparison independent of the caller's order: {7, 2} after {2, 7}
    // causes no repaint.
    std::vector<int> selected = sortedNotes(selectedNotes);
    std::vector<int> fixed = sortedNotes(fixedNotes);
    if (selected == selectedMarks && fixed == fixedMarks)
        return;
    selectedMarks = std::move(selected);
    fixedMarks = std::move(fixed);
    // A header view paints on its viewport, so that is the widget to update; the repaint follows
    // from the event loop.
    viewport()->update();
}

void CustomHeaderView::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    // The base leaves the painter clipped to nothing.
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    const bool selected = holds(selectedMarks, logicalIndex);
    const bool fixed = holds(fixedMarks, logicalIndex);
    if (!selected && !fixed)
        return;
    // Pen, brush and render hint change below; restoring them keeps one section's marks from
    // affecting the next one painted.
    painter->save();
    const QColor highlight = palette().color(QPalette::Highlight);
    if (selected) {
        QColor wash = highlight;
        // Partly transparent (110 of 255), so the label the base class has already drawn stays
        // readable.
        wash.setAlpha(110);
        painter->fillRect(rect, wash);
        // A bar along the table's edge, readable where the wash is faint.
        const QRect bar = orientation() == Qt::Horizontal
                              ? QRect(rect.left(), rect.bottom() - 2, rect.width(), 3)
                              : QRect(rect.right() - 2, rect.top(), 3, rect.height());
        // QRect::bottom() is top + height - 1, so the bar ends exactly on the section's edge: rows
        // 17 to 19 of a section 20 high.
        painter->fillRect(bar, highlight);
    }
    if (fixed) {
        // A pin in the section's top left corner: a round head on a short needle.
        const int size = std::max(6, std::min({rect.height(), rect.width(), 14}) - 2);
        // A section 24 high and 80 wide gives size 12: the head is centred 6.2 pixels in from the
        // corner with radius 3.6, and the needle ends at 12.8. Size never drops below 6, however
        // small the section.
        const QPointF head(rect.left() + 2 + size * 0.35, rect.top() + 2 + size * 0.35);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(palette().color(QPalette::WindowText), 1.5));
        // The needle starts at the head's centre and is drawn first, so the head covers its upper
        // end.
        painter->drawLine(head, QPointF(rect.left() + 2 + size * 0.9, rect.top() + 2 + size * 0.9));
        painter->setBrush(QColor(200, 30, 30));
        painter->setPen(Qt::NoPen);
        painter->drawEllipse(head, size * 0.3, size * 0.3);
    }
    painter->restore();
}
