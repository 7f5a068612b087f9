/*
 * Shows the model's rows as a sortable list and turns them into tab-separated text. rowText()
 * reads the cells of one row; selectedText() and allText() join such lines, and the copy key and
 * the context menu put them on the clipboard. Sorting reorders the model's rows, and the text is
 * read by the same row numbers, so it follows the order on screen.
 */
#include "window/analysistableview.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>

#include <algorithm>

AnalysisTableView::AnalysisTableView(QWidget *parent) : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setSortingEnabled(true);
    setAlternatingRowColors(true);
    verticalHeader()->hide();
    // Half a million rows: a fixed height spares the view measuring each.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setMinimumSectionSize(
        fontMetrics().horizontalAdvance(QStringLiteral("00000")));
    horizontalHeader()->setStretchLastSection(true);
}

QString AnalysisTableView::rowText(int row) const
{
    QStringList cells;
    const QAbstractItemModel *items = model();
    for (int column = 0; column < items->columnCount(); ++column)
        cells << items->index(row, column).data().toString();
    return cells.join(u'\t');
}

QString AnalysisTableView::selectedText() const
{
    if (!model() || !selectionModel())
        return QString();
    QList<int> rows;
    for (const QModelIndex &index : selectionModel()->selectedRows())
        rows << index.row();
    // selectedRows() promises no order, so the rows are sorted to read from top to bottom.
    std::sort(rows.begin(), rows.end());
    QStringList lines;
    for (const int row : rows)
        lines << rowText(row);
    return lines.join(u'\n');
}

QString AnalysisTableView::allText() const
{
    if (!model())
        return QString();
    QStringList lines;
    QStringList names;
    for (int column = 0; column < model()->columnCount(); ++column)
        names << model()->headerData(column, Qt::Horizontal).toString();
    lines << names.join(u'\t');
    for (int row = 0; row < model()->rowCount(); ++row)
        lines << rowText(row);
    return lines.join(u'\n');
}

void AnalysisTableView::keyPressEvent(QKeyEvent *event)
{
    // Taken before the base class sees it: QAbstractItemView would copy the current cell alone,
    // not the selected rows.
    if (event->matches(QKeySequence::Copy)) {
        QApplication::clipboard()->setText(selectedText());
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void AnalysisTableView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *copy = menu.addAction(QStringLiteral("Copy"));
    // The menu lives just while it is open, so this serves to show the key beside the entry; at
    // other times keyPressEvent() answers it.
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(selectionModel() && selectionModel()->hasSelection());
    connect(copy, &QAction::triggered, this,
            [this] { QApplication::clipboard()->setText(selectedText()); });
    QAction *copyAll = menu.addAction(QStringLiteral("Copy all, with column names"));
    copyAll->setEnabled(model() && model()->rowCount() > 0);
    connect(copyAll, &QAction::triggered, this,
            [this] { QApplication::clipboard()->setText(allText()); });
    menu.exec(event->globalPos());
}
