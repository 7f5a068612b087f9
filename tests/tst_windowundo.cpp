// Undo and redo of the table's data. Every kind of step is undone and redone on a fresh window
// and the table compared bit for bit with what it was: the pattern, the range, the fixed notes,
// the weight settings, every cell's size and weight and both its texts, and the controls that
// show them.
#include "app/constants.h"
#include "db/dbmanager.h"
#include "db/scalespacefile.h"
#include "support/testsuite.h"
#include "support/windowfixture.h"
#include "support/windowtesting.h"
#include "table/tablehistory.h"

#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <cstring>
#include <functional>

using testsupport::WindowFixture;

namespace {

// The ten bytes are the value of an x87 80-bit long double. The padding behind them has no defined
// content and is left out, as it could make equal values look different. The hex follows memory
// order: 1.0 gives 0000000000000080ff3f. Unlike a rounded decimal text, it shows a difference in
// the last bit.
QString bits(long double value)
{
    QByteArray bytes(10, '\0');
    std::memcpy(bytes.data(), &value, 10);
    return QString::fromLatin1(bytes.toHex());
}

struct UndoFixture : WindowFixture
{
    // Keys and shortcuts go to the active window, so the window is activated before a test presses
    // anything. If that does not work there is only a warning here, and the test goes on.
    UndoFixture()
    {
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get()))
            qWarning("window not active");
    }

    QUndoStack *stack() const { return window->undoStack(); }
    // Gives null when no action of that name is found below the menu bar; entriesAndKeys() checks
    // for that before it uses the result.
    QAction *action(const char *name) const
    {
        return window->menuBar()->findChild<QAction *>(QString::fromLatin1(name));
    }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The key goes to the native window and not to a chosen widget, so Qt hands it to whatever
        // has the focus, an open cell editor included.
        QTest::keyClick(window->windowHandle(), Qt::Key(key), modifiers);
    }
    void type(const QString &text)
    {
        // Only Latin-1 characters can be typed this way, which covers the digits, points and signs
        // of the entries.
        for (const QChar c : text)
            QTest::keyClick(window->windowHandle(), c.toLatin1());
    }
    // Typed into the cell's editor and committed with Return, as a user does it.
    void edit(int row, int column, const QString &text)
    {
        // A QVERIFY that fails here marks the test as failed but returns only from edit(), so the
        // caller goes on with its next line.
        QVERIFY(clickCell(row, column));
        type(text);
        // The first typed character has to open the editor. Without this check a Return with no
        // editor open would look like an entry that changed nothing.
        QVERIFY(table->findChild<QLineEdit *>());
        press(Qt::Key_Return);
    }
    void click(const char *button) { child<QAbstractButton>(button)->click(); }
    void paste(int row, int column, const QString &text)
    {
        QVERIFY(clickCell(row, column));
        // The text is laid out from the clicked cell, with tabs between columns and newlines
        // between rows. It replaces whatever the clipboard held.
        QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
        press(Qt::Key_V, Qt::ControlModifier);
    }
    void weights(int index) { child<QComboBox>("weightFuncCombo")->setCurrentIndex(index); }
    // The functions take the indexes from 0 up to the number of names less one, so the number
    // itself is the entry after them, Arbitrary.
    int arbitrary() const { return int(settings::weightFunctionNames.size()); }
    // A few weights of the user's own.
    void arbitraryWeights()
    {
        // An entry goes to sizes or weights depending on the view, so the weight view is chosen
        // for the two entries and the size view brought back for the steps that follow. Only the
        // two entries are steps on the stack; changing the view is not.
        click("weightRadioButton");
        edit(1, 3, QStringLiteral("0.5"));
        edit(2, 11, QStringLiteral("0.25"));
        click("sizeRadioButton");
    }

    // Everything the data of the table is, with the controls that show it.
    QStringList image() const
    {
        // The image is a list of texts, so that QCOMPARE can compare two states as a whole and
        // point to the first line that differs.
        const IntervalTable::State &state = model->intervalTable().state();
        QStringList lines;
        QStringList fixed;
        for (const int note : state.fixedNotes)
            fixed << QString::number(note);
        // The model's values stand next to those of the controls, so a control that was not
        // brought along by an undo makes the images differ even when the data is right.
        lines << QStringLiteral("range %1 box %2").arg(state.range).arg(rangeBox->value())
              << QStringLiteral("fixed ") + fixed.join(u',')
              << QStringLiteral("weights %1 %2, attenuation %3/%4 slider %5")
                     .arg(int(state.weightMode))
                     .arg(child<QComboBox>("weightFuncCombo")->currentText())
                     .arg(state.attenuation)
                     .arg(state.previousAttenuation)
                     .arg(child<QSlider>("attenuationSlider")->value());
        // The pattern is taken from the window's scale space and not from the table's cells, so
        // the two are compared separately.
        const SizePattern pattern = window->shownScaleSpace().getSizePattern();
        for (std::size_t row = 0; row < pattern.size(); ++row) {
            QStringList entries;
            for (const long double size : pattern[row])
                entries << bits(size);
            lines << QStringLiteral("pattern %1: ").arg(row) + entries.join(u' ');
        }
        for (int row = 0; row < state.range; ++row) {
            for (int column = 0; column < state.range; ++column) {
                const Interval &cell = model->intervalTable().cell(row, column);
                const ScaleSpaceModel::CellCache &shown = model->cellCache(row, column);
                // Sizes and weights go in as bits and both texts as shown, so a cell with the
                // right number but a stale text is noticed. The four strings are filled in by one
                // arg() call, in a single pass, so a percent sign in a text is not taken for a
                // placeholder.
                lines << QStringLiteral("cell %1,%2: %3 %4 %5 %6")
                             .arg(row)
                             .arg(column)
                             .arg(bits(cell.size), bits(cell.weight), shown.sizeText,
                                  shown.weightText);
            }
        }
        return lines;
    }
};

using Action = std::function<void(UndoFixture &)>;

} // namespace

// QFETCH and addColumn() need the type known to Qt's meta-type system. The macro has to stand at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Action)

class tst_WindowUndo : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before each test function and again before each data row, so every row
    // starts from a freshly initialised database.
    void init() { dbManager::initialise(); }
    void everyKindOfStep_data();
    void everyKindOfStep();
    void wholeHistoryBackToTheLoadedState();
    void undoComesBackToTheCell();
    void newChangeAfterUndoDropsTheRedoSteps();
    void loadingClearsTheHistory();
    void fileExtrasArePartOfTheLoad();
    void entriesAndKeys_data();
    void entriesAndKeys();
    void editorKeepsItsOwnUndo();
    void noChangeNoStep();
    void oldestStepsDroppedPastTheByteLimit();
};

void tst_WindowUndo::everyKindOfStep_data()
{
    QTest::addColumn<Action>("setup");
    QTest::addColumn<Action>("change");
    QTest::addColumn<QString>("text");
    const Action none = [](UndoFixture &) {
    };
    // A lambda has a type of its own and the column's type must match exactly, so the rows wrap
    // these in Action.
    const auto arbitrary = [](UndoFixture &f) {
        f.arbitraryWeights();
    };
    const auto weightView = [](UndoFixture &f) {
        f.click("weightRadioButton");
    };

    QTest::newRow("size entry") << none << Action([](UndoFixture &f) { f.edit(0, 7, "1.4"); })
                                << "Edit Size";
    // In this view the entry is read as cents: 190 stands for a ratio of 2^(190/1200), about
    // 1.116.
    QTest::newRow("size entry in cents")
        << Action([](UndoFixture &f) { f.click("centsRadioButton"); })
        << Action([](UndoFixture &f) { f.edit(3, 5, "190"); }) << "Edit Size";
    QTest::newRow("repetition entry over arbitrary weights")
        << Action(arbitrary) << Action([](UndoFixture &f) { f.edit(0, 12, "2.01"); })
        << "Edit Size";
    QTest::newRow("first weight entry")
        << Action(weightView) << Action([](UndoFixture &f) { f.edit(1, 3, "0.5"); })
        << "Edit Weight";
    QTest::newRow("a weight entered as 0 still shows 0 after a later step")
        << Action([](UndoFixture &f) {
               // The 0 belongs to the setup, so it is in both images. It is the later entry that
               // must leave its text alone, on the way there and back.
               f.click("weightRadioButton");
               f.edit(1, 3, "0");
           })
        << Action([](UndoFixture &f) { f.edit(2, 5, "0.5"); }) << "Edit Weight";
    // The entry changes cells far from (2,5), so undo has to restore the bits of every weight and
    // cannot just put one cell back.
    QTest::newRow("weight entry of 4 rescales every weight") << Action([](UndoFixture &f) {
        f.weights(1);
        f.click("weightRadioButton");
        f.edit(1, 3, "0.5");
    }) << Action([](UndoFixture &f) { f.edit(2, 5, "4"); }) << "Edit Weight";
    // Laid out from (1,2), the entry 1.3 lines up with cell (2,2) and 1.5 with (3,3), both on the
    // diagonal, and the third line starts with an empty field. The whole block must still be a
    // single step.
    QTest::newRow("paste of sizes")
        << none << Action([](UndoFixture &f) { f.paste(1, 2, "1.1\t1.2\n1.3\t1.4\n\t1.5"); })
        << "Paste";
    QTest::newRow("paste of weights over function weights") << Action([](UndoFixture &f) {
        f.weights(1);
        f.click("weightRadioButton");
    }) << Action([](UndoFixture &f) { f.paste(0, 4, "0.1\t0.2\t3\n0.3\t0.4"); })
                                                            << "Paste";
    QTest::newRow("Backspace on an edited size")
        << Action([](UndoFixture &f) { f.edit(0, 7, "1.4"); }) << Action([](UndoFixture &f) {
               QVERIFY(f.clickCell(0, 7));
               f.press(Qt::Key_Backspace);
           })
        << "Reset Cell";
    QTest::newRow("Delete on an arbitrary weight") << Action([](UndoFixture &f) {
        f.arbitraryWeights();
        f.click("weightRadioButton");
    }) << Action([](UndoFixture &f) {
        QVERIFY(f.clickCell(2, 11));
        f.press(Qt::Key_Delete);
    }) << "Reset Cell";
    // The header's signal is emitted directly in place of the mouse action. Note 6, fixed
    // beforehand, lies past the new note, so undo has to bring back the fixed notes as well as the
    // sizes.
    QTest::newRow("note inserted")
        << Action([](UndoFixture &f) { f.clickSection(f.horizontal, 6, Qt::ShiftModifier); })
        << Action([](UndoFixture &f) { emit f.horizontal->addNote(5, false); }) << "Insert Note";
    // One of the user's weights is at (2,11), beyond the deleted note 4, so undo must put it back
    // in its old column.
    QTest::newRow("note deleted over arbitrary weights")
        << Action(arbitrary) << Action([](UndoFixture &f) { emit f.horizontal->deleteNote(4); })
        << "Delete Note";
    QTest::newRow("note fixed") << none << Action([](UndoFixture &f) {
        f.clickSection(f.horizontal, 4, Qt::ShiftModifier);
    }) << "Fix Notes";
    // The first repetition is at note 12, so a range of 30 holds notes 4, 16 and 28. Fixing them
    // together has to count as one step.
    QTest::newRow("note fixed in every repetition")
        << Action([](UndoFixture &f) { f.rangeBox->setValue(30); }) << Action([](UndoFixture &f) {
               f.clickSection(f.horizontal, 4, Qt::ShiftModifier | Qt::ControlModifier);
           })
        << "Fix Notes";
    QTest::newRow("Unfix All") << Action([](UndoFixture &f) {
        f.clickSection(f.horizontal, 4, Qt::ShiftModifier);
        f.clickSection(f.horizontal, 9, Qt::ShiftModifier);
    }) << Action([](UndoFixture &f) { f.action("unfixAllAction")->trigger(); })
                               << "Unfix All";
    QTest::newRow("Fix All") << none
                             << Action([](UndoFixture &f) { f.action("fixAllAction")->trigger(); })
                             << "Fix All";
    QTest::newRow("weight function")
        << none << Action([](UndoFixture &f) { f.weights(1); }) << "Weight Function";
    QTest::newRow("weight function made Arbitrary")
        << Action([](UndoFixture &f) { f.weights(1); })
        << Action([](UndoFixture &f) { f.weights(f.arbitrary()); }) << "Weight Function";
    QTest::newRow("weight function over arbitrary weights")
        << Action(arbitrary) << Action([](UndoFixture &f) { f.weights(1); }) << "Weight Function";
    QTest::newRow("attenuation over function weights")
        << Action([](UndoFixture &f) { f.weights(1); })
        << Action([](UndoFixture &f) { f.child<QSlider>("attenuationSlider")->setValue(70); })
        << "Attenuation";
    QTest::newRow("attenuation over arbitrary weights, by key")
        << Action(arbitrary)
        << Action([](UndoFixture &f) { f.press(Qt::Key_Right, Qt::ControlModifier); })
        << "Attenuation";
    QTest::newRow("range grown") << Action(arbitrary)
                                 << Action([](UndoFixture &f) { f.rangeBox->setValue(20); })
                                 << "Scale Range";
    // A range of 8 ends before the fixed note 10 and the weight at (2,11), while the weight at
    // (1,3) stays. Undo has to bring back data that the shrunken table no longer shows.
    QTest::newRow("range shrunk past a fixed note and arbitrary weights")
        << Action([](UndoFixture &f) {
               f.arbitraryWeights();
               f.clickSection(f.horizontal, 10, Qt::ShiftModifier);
           })
        << Action([](UndoFixture &f) { f.rangeBox->setValue(8); }) << "Scale Range";
}

void tst_WindowUndo::everyKindOfStep()
{
    QFETCH(Action, setup);
    QFETCH(Action, change);
    QFETCH(QString, text);
    UndoFixture f;
    setup(f);
    const QStringList before = f.image();
    // The setup may have left steps of its own on the stack, so the index is compared with this
    // one and not with 0.
    const int index = f.stack()->index();

    change(f);
    const QStringList after = f.image();
    // This guards the test itself: a change that the image does not show would make all the
    // comparisons below pass without meaning.
    QVERIFY(after != before);
    QCOMPARE(f.stack()->index(), index + 1);
    QCOMPARE(f.stack()->undoText(), text);

    f.stack()->undo();
    QCOMPARE(f.image(), before);
    f.stack()->redo();
    QCOMPARE(f.image(), after);
    // Once more each way: a step shown again is the same step.
    f.stack()->undo();
    QCOMPARE(f.image(), before);
    f.stack()->redo();
    QCOMPARE(f.image(), after);
}

void tst_WindowUndo::wholeHistoryBackToTheLoadedState()
{
    UndoFixture f;
    const QStringList loaded = f.image();
    // The loaded state is the clean one, and the loop at the end has to arrive at it again by undo
    // alone.
    QVERIFY(f.stack()->isClean());
    QCOMPARE(f.stack()->count(), 0);

    f.edit(0, 7, "1.4");
    f.paste(2, 4, "1.1\t1.2\n1.3\t1.4");
    // The range grows here because later entries, such as the one at (1,20), need columns that the
    // table at its start does not have.
    f.rangeBox->setValue(27);
    f.clickSection(f.horizontal, 5, Qt::ShiftModifier);
    emit f.horizontal->addNote(3, false);
    f.weights(1);
    f.child<QSlider>("attenuationSlider")->setValue(30);
    // From here on entries and pastes are weights, the 2.5 at (0,13) included. The switch itself
    // adds nothing to the stack, so the 16 actions make 15 steps.
    f.click("weightRadioButton");
    f.edit(1, 20, "0.125");
    f.edit(4, 7, "8");
    f.paste(0, 1, "0.5\t0.25");
    f.press(Qt::Key_Left, Qt::ControlModifier);
    emit f.horizontal->deleteNote(2);
    f.edit(0, 13, "2.5");
    f.action("fixAllAction")->trigger();
    f.rangeBox->setValue(9);
    const QStringList last = f.image();
    QCOMPARE(f.stack()->count(), 15);

    while (f.stack()->canUndo())
        f.stack()->undo();
    QCOMPARE(f.image(), loaded);
    QVERIFY(f.stack()->isClean());
    while (f.stack()->canRedo())
        f.stack()->redo();
    QCOMPARE(f.image(), last);
}

void tst_WindowUndo::undoComesBackToTheCell()
{
    UndoFixture f;
    f.paste(3, 5, "1.1\t1.2");
    // The current cell is moved away first. Otherwise it would still be at (3,5) from the paste,
    // and the check would pass with nothing done.
    QVERIFY(f.clickCell(8, 1));
    f.stack()->undo();
    QCOMPARE(f.table->currentIndex(), f.model->index(3, 5));
    QCOMPARE(f.framed(), f.model->index(3, 5));
    QVERIFY(f.clickCell(8, 1));
    f.stack()->redo();
    QCOMPARE(f.table->currentIndex(), f.model->index(3, 5));

    // A cell the undone step leaves outside the table is not made current.
    f.rangeBox->setValue(30);
    f.edit(25, 2, "1.01");
    // Row 25 falls outside a range of 13. The undo below brings the range back to 30 and with it
    // the cell (25,2), which can then be current again.
    f.rangeBox->setValue(13);
    f.stack()->undo();
    QCOMPARE(f.model->getRange(), 30);
    QCOMPARE(f.table->currentIndex(), f.model->index(25, 2));
    f.stack()->redo();
    QCOMPARE(f.model->getRange(), 13);
    QVERIFY(!f.table->currentIndex().isValid());
    QVERIFY(!f.framed());

    // The note selection comes back where the step renumbered it.
    f.clickSection(f.horizontal, 7);
    emit f.horizontal->addNote(3, false);
    // The new note goes in before the selected one, so note 7 becomes note 8 and the selection has
    // to follow it.
    QCOMPARE(f.window->getSelectedNotes(), std::vector<int>{8});
    f.stack()->undo();
    QCOMPARE(f.window->getSelectedNotes(), std::vector<int>{7});
    // The label counts from 1 and the code from 0, so this 8 is note 7, not the renumbered note 8
    // from above.
    QCOMPARE(f.selectionText(), QStringLiteral("Selection: 8"));
}

void tst_WindowUndo::newChangeAfterUndoDropsTheRedoSteps()
{
    UndoFixture f;
    f.edit(0, 7, "1.4");
    const QStringList afterFirst = f.image();
    f.edit(0, 4, "1.26");
    f.edit(0, 3, "1.19");
    f.stack()->undo();
    f.stack()->undo();
    QVERIFY(f.stack()->canRedo());

    // Two of the three steps are undone, which leaves one. The new entry drops those two and
    // becomes the second, so the count is 2 and one undo leads to the state after the first entry.
    f.edit(0, 5, "1.33");
    QVERIFY(!f.stack()->canRedo());
    QCOMPARE(f.stack()->count(), 2);
    const QStringList last = f.image();
    f.stack()->undo();
    QCOMPARE(f.image(), afterFirst);
    f.stack()->redo();
    QCOMPARE(f.image(), last);
}

void tst_WindowUndo::loadingClearsTheHistory()
{
    UndoFixture f;
    f.edit(0, 7, "1.4");
    f.edit(0, 4, "1.26");
    // Undoing one of two steps leaves something on both sides, so the load has to clear undo and
    // redo alike.
    f.stack()->undo();
    QVERIFY(f.stack()->canUndo() && f.stack()->canRedo());

    const QString other = settings::scaleSpaceNames.at(0);
    QVERIFY(other != f.window->shownScaleSpace().getName());
    // Prepared before the choice is made, as choosing another scale space with edits in the table
    // brings up a question that needs an answer.
    windowtesting::discardUnsavedChanges(f.window.get());
    // textActivated is emitted by QComboBox only for a choice by the user, so setting the combo's
    // text from here would not load anything through it.
    emit f.child<QComboBox>("scaleSpaceCombo")->textActivated(other);
    QCOMPARE(f.window->shownScaleSpace().getName(), other);
    QCOMPARE(f.stack()->count(), 0);
    QVERIFY(f.stack()->isClean());
    QVERIFY(!f.action("undoAction")->isEnabled());
    QVERIFY(!f.action("redoAction")->isEnabled());

    // The loaded scale space is where the history starts again. The question about the edits
    // took the focus.
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    const QStringList loaded = f.image();
    f.edit(0, 2, "1.2");
    f.stack()->undo();
    QCOMPARE(f.image(), loaded);
}

void tst_WindowUndo::fileExtrasArePartOfTheLoad()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("kept.cvz"));
    // The rows hold the sizes from each note to the later ones: 1.25 and 1.5 from the first, 1.2
    // from the second. They agree, since 1.25 * 1.2 = 1.5.
    const SizePattern triad{{1.25L, 1.5L}, {1.2L}};
    ScaleSpaceExtras extras;
    extras.attenuation = 30;
    extras.fixedNotes = std::vector<int>{2};
    QVERIFY(scaleSpaceFile::save(path, triad, nullptr, extras).ok());

    UndoFixture f;
    windowtesting::discardUnsavedChanges(f.window.get());
    QVERIFY(f.window->changeScaleSpace(path));
    QCOMPARE(f.model->getFixedNotes(), std::vector<int>{2});
    // The file's attenuation and fixed note are set while loading, yet they must not appear as
    // steps that could be undone.
    QCOMPARE(f.stack()->count(), 0);
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    const QStringList loaded = f.image();
    // Undoing the first edit comes back to the file as it opened, its extras included.
    f.edit(0, 1, "1.3");
    QCOMPARE(f.stack()->count(), 1);
    f.stack()->undo();
    QCOMPARE(f.image(), loaded);
    QVERIFY(!f.stack()->canUndo());
    // Back at the loaded state, the window must also no longer count the table as changed.
    QVERIFY(!f.window->hasUnsavedChanges());
}

void tst_WindowUndo::entriesAndKeys_data()
{
    QTest::addColumn<Action>("command");
    QTest::addColumn<int>("index");
    // The redo rows undo one step first, which leaves index 1, so a working redo ends at 2.
    const auto undone = [](UndoFixture &f) {
        f.stack()->undo();
    };
    // Two steps, then the command, from the given index: the index it leaves.
    QTest::newRow("Ctrl+Z") << Action([](UndoFixture &f) {
        f.press(Qt::Key_Z, Qt::ControlModifier);
    }) << 1;
    QTest::newRow("Undo entry") << Action([](UndoFixture &f) { f.action("undoAction")->trigger(); })
                                << 1;
    QTest::newRow("Ctrl+Shift+Z") << Action([undone](UndoFixture &f) {
        undone(f);
        f.press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    }) << 2;
    QTest::newRow("Ctrl+Y") << Action([undone](UndoFixture &f) {
        undone(f);
        f.press(Qt::Key_Y, Qt::ControlModifier);
    }) << 2;
    QTest::newRow("Redo entry") << Action([undone](UndoFixture &f) {
        undone(f);
        f.action("redoAction")->trigger();
    }) << 2;
}

void tst_WindowUndo::entriesAndKeys()
{
    QFETCH(Action, command);
    QFETCH(int, index);
    UndoFixture f;
    QAction *undo = f.action("undoAction");
    QAction *redo = f.action("redoAction");
    QVERIFY(undo && redo);
    QVERIFY(!undo->isEnabled());
    QVERIFY(!redo->isEnabled());
    // The key bindings differ between platforms, so the expected list is asked from Qt and not
    // written out.
    QCOMPARE(undo->shortcuts(), QKeySequence::keyBindings(QKeySequence::Undo));

    f.edit(0, 7, "1.4");
    f.paste(1, 2, "1.1");
    QVERIFY(undo->isEnabled());
    QVERIFY(!redo->isEnabled());
    // The entry names the latest step, here the paste. The & marks the letter used as the keyboard
    // mnemonic.
    QCOMPARE(undo->text(), QStringLiteral("&Undo Paste"));

    command(f);
    QCOMPARE(f.stack()->index(), index);
    QCOMPARE(undo->isEnabled(), f.stack()->canUndo());
    QCOMPARE(redo->isEnabled(), f.stack()->canRedo());
    QCOMPARE(undo->text(), QStringLiteral("&Undo ") + f.stack()->undoText());
    // After the redo rows nothing is left to redo, so the text is checked only where the paste was
    // undone.
    if (f.stack()->canRedo())
        QCOMPARE(redo->text(), QStringLiteral("&Redo Paste"));
}

void tst_WindowUndo::editorKeepsItsOwnUndo()
{
    UndoFixture f;
    f.edit(0, 7, "1.4");
    QVERIFY(f.clickCell(0, 4));
    f.type("12");
    auto *editor = f.table->findChild<QLineEdit *>();
    QVERIFY(editor);
    f.press(Qt::Key_Z, Qt::ControlModifier);
    // The one step is the entry of 1.4. An index still at 1 shows that Ctrl+Z went to the open
    // editor and not to the table.
    QCOMPARE(f.stack()->index(), 1);
    // How much of the typed text one undo takes away is up to QLineEdit, so the check asks only
    // that something changed.
    QVERIFY(editor->text() != QStringLiteral("12"));
    f.press(Qt::Key_Escape);
}

void tst_WindowUndo::noChangeNoStep()
{
    UndoFixture f;
    // Refused, the same value again, and settings of the view alone.
    f.edit(0, 7, "-3");
    f.edit(0, 12, "2");
    f.click("centsRadioButton");
    f.click("weightRadioButton");
    f.child<QSpinBox>("precisionSpinBox")->setValue(7);
    f.weights(0);
    f.action("unfixAllAction")->trigger();
    QCOMPARE(f.stack()->count(), 0);
}

void tst_WindowUndo::oldestStepsDroppedPastTheByteLimit()
{
    UndoFixture f;
    TableHistory *history = f.window->tableHistory();
    f.edit(0, 1, "1.01");
    // With a single step held, this is the size of one entry. Three and a half times that leaves
    // room for three entries but not for a fourth, even if their sizes differ a little.
    const std::size_t oneStep = history->heldBytes();
    QVERIFY(oneStep > 0);
    history->setByteLimit(oneStep * 3 + oneStep / 2);

    // images[0] is the state after the entry in column 1, so the state after column c is at c - 1,
    // and the loop ends with seven images.
    std::vector<QStringList> images{f.image()};
    for (int column = 2; column < 8; ++column) {
        f.edit(0, column, "1.01");
        images.push_back(f.image());
        QVERIFY(history->heldBytes() <= history->byteLimit());
        // Saved here, say: the oldest state that is kept.
        if (column == 4)
            f.stack()->setClean();
    }
    // Seven entries were made and those in columns 5, 6 and 7 are left. The oldest state that can
    // be reached is the one after column 4, where the stack was marked clean.
    QCOMPARE(f.stack()->count(), 3);
    QVERIFY(!f.stack()->isClean());
    // What is left undoes as it did, to the oldest state kept and no further.
    for (int back = 1; back <= 3; ++back) {
        f.stack()->undo();
        // Going back 1, 2 and 3 steps leads to images[5], [4] and [3], as 7 - 1 - 3 = 3.
        QCOMPARE(f.image(), images[images.size() - 1 - std::size_t(back)]);
    }
    QVERIFY(!f.stack()->canUndo());
    // The clean mark has to move along when older steps are dropped, or it would now point to
    // another state.
    QVERIFY(f.stack()->isClean());
    while (f.stack()->canRedo())
        f.stack()->redo();
    QCOMPARE(f.image(), images.back());
}

CORVANTH_TEST_CLASS(tst_WindowUndo)
#include "tst_windowundo.moc"
