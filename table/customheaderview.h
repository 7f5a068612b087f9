#pragma once

#include <QHeaderView>

#include <vector>

class QAction;
class QMenu;

// The interval table's note header, used for rows and columns alike. It reports a left click
// on a section and the note commands of its context menu as signals carrying the section's
// note number; what the commands do is the window's business.
class CustomHeaderView : public QHeaderView
{
    Q_OBJECT

public:
    CustomHeaderView(Qt::Orientation orientation, QWidget *parent);
    ~CustomHeaderView() override;

signals:
    void leftClicked(int note);
    void addNote(int noteToAdd, bool cameFromAddBefore = false);
    void deleteNote(int noteToDelete);
    void selectNote(int note);
    void fillSelection();
    void clearSelection();
    void fixNote(int note);
    void fillFixed();
    void clearFixed();

public slots:
    // Finds the menu entry by its object name ("delNote", "fix", ...); an unknown name changes
    // nothing.
    void enableAction(const QString &actionName, const bool &shouldBeEnabled = true);
    // Marks sections: selected notes in the highlight colour, fixed notes with a pin. Any order.
    void setNoteMarks(const std::vector<int> &selectedNotes, const std::vector<int> &fixedNotes);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QAction *addEntry(const QString &text, const QString &objectName);
    void emitChoice(const QAction *chosen, int section);

    QMenu *contextMenu;
    QAction *addAfterAction;
    QAction *addBeforeAction;
    QAction *deleteNoteAction;
    QAction *selectNoteAction;
    QAction *selectAllAction;
    QAction *deselectAllAction;
    QAction *fixNoteAction;
    QAction *fixAllAction;
    QAction *unfixAllAction;
    // Sorted, for the look-ups of every painted section.
    std::vector<int> selectedMarks;
    std::vector<int> fixedMarks;
};
