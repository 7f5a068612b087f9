#pragma once

#include <QString>
#include <QTableView>

// A read-only table of the tuning panel: whole rows select, Copy puts the selected rows on the
// clipboard as tab-separated text (one line a row, a tab between cells), and the context menu
// also copies every row with the column names first, for a spreadsheet.
class AnalysisTableView : public QTableView
{
    Q_OBJECT

public:
    explicit AnalysisTableView(QWidget *parent = nullptr);

    // The selected rows, top to bottom as shown, or every row under a line of column names.
    QString selectedText() const;
    QString allText() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QString rowText(int row) const;
};
