// The window's keyboard shortcuts, its clipboard commands and the cells' tooltips. Keys go to
// the window's QWindow, as the platform sends them, so that the application-wide filter sees
// them first as the window's and then as the focused widget's.
#include "db/dbmanager.h"
#include "model/numbertext.h"
#include "model/weights.h"
#include "support/pastereference.h"
#include "support/referencetable.h"
#include "support/testsuite.h"
#include "support/testsupport.h"
#include "support/windowfixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDial>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <cmath>
#include <functional>

using testsupport::WindowFixture;

namespace {

// Records the key presses that get past the window's filter to one widget.
class KeyProbe : public QObject
{
public:
    // Filters on the application run before filters on an object, so a key that the window's
    // application-wide filter swallows does not get here. The tests declare the probe after the
    // fixture, so it goes first when they end.
    explicit KeyProbe(QObject *watched) { watched->installEventFilter(this); }
    // In the order of arrival, with repeats kept, so a test can compare the whole list.
    QList<int> pressed;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            pressed << static_cast<QKeyEvent *>(event)->key();
        // Passes the event on, so the watched widget still acts on the key. The row where Down
        // reaches the spin box depends on this: the box itself has to make the step.
        return false;
    }
};

// The widget that has the focus when the key is pressed.
enum class Receiver
{
    Table,
    SpinBox
};

// The outcomes a key can have. expectedAfter() turns one into a change of a Snapshot; the kinds
// ending in ByRepetition move by the number of notes in a repetition instead of by 1.
enum class Effect
{
    None,
    DisplaySwapped,
    IntervalSwapped,
    MakeClicked,
    CancelClicked,
    ClearClicked,
    DialUp,
    DialDown,
    SliderUp,
    SliderDown,
    RangeUp,
    RangeDown,
    RangeUpByRepetition,
    SelectionReset,
    CellReset,
    MoveRightByRepetition,
    MoveDownByRepetition
};

// What the bindings can change, seen from outside.
struct Snapshot
{
    DisplayMode display = Decimal;
    IntervalMode interval = Size;
    int dial = 0;
    int slider = 0;
    int range = 0;
    // x holds the row and y the column; (-1, -1) stands for no current cell.
    QPoint current;
    bool framed = false;
    // The click counts run from the creation of the fixture, so they mean something as a
    // difference between two snapshots.
    int makes = 0;
    int cancels = 0;
    int clears = 0;
    QString cell; // the size of (1, 2), exactly

    // Compares all fields, so a key that does its job but also disturbs something else fails the
    // test.
    bool operator==(const Snapshot &) const = default;
};

// QCOMPARE finds this by argument-dependent lookup and prints its text on a mismatch. It frees the
// result with delete[], so the text has to come from qstrdup() and not from a temporary.
char *toString(const Snapshot &s)
{
    return qstrdup(QStringLiteral("display %1 interval %2 dial %3 slider %4 range %5 current "
                                  "(%6, %7) framed %8 make %9 cancel %10 clear %11 cell %12")
                       .arg(s.display)
                       .arg(s.interval)
                       .arg(s.dial)
                       .arg(s.slider)
                       .arg(s.range)
                       .arg(s.current.x())
                       .arg(s.current.y())
                       .arg(s.framed)
                       .arg(s.makes)
                       .arg(s.cancels)
                       .arg(s.clears)
                       .arg(s.cell)
                       .toUtf8()
                       .constData());
}

// Works on its own copy of the snapshot and changes what the effect names; whatever it leaves
// alone is thereby expected to stay as it was.
Snapshot expectedAfter(Snapshot s, Effect effect, int notes)
{
    switch (effect) {
    case Effect::None:
        break;
    case Effect::DisplaySwapped:
        s.display = s.display == Decimal ? Cents : Decimal;
        break;
    case Effect::IntervalSwapped:
        s.interval = s.interval == Size ? Weight : Size;
        break;
    case Effect::MakeClicked:
        ++s.makes;
        break;
    case Effect::CancelClicked:
        ++s.cancels;
        break;
    case Effect::ClearClicked:
        ++s.clears;
        break;
    case Effect::DialUp:
        ++s.dial;
        break;
    case Effect::DialDown:
        --s.dial;
        break;
    case Effect::SliderUp:
        ++s.slider;
        break;
    case Effect::SliderDown:
        --s.slider;
        break;
    case Effect::RangeUp:
        ++s.range;
        break;
    case Effect::RangeDown:
        --s.range;
        break;
    case Effect::RangeUpByRepetition:
        // With 12 notes a range of 13 becomes 25.
        s.range += notes;
        break;
    case Effect::SelectionReset:
        // The same marker that snapshot() uses for an invalid current index.
        s.current = QPoint(-1, -1);
        s.framed = false;
        break;
    case Effect::CellReset:
        // A reset cell holds the ratio 1, a unison, written in the same exact form as in
        // snapshot().
        s.cell = QString::fromStdString(exactLongDoubleText(1));
        break;
    case Effect::MoveRightByRepetition:
        // ry() is the column: with 12 notes (1, 2) becomes (1, 14).
        s.current.ry() += notes;
        break;
    case Effect::MoveDownByRepetition:
        // rx() is the row: with 12 notes (1, 2) becomes (13, 2).
        s.current.rx() += notes;
        break;
    }
    return s;
}

// A window with Cancel enabled, so that a click on it can be seen.
struct KeyFixture : WindowFixture
{
    // The base class has built the window by the time the spies are initialised, so child() can
    // already find the buttons.
    KeyFixture()
        : makeSpy(child<QAbstractButton>("makeButton"), &QAbstractButton::clicked),
          cancelSpy(child<QAbstractButton>("cancelButton"), &QAbstractButton::clicked),
          clearSpy(child<QAbstractButton>("clearButton"), &QAbstractButton::clicked)
    {
        // Without an active window there is no focus widget, and keys would go astray. A failure
        // here is a warning, so the test goes on and fails at its own comparison.
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get()))
            qWarning("window not active");
        child<QAbstractButton>("cancelButton")->setEnabled(true);
    }

    // Presses and releases a key. Qt passes it on to the widget that has the focus, so a test that
    // cares who receives it sets the focus first.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(window->windowHandle(), Qt::Key(key), modifiers);
    }

    Snapshot snapshot() const
    {
        // The values below stand in the order of Snapshot's fields, since this is aggregate
        // initialisation; several are plain integers, so a swapped pair would still compile.
        const QModelIndex current = table->currentIndex();
        return {model->getDisplayMode(),
                model->getIntervalMode(),
                child<QDial>("cutoffDial")->value(),
                child<QSlider>("attenuationSlider")->value(),
                rangeBox->value(),
                current.isValid() ? QPoint(current.row(), current.column()) : QPoint(-1, -1),
                framed().has_value(),
                int(makeSpy.count()),
                int(cancelSpy.count()),
                int(clearSpy.count()),
                QString::fromStdString(exactLongDoubleText(model->interval(1, 2).size))};
    }

    QSignalSpy makeSpy;
    QSignalSpy cancelSpy;
    QSignalSpy clearSpy;
};

QString copied()
{
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}

// The cell current in a focused table, as a click or the arrow keys leave it; a disabled
// cell of the diagonal too, which the view itself never makes current.
void makeCurrent(KeyFixture &f, QPoint cell)
{
    // The focus matters as much as the current cell, because some bindings act on the table when
    // it has the focus and pass elsewhere.
    f.table->setFocus();
    f.table->selectionModel()->setCurrentIndex(f.model->index(cell.x(), cell.y()),
                                               QItemSelectionModel::ClearAndSelect);
}

// The text lands at the current cell of the table, so makeCurrent() or clickCell() comes first.
void pasteText(KeyFixture &f, const QString &text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    f.press(Qt::Key_V, Qt::ControlModifier);
}

// The window's table settings made on a model of its own, so that both can take the same
// paste and be compared cell by cell.
struct Twin
{
    // Takes over range, precision and both modes as they are now, so it is built after those are
    // set up. The weight function is not copied; a test that changes it has to set it here too.
    explicit Twin(const WindowFixture &f)
        : space(QStringLiteral("12edo"), testsupport::builtInPattern(QStringLiteral("12edo"))),
          model(&space)
    {
        model.setRange(f.model->getRange());
        model.setPrecision(f.model->getPrecision());
        model.setDisplayMode(f.model->getDisplayMode());
        model.setIntervalMode(f.model->getIntervalMode());
    }

    // Declared before the model, which is given its address: it is built first and destroyed last.
    ScaleSpace space;
    ScaleSpaceModel model;
};

// Runs `answer` on the first file dialog that comes up, polling, since the keys that open it
// may arrive after the next turn of the event loop. A dialog still open after five seconds is
// rejected, so that no test waits for ever.
void onFileDialog(QObject *context, const std::function<void(QFileDialog *)> &answer)
{
    // Returns at once, and has to be called before the key that opens the dialog, because a modal
    // dialog runs its own event loop inside that key press. The polling goes on in there.
    auto *poll = new QTimer(context);
    // On the heap because it outlives this function and has to be shared by successive calls of
    // the lambda, which deletes it on its last run.
    auto *deadline = new QElapsedTimer;
    deadline->start();
    QObject::connect(poll, &QTimer::timeout, context, [poll, deadline, answer] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            // Stops before the answer runs: an answer may spin the event loop itself, and the
            // timer would otherwise fire again in the middle of it.
            poll->stop();
            answer(dialog);
        } else if (deadline->elapsed() < 5000) {
            return;
        }
        // Also reached after an answer, so answers need not close the dialog. Rejecting the top
        // dialog uncovers the one beneath, hence the loop.
        while (auto *open = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            open->reject();
        // Needed for the run that ended by the deadline, where nothing has stopped the timer yet.
        poll->stop();
        poll->deleteLater();
        delete deadline;
    });
    poll->start(10);
}

} // namespace

// The macro specialises a Qt template, so it stands at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(Receiver)
Q_DECLARE_METATYPE(Effect)

class tst_WindowKeys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void bindings_data();
    void bindings();
    void tabAndSpaceInACellEditor();
    void rangeKeys_data();
    void rangeKeys();
    void escapeTwice();
    void temperamentBoxTakesTheFrame();
    void fileKeys_data();
    void fileKeys();
    void keysInsideAFileDialogAreTheDialogs();
    void copy_data();
    void copy();
    void paste_data();
    void paste();
    void pasteLikeCellByCell_data();
    void pasteLikeCellByCell();
    void backspaceInCentsWritesAUnison();
    void tooltips_data();
    void tooltips();
    void tooltipEventShowsTheCellsText();
};

void tst_WindowKeys::initTestCase()
{
    // Copy, Paste and the tooltips write and read numbers with a full stop in any locale.
    if (testsupport::decimalCommaRunExpected())
        QVERIFY2(testsupport::decimalCommaLocaleIsActive(),
                 "the decimal-comma locale did not take");
    // Has to hold before the next line: a failed check returns from here, so the database is not
    // initialised on a folder that is not isolated.
    QVERIFY(testsupport::libraryFolderIsIsolated());
    dbManager::initialise();
}

// Runs before each data row, so a default locale left by an earlier test does not reach the next
// one.
void tst_WindowKeys::init()
{
    QLocale::setDefault(QLocale::c());
}

// A row gives the key, the focused widget, whether (1, 2) was clicked beforehand, and the range.
// It expects one effect, and consumed says whether the key must stay hidden from the focused
// widget.
void tst_WindowKeys::bindings_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<Receiver>("receiver");
    QTest::addColumn<bool>("framed");
    QTest::addColumn<int>("range");
    QTest::addColumn<Effect>("effect");
    QTest::addColumn<bool>("consumed");

    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    const auto row = [](const char *name, int key, Qt::KeyboardModifiers modifiers,
                        Receiver receiver, bool framed, int range, Effect effect, bool consumed) {
        QTest::newRow(name) << key << modifiers << receiver << framed << range << effect
                            << consumed;
    };
    const Receiver table = Receiver::Table;
    const Receiver spin = Receiver::SpinBox;

    // General bindings, in the order they are tried.
    row("Tab on the table", Qt::Key_Tab, none, table, true, 13, Effect::DisplaySwapped, true);
    // Tab swaps the display whatever the modifier and whichever widget has the focus.
    row("Tab with Ctrl", Qt::Key_Tab, ctrl, spin, false, 13, Effect::DisplaySwapped, true);
    row("Space on the spin box", Qt::Key_Space, none, spin, false, 13, Effect::IntervalSwapped,
        true);
    row("Space with Alt", Qt::Key_Space, alt, table, true, 13, Effect::IntervalSwapped, true);
    row("Ctrl+Return", Qt::Key_Return, ctrl, spin, false, 13, Effect::MakeClicked, true);
    row("Ctrl+Enter", Qt::Key_Enter, ctrl, table, true, 13, Effect::MakeClicked, true);
    // Return needs exactly Ctrl. With Shift added the key has no effect and travels on to the spin
    // box.
    row("Ctrl+Shift+Return is no binding", Qt::Key_Return, ctrl | shift, spin, false, 13,
        Effect::None, false);
    row("Ctrl+Delete is Cancel on the table too", Qt::Key_Delete, ctrl, table, true, 13,
        Effect::CancelClicked, true);
    row("Ctrl+Backspace is Clear", Qt::Key_Backspace, ctrl, table, true, 13, Effect::ClearClicked,
        true);
    row("Ctrl+Up", Qt::Key_Up, ctrl, spin, false, 13, Effect::DialUp, true);
    row("Ctrl+Down", Qt::Key_Down, ctrl, spin, true, 13, Effect::DialDown, true);
    row("Ctrl+Left", Qt::Key_Left, ctrl, spin, false, 13, Effect::SliderDown, true);
    row("Ctrl+Right", Qt::Key_Right, ctrl, table, true, 13, Effect::SliderUp, true);
    // The keypad modifier keeps this from counting as Ctrl+Up, so the dial stays. As a plain arrow
    // with no frame about it is swallowed, hence no effect and yet consumed.
    row("Ctrl+Up on the keypad is a plain arrow", Qt::Key_Up, ctrl | Qt::KeypadModifier, spin,
        false, 13, Effect::None, true);
    row("Ctrl+Plus", Qt::Key_Plus, ctrl, spin, false, 13, Effect::RangeUp, true);
    // Plus needs a modifier, while Equal steps the range without one.
    row("Plus alone passes", Qt::Key_Plus, none, table, true, 13, Effect::None, false);
    row("Equal", Qt::Key_Equal, none, spin, false, 13, Effect::RangeUp, true);
    row("Equal with Ctrl+Alt", Qt::Key_Equal, ctrl | alt, table, true, 13, Effect::RangeUp, true);
    row("Ctrl+Minus", Qt::Key_Minus, ctrl, spin, false, 13, Effect::RangeDown, true);
    row("Minus alone passes", Qt::Key_Minus, none, spin, true, 13, Effect::None, false);
    row("Shift+Plus", Qt::Key_Plus, shift, table, true, 13, Effect::RangeUpByRepetition, true);
    row("Escape with a frame", Qt::Key_Escape, none, table, true, 13, Effect::SelectionReset, true);
    // Escape is taken only while a cell is framed; otherwise it is left to the focused widget.
    row("Escape without a frame passes", Qt::Key_Escape, none, spin, false, 13, Effect::None,
        false);
    // Until a cell has been framed, plain arrows are swallowed even with the spin box focused, so
    // the range stays at 13.
    row("Left before any frame", Qt::Key_Left, none, spin, false, 13, Effect::None, true);
    row("Down before any frame", Qt::Key_Down, none, spin, false, 13, Effect::None, true);
    // Not consumed, and still with an effect: the window lets the key through and the spin box
    // itself steps from 13 to 12.
    row("Down after a frame reaches the spin box", Qt::Key_Down, none, spin, true, 13,
        Effect::RangeDown, false);

    // Table bindings, with the cell (1, 2) current.
    row("Backspace resets the cell", Qt::Key_Backspace, none, table, true, 13, Effect::CellReset,
        true);
    row("Delete with Shift resets the cell", Qt::Key_Delete, shift, table, true, 13,
        Effect::CellReset, true);
    // A cell is framed, but the focus is on the spin box, so the key belongs to the box and the
    // cell keeps its size.
    row("Backspace elsewhere passes", Qt::Key_Backspace, none, spin, true, 13, Effect::None, false);
    // Range 25 has columns 0 to 24, so column 2 + 12 = 14 exists.
    row("Shift+Right a repetition on", Qt::Key_Right, shift, table, true, 25,
        Effect::MoveRightByRepetition, true);
    row("Shift+Down a repetition on", Qt::Key_Down, shift, table, true, 25,
        Effect::MoveDownByRepetition, true);
    // Column 2 - 12 = -10 does not exist. The key is swallowed all the same, and the cell stays
    // current.
    row("Shift+Left off the table", Qt::Key_Left, shift, table, true, 25, Effect::None, true);
    row("Shift+Up off the table", Qt::Key_Up, shift, table, true, 25, Effect::None, true);
    // Range 13 ends at column 12, short of 14, so the move is dropped rather than cut to the edge.
    row("Shift+Right past the range", Qt::Key_Right, shift, table, true, 13, Effect::None, true);
}

void tst_WindowKeys::bindings()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(Receiver, receiver);
    QFETCH(bool, framed);
    QFETCH(int, range);
    QFETCH(Effect, effect);
    QFETCH(bool, consumed);

    KeyFixture f;
    // Set before the click and before the snapshot, so that the preparation does not show up as an
    // effect of the key.
    f.rangeBox->setValue(range);
    if (framed)
        QVERIFY(f.clickCell(1, 2));
    QWidget *target = receiver == Receiver::Table ? static_cast<QWidget *>(f.table) : f.rangeBox;
    target->setFocus();
    // Focus changes may need a turn of the event loop; a key sent earlier could go to another
    // widget.
    QTRY_COMPARE(QApplication::focusWidget(), target);
    KeyProbe probe(target);
    const Snapshot before = f.snapshot();

    f.press(key, modifiers);

    // 12 is the number of notes in 12edo, the step of the effects that go by repetition.
    QCOMPARE(f.snapshot(), expectedAfter(before, effect, 12));
    // The release of the key is not recorded, so one press that gets through is enough to count as
    // passed on.
    QCOMPARE(probe.pressed.contains(key), !consumed);
    // The radio buttons follow the modes whichever way they changed.
    QCOMPARE(f.child<QRadioButton>("centsRadioButton")->isChecked(),
             f.model->getDisplayMode() == Cents);
    QCOMPARE(f.child<QRadioButton>("weightRadioButton")->isChecked(),
             f.model->getIntervalMode() == Weight);
}

void tst_WindowKeys::tabAndSpaceInACellEditor()
{
    KeyFixture f;
    QVERIFY(f.clickCell(0, 7));
    const QString before = f.model->index(0, 7).data().toString();
    // Opens the editor, which takes the focus, so the keys that follow go through a line edit and
    // not through the table.
    f.table->edit(f.model->index(0, 7));
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    f.press(Qt::Key_5);
    // The typed 5 replaces the old text. It is the pending entry that must not end up in the cell.
    QCOMPARE(editor->text(), QStringLiteral("5"));

    f.press(Qt::Key_Space);
    QCOMPARE(f.model->getIntervalMode(), Weight);
    QVERIFY(f.child<QRadioButton>("weightRadioButton")->isChecked());
    // Back to sizes, so that the cell can be edited as a size again.
    f.press(Qt::Key_Space);
    QCOMPARE(f.model->getIntervalMode(), Size);

    // Opens an editor again and fetches it anew; the earlier pointer is not used after the mode
    // has changed.
    f.table->edit(f.table->currentIndex());
    editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    f.press(Qt::Key_Tab);
    QCOMPARE(f.model->getDisplayMode(), Cents);
    QVERIFY(f.child<QRadioButton>("centsRadioButton")->isChecked());
    // The focus stays in the table, and nothing typed was taken as an entry.
    QWidget *focused = QApplication::focusWidget();
    // Either answer is fine: the table itself, or an editor that lives inside it.
    QVERIFY(focused == f.table || f.table->isAncestorOf(focused));
    f.press(Qt::Key_Tab);
    QCOMPARE(f.model->getDisplayMode(), Decimal);
    // Read in the modes it was first read in, since both have been swapped back. A 5 taken as an
    // entry would show here.
    QCOMPARE(f.model->index(0, 7).data().toString(), before);
    QCOMPARE(f.table->currentIndex(), f.model->index(0, 7));
}

// Steps by repetition are 12 here, and the range stays between 2 and 1024. A step that would leave
// these limits is dropped whole, not shortened to the limit.
void tst_WindowKeys::rangeKeys_data()
{
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("expected");

    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    // 13 - 12 = 1 lies below the least range of 2, so nothing changes.
    QTest::newRow("Shift+Minus at one repetition") << 13 << int(Qt::Key_Minus) << shift << 13;
    QTest::newRow("Shift+Plus adds a repetition") << 13 << int(Qt::Key_Plus) << shift << 25;
    QTest::newRow("Shift+Minus takes one away") << 25 << int(Qt::Key_Minus) << shift << 13;
    QTest::newRow("Underscore takes one away")
        << 25 << int(Qt::Key_Underscore) << Qt::KeyboardModifiers(Qt::ShiftModifier) << 13;
    // 14 - 12 = 2 is just allowed. Underscore takes off a repetition with Ctrl held as well.
    QTest::newRow("Underscore with any modifiers")
        << 14 << int(Qt::Key_Underscore) << Qt::KeyboardModifiers(Qt::ControlModifier) << 2;
    QTest::newRow("Underscore at one repetition")
        << 13 << int(Qt::Key_Underscore) << Qt::KeyboardModifiers() << 13;
    // 1020 + 12 = 1032 is too much, and the range stays at 1020 instead of going to 1024.
    QTest::newRow("Shift+Plus that would pass 1024") << 1020 << int(Qt::Key_Plus) << shift << 1020;
    // 1012 + 12 = 1024 reaches the limit exactly and is accepted.
    QTest::newRow("Shift+Plus up to 1024") << 1012 << int(Qt::Key_Plus) << shift << 1024;
    QTest::newRow("Equal at 1024") << 1024 << int(Qt::Key_Equal) << Qt::KeyboardModifiers() << 1024;
    QTest::newRow("Ctrl+Minus at 2")
        << 2 << int(Qt::Key_Minus) << Qt::KeyboardModifiers(Qt::ControlModifier) << 2;
}

void tst_WindowKeys::rangeKeys()
{
    QFETCH(int, range);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);

    KeyFixture f;
    f.rangeBox->setValue(range);
    f.press(key, modifiers);
    // The box and the model are both compared, so a key that moves one without the other fails.
    QTEST(f.rangeBox->value(), "expected");
    QTEST(f.model->getRange(), "expected");
}

void tst_WindowKeys::escapeTwice()
{
    KeyFixture f;
    QVERIFY(f.clickCell(2, 5));
    KeyProbe probe(f.table);

    f.press(Qt::Key_Escape);
    QVERIFY(!f.framed());
    QVERIFY(!f.table->selectionModel()->hasSelection());
    QVERIFY(!f.table->currentIndex().isValid());
    // The first Escape was used up by the reset and must not reach the table as well.
    QVERIFY(probe.pressed.isEmpty());

    // No cell is framed any more, so the same key now passes through to the table.
    f.press(Qt::Key_Escape);
    QCOMPARE(probe.pressed, QList<int>{Qt::Key_Escape});
}

void tst_WindowKeys::temperamentBoxTakesTheFrame()
{
    KeyFixture f;
    QVERIFY(f.clickCell(2, 5));
    auto *box = f.child<QPlainTextEdit>("temperamentBox");
    // A scroll area receives mouse events on its viewport; a click sent to the box itself would
    // not act like a user's.
    QTest::mouseClick(box->viewport(), Qt::LeftButton);
    QTRY_VERIFY(box->hasFocus());
    QVERIFY(!f.framed());
    QVERIFY(!f.table->selectionModel()->hasSelection());

    // No cell has the frame now, so the arrows do nothing.
    KeyProbe probe(box);
    f.press(Qt::Key_Down);
    // The box has the focus but does not see the arrow: with the frame gone, the window swallows
    // it.
    QVERIFY(probe.pressed.isEmpty());
}

void tst_WindowKeys::fileKeys_data()
{
    QTest::addColumn<QKeySequence::StandardKey>("key");
    QTest::addColumn<int>("acceptMode");

    // The library file can not be saved over: Save asks where, like Save As.
    QTest::newRow("Save") << QKeySequence::Save << int(QFileDialog::AcceptSave);
    QTest::newRow("Save As") << QKeySequence::SaveAs << int(QFileDialog::AcceptSave);
    QTest::newRow("Open") << QKeySequence::Open << int(QFileDialog::AcceptOpen);
}

void tst_WindowKeys::fileKeys()
{
    // A standard key stands for whatever the platform binds to it, so the sequence is looked up
    // while the test runs.
    QFETCH(QKeySequence::StandardKey, key);
    const QKeySequence sequence(key);
    if (sequence.isEmpty())
        QSKIP("no such key binding on this platform");

    KeyFixture f;
    // No accept mode has this value, so a dialog that never came up fails the comparison below.
    int acceptMode = -1;
    // Set up before the key press, which may not return until the dialog is closed.
    onFileDialog(this, [&acceptMode](QFileDialog *dialog) { acceptMode = dialog->acceptMode(); });
    f.press(sequence[0].key(), sequence[0].keyboardModifiers());
    // The answer writes to a local variable, so the test waits here until the dialog has gone
    // before reading it.
    QTRY_VERIFY(!QApplication::activeModalWidget());

    QTEST(acceptMode, "acceptMode");
    // The dialog was rejected, so the scale space must be the one the window started with.
    QCOMPARE(f.child<QComboBox>("scaleSpaceCombo")->currentText(), QStringLiteral("12edo"));
}

void tst_WindowKeys::keysInsideAFileDialogAreTheDialogs()
{
    KeyFixture f;
    // Chosen so that a leak would show: Underscore would take 25 down to 13, and Equal would raise
    // it by one. A leaked Space would swap the interval mode.
    f.rangeBox->setValue(25);
    QString typed;
    bool nested = false;
    onFileDialog(this, [&typed, &nested](QFileDialog *dialog) {
        // This is the object name inside Qt's own file dialog; a native dialog of the platform has
        // no such child.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        name->setFocus();
        name->clear();
        // Each of these keys is a binding in the main window, except A, which is plain text.
        for (const int key : {Qt::Key_A, Qt::Key_Underscore, Qt::Key_Space, Qt::Key_Equal})
            QTest::keyClick(dialog->windowHandle(), Qt::Key(key),
                            key == Qt::Key_Underscore ? Qt::ShiftModifier : Qt::NoModifier);
        // Ctrl+S once more would open a second dialog over this one.
        QTimer::singleShot(200, dialog, [&nested, dialog] {
            // Set up before Ctrl+S is pressed: a second modal dialog would hold up that call, and
            // this timer would be what closes it.
            if (auto *second = qobject_cast<QDialog *>(QApplication::activeModalWidget());
                second && second != dialog) {
                nested = true;
                second->reject();
            }
        });
        QTest::keyClick(dialog->windowHandle(), Qt::Key_S, Qt::ControlModifier);
        // Longer than the 200 ms above, so the check for a second dialog has run before this
        // dialog is closed.
        QTest::qWait(300);
        // Read after Ctrl+S, so a character that key might have added would be seen too.
        typed = name->text();
    });
    // The library file is saved elsewhere: Save asks where.
    f.press(Qt::Key_S, Qt::ControlModifier);
    QTRY_VERIFY(!QApplication::activeModalWidget());

    QCOMPARE(typed, QStringLiteral("a_ ="));
    QVERIFY(!nested);
    // Still 25, so neither Underscore nor Equal got through to the window behind the dialog.
    QCOMPARE(f.rangeBox->value(), 25);
    QCOMPARE(f.model->getIntervalMode(), Size);
}

void tst_WindowKeys::copy_data()
{
    QTest::addColumn<int>("display");
    QTest::addColumn<int>("interval");
    QTest::addColumn<QString>("expected");

    // Twenty-one decimals, where the cell itself shows 1.5: the copy takes the stored value and
    // not the rounded text.
    QTest::newRow("size as a ratio")
        << int(Decimal) << int(Size) << QStringLiteral("1.500000000000000000000e+00");
    // About 701.955. It is computed here because the last digits depend on the width of long
    // double, which differs between platforms.
    QTest::newRow("size in cents")
        << int(Cents) << int(Size) << testsupport::streamText(1200 * log2l(1.5L), 21, true);
    // The display is set to cents, but a weight is no size and is copied as a plain number.
    QTest::newRow("weight") << int(Cents) << int(Weight)
                            << QStringLiteral("1.000000000000000000000e+00");
}

void tst_WindowKeys::copy()
{
    QFETCH(int, display);
    QFETCH(int, interval);

    KeyFixture f;
    QVERIFY(f.clickCell(0, 7));
    // Confirms the starting point before the modes change: the cell shows a short decimal of the
    // value to be copied.
    QCOMPARE(f.model->index(0, 7).data().toString(), QStringLiteral("1.5"));
    if (display == Cents)
        f.child<QRadioButton>("centsRadioButton")->click();
    if (interval == Weight)
        f.child<QRadioButton>("weightRadioButton")->click();
    // Otherwise text left by an earlier row could pass for a successful copy.
    QGuiApplication::clipboard()->clear();

    f.press(Qt::Key_C, Qt::ControlModifier);
    QTEST(copied(), "expected");
}

using Cells = QMap<QString, QString>; // "row,column" to the text the cell shows

// Fields run right from the start cell and lines run down. The last column lists the cells
// expected to change, with the text they then show.
void tst_WindowKeys::paste_data()
{
    QTest::addColumn<QPoint>("start");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Cells>("written");

    const QString block = QStringLiteral("3/2\t5/4\n7/4\t9/8");
    // 7/4 falls on (1, 1), on the diagonal, and is dropped; 9/8 after it still lands on (1, 2).
    QTest::newRow("2 x 2 block beside the diagonal")
        << QPoint(0, 1) << block << Cells{{"0,1", "1.5"}, {"0,2", "1.25"}, {"1,2", "1.125"}};
    // 3/2 and 9/8 fall on the diagonal. The other two fall on (0, 1) and (1, 0), which mirror each
    // other, and the expected table leaves such a pair as it was.
    QTest::newRow("2 x 2 block on the diagonal writes nothing") << QPoint(0, 0) << block << Cells{};
    // The third field would be (2, 2), so 7/4 is dropped.
    QTest::newRow("one line into the diagonal") << QPoint(2, 0) << QStringLiteral("3/2\t5/4\t7/4")
                                                << Cells{{"2,0", "1.5"}, {"2,1", "1.25"}};
    QTest::newRow("Windows line ends") << QPoint(0, 1) << QStringLiteral("3/2\t5/4\r\n7/4\t9/8")
                                       << Cells{{"0,1", "1.5"}, {"0,2", "1.25"}, {"1,2", "1.125"}};
    // The empty second line would begin at (1, 1), on the diagonal, so it makes no difference
    // here.
    QTest::newRow("a trailing line end")
        << QPoint(0, 1) << QStringLiteral("3/2\t5/4\n") << Cells{{"0,1", "1.5"}, {"0,2", "1.25"}};
    // The empty last line is part of the block: its one field is the mirror of (1, 2).
    QTest::newRow("a trailing line end under a block")
        << QPoint(0, 1) << QStringLiteral("3/2\t5/4\r\n7/4\t9/8\r\n")
        << Cells{{"0,1", "1.5"}, {"0,2", "1.25"}, {"1,2", "1.067"}};
    // White space around a number is ignored. Columns 6 to 9 get abc, an empty field, 1/0 and inf,
    // and row 4 gets 0, - and nan; none of these is written, and 6/5 still counts on to column 10.
    QTest::newRow("junk and white space")
        << QPoint(3, 5) << QStringLiteral(" 3/2 \tabc\t\t1/0\tinf\t 6/5\n0\t-\tnan")
        << Cells{{"3,5", "1.5"}, {"3,10", "1.2"}};
    // The table ends at index 12, so 9/8 in column 13 and the whole third line fall outside. 5/4
    // and 8/7 meet the diagonal, and 7/4 and 6/5 mirror each other at (11, 12) and (12, 11), which
    // leaves two cells.
    QTest::newRow("fields past the table's edges")
        << QPoint(11, 10) << QStringLiteral("3/2\t5/4\t7/4\t9/8\n4/3\t6/5\t8/7\n1\t1\t1")
        << Cells{{"11,10", "1.5"}, {"12,10", "1.333"}};
}

void tst_WindowKeys::paste()
{
    QFETCH(QPoint, start);
    QFETCH(QString, text);
    QFETCH(Cells, written);

    KeyFixture f;
    makeCurrent(f, start);
    // Row by row, so the cell (r, c) is found at r * range + c in the loop below.
    const std::vector<ScaleSpaceModel::CellCache> before = testsupport::cachedCells(*f.model);
    QSignalSpy reset(f.model, &QAbstractItemModel::modelReset);

    pasteText(f, text);

    for (auto cell = written.cbegin(); cell != written.cend(); ++cell) {
        const QStringList at = cell.key().split(u',');
        QCOMPARE(f.model->index(at[0].toInt(), at[1].toInt()).data().toString(), cell.value());
    }
    // Every other cell of the same interval changes with the written one, nothing else.
    const int range = f.model->getRange();
    const int notes = f.notes();
    for (int r = 0; r < range; ++r) {
        for (int c = 0; c < range; ++c) {
            bool related = false;
            for (auto cell = written.cbegin(); cell != written.cend(); ++cell) {
                const QStringList at = cell.key().split(u',');
                // Indices a repetition apart mean the same note: a cell written at (12, 10) gives
                // 0 and 10, so (0, 10), (10, 0) and (10, 12) may change with it.
                const int a = at[0].toInt() % notes;
                const int b = at[1].toInt() % notes;
                related |= (r % notes == a && c % notes == b) || (r % notes == b && c % notes == a);
            }
            if (!related)
                QCOMPARE(f.model->cellCache(r, c).sizeText,
                         before[std::size_t(r) * range + c].sizeText);
        }
    }
    // A reset would throw away the selection and the current cell, so the paste has to report its
    // changes in a gentler way.
    QCOMPARE(reset.count(), 0);
    QCOMPARE(f.table->currentIndex(), f.model->index(start.x(), start.y()));
}

// weightFunction is an index into the combo box. arbitraryWeights has weights of the user's own
// pasted first, and weights makes the main paste itself one of weights instead of sizes.
void tst_WindowKeys::pasteLikeCellByCell_data()
{
    QTest::addColumn<int>("range");
    QTest::addColumn<bool>("cents");
    QTest::addColumn<int>("weightFunction");
    QTest::addColumn<bool>("arbitraryWeights");
    QTest::addColumn<bool>("weights");
    QTest::addColumn<QPoint>("start");
    QTest::addColumn<QString>("text");

    const QString junk = testsupport::junkClipboard(300, 60, 80, 7u);
    // Column 20 is 12 + 8, so the pasted cells span more than one repetition.
    QTest::newRow("sizes, a block with repetition cells")
        << 40 << false << 0 << false << false << QPoint(0, 20) << junk;
    QTest::newRow("sizes in cents, Benedetti weights")
        << 40 << true << 1 << false << false << QPoint(5, 0) << junk;
    // Ten fields from column 1 end at column 10, short of 12, so no pasted cell spans a
    // repetition.
    QTest::newRow("sizes over arbitrary weights, no repetition cell")
        << 40 << false << 1 << true << false << QPoint(0, 1)
        << QStringLiteral("3/2\t5/4\t\tabc\t7/4\t1.01\t9/8\t4/3\t6/5\t2");
    QTest::newRow("sizes over arbitrary weights, repetition cells")
        << 40 << false << 1 << true << false << QPoint(0, 20) << junk;
    QTest::newRow("weights") << 30 << false << 1 << false << true << QPoint(0, 15) << junk;
    // Entries of 1 or more divide every other weight: huge ones take weights to the bottom of
    // the normal range, where they stay, while later entries start afresh.
    const auto weightsToTheBottom = [](unsigned seed, const char *last) {
        // A mixture of huge, ordinary and tiny numbers with fields that are no number at all.
        // 1e-4000 lies below the range of a double.
        static const char *const entries[] = {"1e300", "0.5", "1", "3/2",   "1e-4000",   "abc",
                                              "7/8",   "",    "2", "1e299", "99999999/1"};
        // Started from a fixed seed, so the text is the same on every run. Unsigned arithmetic
        // wraps around by definition, which the generator below uses.
        unsigned state = seed;
        QString text;
        // Fifteen lines of fifteen fields from (0, 15) cover rows 0 to 14 and columns 15 to 29,
        // right up to the edge of a range of 30, without touching the diagonal.
        for (int line = 0; line < 15; ++line) {
            for (int field = 0; field < 15; ++field) {
                state = state * 1664525u + 1013904223u;
                // The low bits of such a generator repeat quickly, so the lowest eight are dropped
                // before the remainder picks an entry.
                text += QLatin1StringView(entries[(state >> 8) % std::size(entries)]);
                text += field < 14 ? u'\t' : u'\n';
            }
        }
        // Into (15, 16), off the diagonal, after everything else.
        return text + u'\t' + QLatin1StringView(last);
    };
    QTest::newRow("weights to the bottom, a huge entry last")
        << 30 << false << 0 << false << true << QPoint(0, 15) << weightsToTheBottom(3u, "1e300");
    QTest::newRow("weights to the bottom, 1 last")
        << 30 << false << 1 << false << true << QPoint(0, 15) << weightsToTheBottom(5u, "1");
    // 0.25 is below 1, so unlike the last entries of the two rows before, it does not divide the
    // other weights.
    QTest::newRow("weights to the bottom, a small entry last")
        << 30 << false << 1 << false << true << QPoint(0, 15) << weightsToTheBottom(9u, "0.25");
    // From (37, 38) only rows 37 to 39 and columns 38 and 39 are left, so nearly all of the text
    // falls outside.
    QTest::newRow("the corner of the table")
        << 40 << false << 0 << false << false << QPoint(37, 38) << junk;
}

void tst_WindowKeys::pasteLikeCellByCell()
{
    QFETCH(int, range);
    QFETCH(bool, cents);
    QFETCH(int, weightFunction);
    QFETCH(bool, arbitraryWeights);
    QFETCH(bool, weights);
    QFETCH(QPoint, start);
    QFETCH(QString, text);

    KeyFixture f;
    f.rangeBox->setValue(range);
    if (cents)
        f.child<QRadioButton>("centsRadioButton")->click();
    f.child<QComboBox>("weightFuncCombo")->setCurrentIndex(weightFunction);
    // Built after the range and the display mode are set, because it copies them once.
    Twin twin(f);
    const WeightFunctionTable functions = populateWeightFunctionsMap();
    // Picked by the same index as in the combo box, which holds only if the box lists the
    // functions in the order of this table.
    const SizeToWeightFunction function = functions.at(std::size_t(weightFunction)).second;
    twin.model.setWeightFunction([function](long double s) { return function(s); });

    if (arbitraryWeights) {
        // Weights of the user's own first, the same on both sides.
        const QString weightText = QStringLiteral("0.5\t0.25\t0.125\n0.75\t\t0.375");
        f.child<QRadioButton>("weightRadioButton")->click();
        twin.model.setIntervalMode(Weight);
        QVERIFY(f.clickCell(0, 3));
        pasteText(f, weightText);
        testsupport::pasteCellByCell(twin.model, weightText, 0, 3);
        f.child<QRadioButton>("sizeRadioButton")->click();
        twin.model.setIntervalMode(Size);
        // Makes sure that the preparation took: weights entered by hand put the model in this
        // mode, which the rows in question need.
        QCOMPARE(f.model->getWeightMode(), Arbitrary);
    }
    if (weights) {
        f.child<QRadioButton>("weightRadioButton")->click();
        twin.model.setIntervalMode(Weight);
    }
    // The two models must agree before the paste, or a difference found afterwards would say
    // nothing about it.
    QCOMPARE(testsupport::firstDifference(*f.model, testsupport::cachedCells(twin.model)),
             QString());

    makeCurrent(f, start);
    // Created after the preparation, which changes data as well, so that the count below belongs
    // to the paste alone.
    QSignalSpy changed(f.model, &QAbstractItemModel::dataChanged);
    pasteText(f, text);
    const int taken = testsupport::pasteCellByCell(twin.model, text, start.x(), start.y());

    // If the slow path had taken nothing, two untouched tables would agree and the comparison
    // would prove nothing.
    QVERIFY(taken > 0);
    QCOMPARE(testsupport::firstDifference(*f.model, testsupport::cachedCells(twin.model)),
             QString());
    QCOMPARE(f.model->getWeightMode(), twin.model.getWeightMode());
    // The view hears of the paste once, for the whole table.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex(), f.model->index(0, 0));
    QCOMPARE(changed.first().at(1).toModelIndex(), f.model->index(range - 1, range - 1));
    // A paste that runs past the edge must not enlarge the table.
    QCOMPARE(f.model->getRange(), range);
    QCOMPARE(f.notes(), 12);
}

// Backspace writes the ratio 1 whatever the display. A 0 written as if it were cents, or as a
// ratio, would be a different thing from the unison expected here.
void tst_WindowKeys::backspaceInCentsWritesAUnison()
{
    KeyFixture f;
    QVERIFY(f.clickCell(0, 7));
    f.child<QRadioButton>("centsRadioButton")->click();
    QCOMPARE(f.table->currentIndex(), f.model->index(0, 7));

    f.press(Qt::Key_Backspace);
    QCOMPARE(f.model->interval(0, 7).size, 1.0L);
    QCOMPARE(f.model->index(0, 7).data().toString(), QStringLiteral("0.0000e+00"));
    // (0, 7) and (7, 12) together make up the repetition of 2. With the first now 1, the second
    // has to be the whole 2.
    QCOMPARE(f.model->interval(7, 12).size, 2.0L);
}

void tst_WindowKeys::tooltips_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("expected");

    // The text counts notes from 1, so the cell (0, 7) is [1, 8]. Sizes appear both as a decimal
    // (d) and in cents (c).
    QTest::newRow("(0, 7) on 12edo") << 0 << 7
                                     << QStringLiteral("Interval: [1, 8]\n"
                                                       "Size (d): 1.5\n"
                                                       "Size (c): 7.019550008653874e+02\n"
                                                       "Weight: 1.000000000000000e+00");
    QTest::newRow("diagonal") << 4 << 4
                              << QStringLiteral("Interval: [5, 5]\n"
                                                "Size (d): 1\n"
                                                "Size (c): 0.000000000000000e+00\n"
                                                "Weight: 1.000000000000000e+00");
    // The mirror of the first row: 1 / 1.5 = 0.666..., the cents change sign and the weight stays
    // the same.
    QTest::newRow("below the diagonal") << 7 << 0
                                        << QStringLiteral("Interval: [8, 1]\n"
                                                          "Size (d): 0.666666666666667\n"
                                                          "Size (c): -7.019550008653874e+02\n"
                                                          "Weight: 1.000000000000000e+00");
}

void tst_WindowKeys::tooltips()
{
    QFETCH(int, row);
    QFETCH(int, column);

    KeyFixture f;
    // Whatever the table shows, the tooltip tells everything.
    f.child<QRadioButton>("centsRadioButton")->click();
    f.child<QRadioButton>("weightRadioButton")->click();
    QTEST(f.window->makeTooltipText(f.model->index(row, column)), "expected");
}

void tst_WindowKeys::tooltipEventShowsTheCellsText()
{
    KeyFixture f;
    const QModelIndex cell = f.model->index(0, 7);
    // visualRect() is in the coordinates of the viewport, so the event goes to the viewport and
    // the global position is mapped from there.
    const QPoint where = f.table->visualRect(cell).center();
    QHelpEvent help(QEvent::ToolTip, where, f.table->viewport()->mapToGlobal(where));
    // sendEvent() returns true when the event was handled, so a table that ignores tooltip events
    // fails here already.
    QVERIFY(QApplication::sendEvent(f.table->viewport(), &help));
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), f.window->makeTooltipText(cell));
    // A tooltip belongs to the application and not to the fixture, so it would otherwise stay up
    // into the next test.
    QToolTip::hideText();
}

CORVANTH_TEST_CLASS(tst_WindowKeys)
#include "tst_windowkeys.moc"
