// Notes through the table's headers: selecting, fixing, inserting and deleting, and the
// renumbering of the selection, the fixed notes and the selected cell that follows.
#include "db/dbmanager.h"
#include "support/testsuite.h"
#include "support/testsupport.h"
#include "support/windowfixture.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <algorithm>

using testsupport::WindowFixture;

namespace {

// A Command is a column of the test data, so a row can name a menu entry and leave the signal and
// its arguments to emitCommand().
enum class Command
{
    InsertAfter,
    InsertBefore,
    Delete
};

// What a header's menu sends for a command on a section.
void emitCommand(CustomHeaderView *header, Command command, int section)
{
    // The flag decides what a position means. After section 11 the signal is addNote(12, false),
    // and a range of 13 grows to 14. Before section 12 it is addNote(12, true), which puts the
    // note at the start of the scale and grows the range to 15.
    switch (command) {
    case Command::InsertAfter:
        emit header->addNote(section + 1, false);
        break;
    case Command::InsertBefore:
        emit header->addNote(section, true);
        break;
    case Command::Delete:
        emit header->deleteNote(section);
        break;
    }
}

// Notes are zero-based and sent one signal at a time, so the window builds the selection through
// its own handling and the tests never write it directly.
void selectThroughMenu(CustomHeaderView *header, const std::vector<int> &notes)
{
    for (const int note : notes)
        emit header->selectNote(note);
}

// The first note fixed this way replaces the model's starting note 0: fixing {3, 8} leaves {3, 8},
// without the 0.
void fixThroughMenu(CustomHeaderView *header, const std::vector<int> &notes)
{
    for (const int note : notes)
        emit header->fixNote(note);
}

// Builds the text expected in the window from zero-based notes, shown counted from 1: {4, 7, 12}
// gives "Selection: 5, 8, 13". No notes give an empty string, without the "Selection: " prefix.
QString selectionLine(const std::vector<int> &notes)
{
    if (notes.empty())
        return {};
    QStringList numbers;
    for (const int note : notes)
        numbers << QString::number(note + 1);
    return QStringLiteral("Selection: ") + numbers.join(QStringLiteral(", "));
}

// The cell the view has selected, or (-1, -1).
QPoint selectedCell(const WindowFixture &f)
{
    // The row goes into x and the column into y, so a cell can be a QPoint column of the test
    // data. selectedIndexes() leaves out disabled cells, so a cell that gets disabled by fixing
    // its notes reads as no cell here.
    const QModelIndexList selected = f.table->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? QPoint(-1, -1)
                              : QPoint(selected.first().row(), selected.first().column());
}

// The frame is the cell the delegate remembers, kept apart from the view's selection. The two can
// differ: after unfixing all notes the view has no selected cell while the frame stays at (3, 4).
// The tests therefore check both.
QPoint framedCell(const WindowFixture &f)
{
    const auto framed = f.framed();
    return framed ? QPoint(framed->row(), framed->column()) : QPoint(-1, -1);
}

// The action is looked up by its object name and used at once, so each header must own an action
// called "delNote".
bool deleteEnabled(CustomHeaderView *header)
{
    return header->findChild<QAction *>(QStringLiteral("delNote"))->isEnabled();
}

} // namespace

// Each test makes its own WindowFixture, so no table, selection or fixed note passes from one data
// row to the next. Commands are sent as header signals or real clicks, and the results are read
// from the window, the model, the view and the delegate, which have to agree. Note numbers in the
// data count from 0, while the texts the window shows count from 1.
class tst_WindowNotes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void insertAndDelete_data();
    void insertAndDelete();
    void insertionAtTheLargestRange();
    void headerClicks_data();
    void headerClicks();
    void fixedNotesDisableCells();
    void selectAllAndDeselectAll();
    void selectAllThroughTheMenu();
    void fixAllAndUnfixAll_data();
    void fixAllAndUnfixAll();
    void deleteEntriesFollowTheNoteCount();
    void randomCommandsKeepTheTableSound();
};

void tst_WindowNotes::initTestCase()
{
    // The check has to come first: when it fails, QVERIFY returns before dbManager::initialise()
    // can touch a library folder, and Qt Test then runs none of the tests.
    QVERIFY(testsupport::libraryFolderIsIsolated());
    dbManager::initialise();
}

void tst_WindowNotes::init()
{
    // Runs before each data row, so text that goes through the default QLocale does not depend on
    // the machine's settings.
    QLocale::setDefault(QLocale::c());
}

using Notes = std::vector<int>;

// The expectations start from a table of 13: twelve notes and the repetition of note 0 as note 12.
// None of the cells lies between a fixed note and another note than 0, since such a cell would be
// disabled and could not be clicked.
void tst_WindowNotes::insertAndDelete_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<int>("section");
    QTest::addColumn<Notes>("selected");
    QTest::addColumn<Notes>("fixed");
    QTest::addColumn<QPoint>("cell");
    QTest::addColumn<int>("expectedRange");
    QTest::addColumn<Notes>("expectedSelected");
    QTest::addColumn<Notes>("expectedFixed");
    QTest::addColumn<QPoint>("expectedCell");

    const QPoint none(-1, -1);
    // The new note becomes 5, so notes up to 4 stay and later ones move up by one: selected 7 and
    // 12 become 8 and 13, fixed 8 becomes 9 and column 9 becomes 10.
    QTest::newRow("insert after 4")
        << Command::InsertAfter << 4 << Notes{4, 7, 12} << Notes{3, 8} << QPoint(2, 9) << 14
        << Notes{4, 8, 13} << Notes{3, 9} << QPoint(2, 10);
    // Note 12 repeats note 0, so a note put before it belongs before note 0 too. The table gains
    // two notes, the new one and its repetition: note 3 moves by one to 4, and note 12 by two to
    // 14.
    QTest::newRow("insert before 12 is at the start")
        << Command::InsertBefore << 12 << Notes{3, 12} << Notes{5, 12} << QPoint(2, 9) << 15
        << Notes{4, 14} << Notes{6, 14} << QPoint(3, 10);
    QTest::newRow("insert before 0") << Command::InsertBefore << 0 << Notes{0} << Notes{3}
                                     << QPoint(0, 1) << 15 << Notes{1} << Notes{4} << QPoint(1, 2);
    // This is the same gap as before note 12, but the new note closes the scale and note 0 stays
    // first. Note 11 keeps its number and just the repetition moves, from 12 to 13.
    QTest::newRow("insert after 11 is at the end")
        << Command::InsertAfter << 11 << Notes{11, 12} << Notes{10} << QPoint(11, 12) << 14
        << Notes{11, 13} << Notes{10} << QPoint(11, 13);
    // Selected note 5 disappears and the notes above it move down by one: selected 9 becomes 8,
    // fixed 10 becomes 9 and the cell's column 9 becomes 8.
    QTest::newRow("delete 5, cell on other notes")
        << Command::Delete << 5 << Notes{3, 5, 9} << Notes{4, 10} << QPoint(2, 9) << 12
        << Notes{3, 8} << Notes{4, 9} << QPoint(2, 8);
    // The cell's row is the deleted note, so nothing remains to select or frame. Its column 7
    // alone would have become 6.
    QTest::newRow("delete 5, cell on the deleted note")
        << Command::Delete << 5 << Notes{3, 5, 9} << Notes{3} << QPoint(5, 7) << 12 << Notes{3, 8}
        << Notes{3} << none;
    // The range shrinks first, in the old numbering: note 12 is gone before 5 is taken out.
    QTest::newRow("delete 5 loses note 12 to the range")
        << Command::Delete << 5 << Notes{3, 12} << Notes{12} << QPoint(0, 12) << 12 << Notes{3}
        << Notes{} << QPoint(0, 11);
    // Notes 0 and 12 go together, so the range falls by two and note 1 becomes the new note 0. No
    // note is fixed by this row, so the model's starting fixed note 0 is deleted as well and the
    // list ends empty.
    QTest::newRow("delete 0 takes its repetition")
        << Command::Delete << 0 << Notes{0, 1, 12} << Notes{} << QPoint(1, 3) << 11 << Notes{0}
        << Notes{} << QPoint(0, 2);
}

void tst_WindowNotes::insertAndDelete()
{
    QFETCH(Command, command);
    QFETCH(int, section);
    QFETCH(Notes, selected);
    QFETCH(Notes, fixed);
    QFETCH(QPoint, cell);

    WindowFixture f;
    // The expected values of the data rows are worked out for this range.
    QCOMPARE(f.model->getRange(), 13);
    // Selecting goes through one header and fixing through the other, since both have to act on
    // the same window state.
    selectThroughMenu(f.horizontal, selected);
    fixThroughMenu(f.vertical, fixed);
    QVERIFY(f.clickCell(cell.x(), cell.y()));

    emitCommand(f.horizontal, command, section);

    QTEST(f.model->getRange(), "expectedRange");
    QTEST(f.rangeBox->value(), "expectedRange");
    QTEST(f.window->getSelectedNotes(), "expectedSelected");
    QFETCH(Notes, expectedSelected);
    QCOMPARE(f.selectionText(), selectionLine(expectedSelected));
    QTEST(f.model->getFixedNotes(), "expectedFixed");
    QTEST(selectedCell(f), "expectedCell");
    QFETCH(QPoint, expectedCell);
    // The frame follows when the cell is painted.
    QTRY_COMPARE(framedCell(f), expectedCell);
    // With no cell expected, x is -1 and the current index is left unchecked.
    if (expectedCell.x() >= 0)
        QCOMPARE(f.table->currentIndex(), f.model->index(expectedCell.x(), expectedCell.y()));
}

void tst_WindowNotes::insertionAtTheLargestRange()
{
    // The table can not grow past 1024 notes: what the insertion moves past its end leaves
    // the selection and the frame instead of pointing outside the table.
    WindowFixture f;
    // An insertion repeats in each run of twelve notes, so high notes move far. Note 1019 is 84 *
    // 12 + 11 and would become 84 * 13 + 12 = 1104, well past the last possible note 1023. Notes
    // 1018 and 1017 go the same way, while note 4 lies before the first new note and stays.
    f.rangeBox->setValue(1020);
    selectThroughMenu(f.horizontal, {4, 1019});
    fixThroughMenu(f.horizontal, {1018});
    // The delegate gets the cell directly, without a click, as the one the insertion has to carry
    // over.
    f.delegate()->setLastSelectedIndex(f.model->index(3, 1017));

    emit f.horizontal->addNote(5, false);

    QCOMPARE(f.model->getRange(), 1024);
    QCOMPARE(f.window->getSelectedNotes(), Notes{4});
    QCOMPARE(f.selectionText(), QStringLiteral("Selection: 5"));
    // The list ends empty: it does not fall back to the starting note 0.
    QCOMPARE(f.model->getFixedNotes(), Notes{});
    QCOMPARE(framedCell(f), QPoint(-1, -1));
    QVERIFY(!f.table->selectionModel()->hasSelection());
}

// The modifiers choose the action: a plain click toggles the selection of a note, Ctrl widens it
// to the repetitions, and Shift toggles fixing instead. A range of 25 holds two full rounds of
// twelve notes, so note 3 has the repetition 15 and note 0 has 12 and 24.
void tst_WindowNotes::headerClicks_data()
{
    QTest::addColumn<int>("range");
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<Notes>("clicks");
    QTest::addColumn<Notes>("expectedSelected");
    QTest::addColumn<Notes>("expectedFixed");

    const Qt::KeyboardModifiers plain = Qt::NoModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    // The model's fixed notes start as the single note 0, which fixes nothing.
    QTest::newRow("click selects") << 13 << false << plain << Notes{0} << Notes{0} << Notes{0};
    QTest::newRow("second click deselects")
        << 13 << false << plain << Notes{0, 0} << Notes{} << Notes{0};
    QTest::newRow("clicks keep the selection ascending")
        << 13 << true << plain << Notes{7, 2, 12} << Notes{2, 7, 12} << Notes{0};
    QTest::newRow("ctrl+click selects every repetition")
        << 25 << false << ctrl << Notes{3} << Notes{3, 15} << Notes{0};
    // The first click selects 3 and 15, and the second, on 15, finds its group selected and clears
    // both.
    QTest::newRow("ctrl+click on a repetition deselects all")
        << 25 << true << ctrl << Notes{3, 15} << Notes{} << Notes{0};
    QTest::newRow("ctrl+click on the last note")
        << 25 << false << ctrl << Notes{24} << Notes{0, 12, 24} << Notes{0};
    QTest::newRow("shift+click on note 0 does nothing")
        << 13 << false << shift << Notes{0} << Notes{} << Notes{0};
    QTest::newRow("shift+click fixes") << 13 << true << shift << Notes{3} << Notes{} << Notes{3};
    // Fixing 3 replaces the starting 0, so unfixing it leaves an empty list.
    QTest::newRow("second shift+click unfixes")
        << 13 << false << shift << Notes{3, 3} << Notes{} << Notes{};
    QTest::newRow("shift+ctrl+click fixes every repetition")
        << 25 << false << (shift | ctrl) << Notes{3} << Notes{} << Notes{3, 15};
    QTest::newRow("shift+ctrl+click on note 0 does nothing")
        << 25 << false << (shift | ctrl) << Notes{0} << Notes{} << Notes{0};
}

void tst_WindowNotes::headerClicks()
{
    QFETCH(int, range);
    QFETCH(bool, vertical);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(Notes, clicks);

    WindowFixture f;
    // The range comes before the clicks, because a section such as 24 does not exist in the
    // starting table of 13.
    f.rangeBox->setValue(range);
    for (const int section : clicks)
        f.clickSection(vertical ? f.vertical : f.horizontal, section, modifiers);

    QTEST(f.window->getSelectedNotes(), "expectedSelected");
    QFETCH(Notes, expectedSelected);
    QCOMPARE(f.selectionText(), selectionLine(expectedSelected));
    QTEST(f.model->getFixedNotes(), "expectedFixed");
}

void tst_WindowNotes::fixedNotesDisableCells()
{
    WindowFixture f;
    f.clickSection(f.horizontal, 3, Qt::ShiftModifier);
    QCOMPARE(f.model->getFixedNotes(), Notes{3});
    // Intervals to and from note 0 stay editable; every other one of note 3 is read-only.
    for (int other = 0; other < 13; ++other) {
        // The cell of note 3 with itself is no interval between two notes, so its flags are not
        // part of this rule.
        if (other == 3)
            continue;
        const bool editable = other == 0;
        QCOMPARE(f.model->flags(f.model->index(3, other)).testFlag(Qt::ItemIsEditable), editable);
        QCOMPARE(f.model->flags(f.model->index(other, 3)).testFlag(Qt::ItemIsEditable), editable);
    }
    // A neighbouring cell between two notes that are not fixed stays editable.
    QVERIFY(f.model->flags(f.model->index(2, 4)).testFlag(Qt::ItemIsEditable));
}

void tst_WindowNotes::selectAllAndDeselectAll()
{
    WindowFixture f;
    // The selection is filled from one header and cleared from the other, so it must be shared by
    // both.
    emit f.vertical->fillSelection();
    QCOMPARE(f.selectionText(),
             QStringLiteral("Selection: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13"));
    emit f.horizontal->clearSelection();
    QCOMPARE(f.selectionText(), QString());
    QCOMPARE(f.window->getSelectedNotes(), Notes{});
}

void tst_WindowNotes::selectAllThroughTheMenu()
{
    WindowFixture f;
    QString shown;
    // The menu runs its own loop: pick the entry with a click once it is up.
    QTimer::singleShot(0, this, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        // Without a menu the text stays empty, and the comparison at the end fails instead of this
        // function using a null pointer.
        if (!menu)
            return;
        QAction *selectAll = menu->findChild<QAction *>(QStringLiteral("selectAll"));
        shown = selectAll->text();
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                          menu->actionGeometry(selectAll).center());
    });
    // A safety net: a menu left open would hang the test.
    QTimer::singleShot(3000, this, [] {
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
    });
    // The point lies two pixels inside section 4. Both timers have to be started before the event
    // is sent, because sendEvent() does not return until the menu has closed.
    const QPoint where(f.horizontal->sectionViewportPosition(4) + 2, 2);
    QContextMenuEvent event(QContextMenuEvent::Mouse, where,
                            f.horizontal->viewport()->mapToGlobal(where));
    QApplication::sendEvent(f.horizontal->viewport(), &event);

    QCOMPARE(shown, QStringLiteral("Select all"));
    QCOMPARE(f.selectionText(),
             QStringLiteral("Selection: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13"));
}

// The selected and the framed cell have separate columns because they can part. Note 0 is missing
// from the full list, as it can not be fixed, and so the cells of row 0 and column 0 stay usable
// when all other notes are fixed.
void tst_WindowNotes::fixAllAndUnfixAll_data()
{
    QTest::addColumn<bool>("fixAll");
    QTest::addColumn<QPoint>("cell");
    QTest::addColumn<Notes>("expectedFixed");
    QTest::addColumn<QPoint>("expectedSelected");
    QTest::addColumn<QPoint>("expectedFramed");

    const Notes all{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const QPoint none(-1, -1);
    QTest::newRow("fix all keeps a cell of row 0")
        << true << QPoint(0, 4) << all << QPoint(0, 4) << QPoint(0, 4);
    QTest::newRow("fix all keeps a cell of column 0")
        << true << QPoint(7, 0) << all << QPoint(7, 0) << QPoint(7, 0);
    // The cell is disabled now, so the view reports no selected cell.
    QTest::newRow("fix all drops the frame elsewhere")
        << true << QPoint(3, 4) << all << none << none;
    QTest::newRow("unfix all loses the selected cell")
        << false << QPoint(3, 4) << Notes{} << none << QPoint(3, 4);
}

void tst_WindowNotes::fixAllAndUnfixAll()
{
    QFETCH(bool, fixAll);
    QFETCH(QPoint, cell);

    WindowFixture f;
    // One fixed note to begin with gives unfixing something to remove, and makes fixing all start
    // from a partly fixed table. Cell (3, 4) does not touch note 5, so it can still be clicked.
    fixThroughMenu(f.horizontal, {5});
    QVERIFY(f.clickCell(cell.x(), cell.y()));
    if (fixAll)
        emit f.vertical->fillFixed();
    else
        emit f.vertical->clearFixed();

    QTEST(f.model->getFixedNotes(), "expectedFixed");
    QTEST(selectedCell(f), "expectedSelected");
    QTEST(framedCell(f), "expectedFramed");
}

void tst_WindowNotes::deleteEntriesFollowTheNoteCount()
{
    WindowFixture f;
    // Note 1 exists as long as two notes are left. Eleven deletions take the scale from 12 notes
    // to 1 and the range from 13 to 2, the last note and its repetition.
    for (int left = 12; left > 1; --left) {
        QVERIFY(deleteEnabled(f.horizontal));
        emit f.horizontal->deleteNote(1);
    }
    QCOMPARE(f.notes(), 1);
    QVERIFY(!deleteEnabled(f.horizontal));
    QVERIFY(!deleteEnabled(f.vertical));

    // A command that reaches the window anyway leaves the last note in place.
    emit f.vertical->deleteNote(0);
    QCOMPARE(f.notes(), 1);
    QCOMPARE(f.model->getRange(), 2);
    QCOMPARE(f.model->interval(0, 1).size, 2.0L);

    // Inserting after note 0 brings back a second note, and with it the delete entries of both
    // headers.
    emit f.vertical->addNote(1, false);
    QCOMPARE(f.notes(), 2);
    QVERIFY(deleteEnabled(f.horizontal));
    QVERIFY(deleteEnabled(f.vertical));
}

// Sends 400 commands in a mixed order and, after each one, checks rules that must hold whatever
// came before. There are no expected values per step, just agreement between the model, the range
// box, the selection and its text.
void tst_WindowNotes::randomCommandsKeepTheTableSound()
{
    WindowFixture f;
    std::uint32_t state = 12345u;
    // Gives a number from 0 to bound - 1, so bound must be positive. The seed is fixed and
    // unsigned arithmetic wraps, which makes a failing step repeatable. The lowest 8 bits are
    // dropped because they repeat after short periods in a generator of this kind.
    const auto next = [&state](int bound) {
        state = state * 1664525u + 1013904223u;
        return int((state >> 8) % std::uint32_t(bound));
    };

    for (int step = 0; step < 400; ++step) {
        // Read anew in each step, since earlier commands change it and the section must lie inside
        // the present table.
        const int range = f.model->getRange();
        CustomHeaderView *header = next(2) ? f.horizontal : f.vertical;
        const int section = next(range);
        QString done;
        switch (next(11)) {
        case 0:
        case 1:
            emitCommand(header, Command::InsertAfter, section);
            done = "insert after";
            break;
        case 2:
            emitCommand(header, Command::InsertBefore, section);
            done = "insert before";
            break;
        case 3:
        case 4:
            // Mostly as the menu allows it, now and then regardless.
            if (deleteEnabled(header) || next(4) == 0)
                emitCommand(header, Command::Delete, section);
            done = "delete";
            break;
        case 5:
            emit header->selectNote(section);
            done = "select";
            break;
        case 6:
            emit header->fixNote(section);
            done = "fix";
            break;
        case 7:
            if (next(2))
                emit header->fillSelection();
            else
                emit header->fillFixed();
            done = "fill";
            break;
        case 8:
            // The old frame is cleared before the window selects the new cell. Setting it to the
            // current index afterwards does at once what painting the cell would do later.
            f.delegate()->setLastSelectedIndex(std::nullopt);
            f.window->postModelResetSelect(f.model->index(next(range), next(range)), std::nullopt);
            f.delegate()->setLastSelectedIndex(f.table->currentIndex());
            done = "select a cell";
            break;
        case 9:
            // Seven times out of eight the range is between 2 and 41; otherwise it can be anything
            // from 2 to 1024, which brings the upper limit into play.
            f.rangeBox->setValue(2 + next(next(8) == 0 ? 1023 : 40));
            done = "range";
            break;
        default:
            if (next(2))
                emit header->clearSelection();
            else
                emit header->clearFixed();
            done = "clear";
            break;
        }

        const QString where = QStringLiteral("step %1 (%2)").arg(step).arg(done);
        // The bytes are kept in a variable because the checks below use them as a plain C string.
        const QByteArray message = where.toUtf8();
        const int newRange = f.model->getRange();
        QVERIFY2(f.notes() >= 1, message);
        QVERIFY2(newRange >= 2 && newRange <= 1024, message);
        QVERIFY2(f.rangeBox->value() == newRange, message);
        QVERIFY2(f.model->rowCount() == newRange && f.model->columnCount() == newRange, message);
        const Notes &selected = f.window->getSelectedNotes();
        // Finds the first neighbours where the left note is not smaller than the right one, so
        // both a duplicate such as {2, 2} and a wrong order such as {5, 3} fail.
        QVERIFY2(std::adjacent_find(selected.begin(), selected.end(), std::greater_equal<>()) ==
                     selected.end(),
                 message);
        // The order was checked just before, so testing the first and last note bounds all those
        // between them.
        QVERIFY2(selected.empty() || (selected.front() >= 0 && selected.back() < newRange),
                 message);
        QVERIFY2(f.selectionText() == selectionLine(selected), message);
        for (const int note : f.model->getFixedNotes())
            QVERIFY2(note >= 1 && note < newRange, message);
        const QModelIndex current = f.table->currentIndex();
        if (current.isValid()) {
            // Later actions on the cell still work.
            QVERIFY2(!f.window->makeTooltipText(current).isEmpty(), message);
        }
    }
}

CORVANTH_TEST_CLASS(tst_WindowNotes)
#include "tst_windownotes.moc"
