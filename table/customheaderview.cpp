#include "table/customheaderview.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>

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
}

CustomHeaderView::~CustomHeaderView() = default;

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
    const int section = logicalIndexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && section >= 0)
        emit leftClicked(section);
    // Note 0 is the reference of every tuning and can not be fixed.
    if (event->button() == Qt::RightButton)
        enableAction(QStringLiteral("fix"), section != 0);
    QHeaderView::mousePressEvent(event);
}

void CustomHeaderView::contextMenuEvent(QContextMenuEvent *event)
{
    const int section = logicalIndexAt(event->pos());
    if (section < 0)
        return;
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
