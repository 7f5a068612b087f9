// The main window as the program starts it, and the controls that change how the interval
// table is computed or shown.
#include "app/constants.h"
#include "db/dbmanager.h"
#include "support/testsuite.h"
#include "support/testsupport.h"
#include "support/windowtesting.h"
#include "table/scalespacedelegate.h"
#include "table/scalespacemodel.h"
#include "window/mainwindow.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDial>
#include <QFile>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QThreadPool>

#include <functional>

using windowtesting::child;

// Test data columns pass through Qt's meta-type system, so both function types have to be declared
// to it before controlsDriveTheModel_data() names them as columns. A row can then carry code to
// run, not only values.
Q_DECLARE_METATYPE(std::function<void(MainWindow *)>)
Q_DECLARE_METATYPE(std::function<bool(ScaleSpaceModel *)>)

namespace {

// The click goes to the viewport because visualRect() answers in viewport coordinates. The window
// has to be shown and the cell has to lie in the visible part of the table, or the click lands
// somewhere else.
void selectCell(MainWindow *window, int row, int column)
{
    auto *table = child<QTableView>(window, "scaleSpaceTable");
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(table->model()->index(row, column)).center());
}

} // namespace

// Qt Test runs the private slots in the order declared, and a slot with a _data partner once for
// each of its rows. A test that needs a window builds its own, so settings of the controls do not
// carry over; the library folder on disk is what the tests share.
class tst_Window : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void startState();
    void windowSize_data();
    void windowSize();
    void unusableDefaultFileFallsBackToTheBuiltIn_data();
    void unusableDefaultFileFallsBackToTheBuiltIn();

    void controlsDriveTheModel_data();
    void controlsDriveTheModel();
    void typedWeightShowsArbitraryWithoutRecomputing();
    void choosingArbitraryKeepsWeights();
    void loweringTheRangeDropsSelectedNotes();
    void frameBeyondTheRangeIsForgotten();
    void dialKeepsTheSelection();
    void clearDuringATuningChangesNothing();
    void closingDuringATuningWaitsForIt();

    void shiftFunctions_data();
    void shiftFunctions();
    void adjustedRange_data();
    void adjustedRange();
};

// When this check fails, Qt Test runs none of the tests. That matters because a test below deletes
// and overwrites the default scale space file, which must not happen in a user's own library.
void tst_Window::initTestCase()
{
    QVERIFY(testsupport::libraryFolderIsIsolated());
}

// Runs before every test and every data row. The fallback test depends on it: its first row leaves
// the default file deleted, and the next row begins by requiring that QFile::remove() finds one.
void tst_Window::init()
{
    dbManager::initialise();
}

// Pins the values the other tests count from. For example, stepping the precision by 2 must give 6
// and the range by 12 must give 25 only because they start at 4 and 13.
void tst_Window::startState()
{
    const auto window = windowtesting::shownWindow();
    QVERIFY(window);
    MainWindow *w = window.get();
    QCOMPARE(w->windowTitle(), QStringLiteral("12edo - Corvanth"));
    QCOMPARE(child<QComboBox>(w, "scaleSpaceCombo")->currentText(), QStringLiteral("12edo"));
    QVERIFY(child<QRadioButton>(w, "ratioRadioButton")->isChecked());
    QVERIFY(child<QRadioButton>(w, "sizeRadioButton")->isChecked());
    QCOMPARE(child<QSpinBox>(w, "precisionSpinBox")->value(), 4);
    QCOMPARE(child<QSpinBox>(w, "precisionSpinBox")->maximum(), 15);
    QCOMPARE(child<QSpinBox>(w, "rangeSpinBox")->value(), 13);
    QCOMPARE(child<QSpinBox>(w, "rangeSpinBox")->maximum(), 1024);
    auto *weights = child<QComboBox>(w, "weightFuncCombo");
    QCOMPARE(weights->count(), 3);
    QCOMPARE(weights->itemText(2), QStringLiteral("Arbitrary"));
    QCOMPARE(weights->currentText(), QStringLiteral("Uniform"));
    QCOMPARE(child<QSlider>(w, "attenuationSlider")->value(), 50);
    QCOMPARE(child<QDial>(w, "cutoffDial")->value(), 500);
    QVERIFY(child<QPlainTextEdit>(w, "temperamentBox")->toPlainText().isEmpty());
    QCOMPARE(child<QProgressBar>(w, "makeProgressBar")->value(), 0);
    QVERIFY(!child<QPushButton>(w, "saveButton")->isEnabled());
    QVERIFY(!child<QPushButton>(w, "cancelButton")->isEnabled());
    QVERIFY(child<QPushButton>(w, "makeButton")->isEnabled());
    QVERIFY(child<QPushButton>(w, "clearButton")->isEnabled());
    QVERIFY(!w->windowIcon().isNull());

    ScaleSpaceModel *model = windowtesting::tableModel(w);
    QCOMPARE(model->getDisplayMode(), DisplayMode::Decimal);
    QCOMPARE(model->getIntervalMode(), IntervalMode::Size);
    QCOMPARE(model->getWeightMode(), WeightMode::Function);
    QCOMPARE(model->getPrecision(), 4);
    QCOMPARE(model->getRange(), 13);
    QCOMPARE(model->getFixedNotes(), std::vector<int>{0});
    // The row is the lower note and the column the upper one, both counted from 0. Column 7 is the
    // fifth, 3/2, and column 12 the octave, which is the last column at a range of 13.
    QCOMPARE(model->data(model->index(0, 7)).toString(), QStringLiteral("1.5"));
    QCOMPARE(model->data(model->index(0, 12)).toString(), QStringLiteral("2"));
    QVERIFY(w->tableDelegate());
    QVERIFY(!w->tableDelegate()->getLastSelectedIndex());
}

void tst_Window::windowSize_data()
{
    QTest::addColumn<QSize>("available");
    QTest::addColumn<QSize>("window");
    // Two thirds of the available size, each side rounded to the nearest pixel: 1040 gives 693.33
    // and so 693, while 1366 in the next row gives 910.67 and so 911.
    QTest::newRow("1920 x 1040") << QSize(1920, 1040) << QSize(1280, 693);
    QTest::newRow("1366 x 728") << QSize(1366, 728) << QSize(911, 485);
}

void tst_Window::windowSize()
{
    QFETCH(QSize, available);
    QFETCH(QSize, window);
    QCOMPARE(windowSizeForScreen(available), window);

    // This window is not made visible, so the size compared here is the one its constructor set,
    // before a window manager could change it.
    const MainWindow shown;
    QCOMPARE(shown.size(),
             windowSizeForScreen(QGuiApplication::primaryScreen()->availableGeometry().size()));
}

void tst_Window::unusableDefaultFileFallsBackToTheBuiltIn_data()
{
    QTest::addColumn<QByteArray>("content");
    // Empty content stands for no file at all: the test deletes the default file and writes a new
    // one only when there is something to write.
    QTest::newRow("missing") << QByteArray();
    QTest::newRow("not SQLite") << QByteArray("not a scale space\n").repeated(100);
}

void tst_Window::unusableDefaultFileFallsBackToTheBuiltIn()
{
    QFETCH(QByteArray, content);
    const QString path = dbUtils::makeUrlString("12edo", dbUtils::databaseDirectory);
    QVERIFY(QFile::remove(path));
    if (!content.isEmpty()) {
        // The file lives in this block so that its destructor flushes and closes it before the
        // window below tries to open the same path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const MainWindow window;
    ScaleSpaceModel *model = windowtesting::tableModel(&window);
    // The title alone would not show that the table was filled, so the range and the fifth are
    // checked too. They equal what startState() finds with the default file in place.
    QCOMPARE(window.windowTitle(), QStringLiteral("12edo - Corvanth"));
    QCOMPARE(model->getRange(), 13);
    QCOMPARE(model->data(model->index(0, 7)).toString(), QStringLiteral("1.5"));
}

// A row pairs an action on the controls with a check that the model took it. The checks look at a
// computed cell or weight as well as at modes, so a setting that is stored without recomputing the
// table fails.
void tst_Window::controlsDriveTheModel_data()
{
    QTest::addColumn<std::function<void(MainWindow *)>>("action");
    QTest::addColumn<std::function<bool(ScaleSpaceModel *)>>("took");

    // An octave is 1200 cents. At the starting precision of 4 it is shown with four decimals in
    // exponent form.
    QTest::newRow("Cents") << std::function<void(MainWindow *)>([](MainWindow *w) {
        QTest::mouseClick(child<QRadioButton>(w, "centsRadioButton"), Qt::LeftButton);
    }) << std::function<bool(ScaleSpaceModel *)>([](ScaleSpaceModel *m) {
        return m->getDisplayMode() == DisplayMode::Cents &&
               m->data(m->index(0, 12)).toString() == QStringLiteral("1.2000e+03");
    });
    QTest::newRow("Weight") << std::function<void(MainWindow *)>([](MainWindow *w) {
        QTest::mouseClick(child<QRadioButton>(w, "weightRadioButton"), Qt::LeftButton);
    }) << std::function<bool(ScaleSpaceModel *)>([](ScaleSpaceModel *m) {
        return m->getIntervalMode() == IntervalMode::Weight &&
               m->data(m->index(0, 7)).toString() == QStringLiteral("1.0000e+00");
    });
    // The semitone is 16/15, or 1.066666..., which rounds to 1.06667 at six significant digits.
    // The old precision of 4 would give 1.067.
    QTest::newRow("precision") << std::function<void(MainWindow *)>([](MainWindow *w) {
        child<QSpinBox>(w, "precisionSpinBox")->stepBy(2);
    }) << std::function<bool(ScaleSpaceModel *)>([](ScaleSpaceModel *m) {
        return m->getPrecision() == 6 && m->data(m->index(0, 1)).toString() == "1.06667";
    });
    // A range of 25 covers notes 0 to 24, two octaves above the first, so the last column must
    // show 2 * 2 = 4.
    QTest::newRow("range") << std::function<void(MainWindow *)>([](MainWindow *w) {
        child<QSpinBox>(w, "rangeSpinBox")->stepBy(12);
    }) << std::function<bool(ScaleSpaceModel *)>([](ScaleSpaceModel *m) {
        return m->getRange() == 25 && m->rowCount() == 25 &&
               m->data(m->index(0, 24)).toString() == QStringLiteral("4");
    });
    // The expected weight is 1 over numerator times denominator: 3/2 gives 1/6 and 2/1 gives 1/2.
    // The slider's default of 50 makes the attenuation exponent 1, which leaves these values
    // unchanged.
    QTest::newRow("Benedetti") << std::function<void(MainWindow *)>([](MainWindow *w) {
        child<QComboBox>(w, "weightFuncCombo")->setCurrentIndex(1);
    }) << std::function<bool(ScaleSpaceModel *)>([](ScaleSpaceModel *m) {
        return m->getWeightMode() == WeightMode::Function && m->weightValue(0, 7) == 1.0L / 6 &&
               m->weightValue(0, 12) == 0.5L;
    });
    // The weight is raised to the power 10^(1 - slider/50). At 100 that is 10^-1, so the octave's
    // 0.5 becomes 0.5^0.1, about 0.933. The comparison is exact, so the expression has to follow
    // the same steps in long double.
    QTest::newRow("attenuation") << std::function<void(MainWindow *)>([](MainWindow *w) {
        child<QComboBox>(w, "weightFuncCombo")->setCurrentIndex(1);
        child<QSlider>(w, "attenuationSlider")->setValue(100);
    }) << std::function<bool(ScaleSpaceModel *)>([](ScaleSpaceModel *m) {
        return m->weightValue(0, 12) == powl(0.5L, powl(10, 1 - 100.0L / 50));
    });
}

// The cell is selected before the action, because the point is that it survives a reset of the
// model. Cell (2, 5) exists at both ranges used, 13 and 25, so no row has a reason to lose it.
void tst_Window::controlsDriveTheModel()
{
    QFETCH(std::function<void(MainWindow *)>, action);
    QFETCH(std::function<bool(ScaleSpaceModel *)>, took);
    const auto window = windowtesting::shownWindow();
    QVERIFY(window);
    auto *table = child<QTableView>(window.get(), "scaleSpaceTable");
    selectCell(window.get(), 2, 5);
    QCOMPARE(table->currentIndex(), table->model()->index(2, 5));

    action(window.get());

    QVERIFY(took(windowtesting::tableModel(window.get())));
    // The model was reset underneath the view; the selected cell is back.
    QCOMPARE(table->currentIndex(), table->model()->index(2, 5));
    QVERIFY(table->selectionModel()->isSelected(table->model()->index(2, 5)));
}

// Typing a weight turns the set of weights into an arbitrary one. The combo box has to show that
// without announcing an index change, and the model must keep its other weights instead of
// resetting.
void tst_Window::typedWeightShowsArbitraryWithoutRecomputing()
{
    const auto window = windowtesting::shownWindow();
    QVERIFY(window);
    ScaleSpaceModel *model = windowtesting::tableModel(window.get());
    QTest::mouseClick(child<QRadioButton>(window.get(), "weightRadioButton"), Qt::LeftButton);
    // Both spies start after the switch to weights, so a reset caused by that click is not
    // counted. The switch itself comes first because the table must show weights for the typed 0.5
    // to be stored as one.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    auto *combo = child<QComboBox>(window.get(), "weightFuncCombo");
    QSignalSpy comboChanges(combo, &QComboBox::currentIndexChanged);

    QVERIFY(model->setData(model->index(1, 3), QStringLiteral("0.5"), Qt::EditRole));

    QCOMPARE(combo->currentText(), QStringLiteral("Arbitrary"));
    QCOMPARE(model->getWeightMode(), WeightMode::Arbitrary);
    QCOMPARE(comboChanges.count(), 0);
    QCOMPARE(resets.count(), 0);
    QCOMPARE(model->weightValue(1, 3), 0.5L);
}

// Index 2 has no formula behind it: choosing it keeps the weights that are there. Benedetti is
// chosen first because its 1/6 for the fifth can be told apart from the 1 that Uniform gives.
void tst_Window::choosingArbitraryKeepsWeights()
{
    const auto window = windowtesting::shownWindow();
    QVERIFY(window);
    ScaleSpaceModel *model = windowtesting::tableModel(window.get());
    auto *combo = child<QComboBox>(window.get(), "weightFuncCombo");
    combo->setCurrentIndex(1);
    const long double fifth = model->weightValue(0, 7);
    QCOMPARE(fifth, 1.0L / 6);

    combo->setCurrentIndex(2);
    QCOMPARE(combo->currentText(), QStringLiteral("Arbitrary"));
    QCOMPARE(model->getWeightMode(), WeightMode::Arbitrary);
    QCOMPARE(model->weightValue(0, 7), fifth);

    // Going back to a function does recompute: the kept 1/6 must give way to the uniform 1.
    combo->setCurrentIndex(0);
    QCOMPARE(model->getWeightMode(), WeightMode::Function);
    QCOMPARE(model->weightValue(0, 7), 1.0L);
}

// Notes are counted from 0 in code and from 1 in the text box, so {2, 9, 12} reads as 3, 10, 13. A
// range of 9 keeps notes 0 to 8, which leaves only note 2.
void tst_Window::loweringTheRangeDropsSelectedNotes()
{
    const auto window = windowtesting::shownWindow();
    QVERIFY(window);
    auto *box = child<QPlainTextEdit>(window.get(), "selectionBox");
    window->selectNotes({2, 9, 12}, true);
    QCOMPARE(box->toPlainText(), QStringLiteral("Selection: 3, 10, 13"));

    auto *range = child<QSpinBox>(window.get(), "rangeSpinBox");
    range->setValue(9);
    QCOMPARE(box->toPlainText(), QStringLiteral("Selection: 3"));
    QCOMPARE(window->notesToSave(), std::vector<int>{2});
    // Raising the range makes notes 9 and 12 possible again, but dropped notes must not return to
    // the selection.
    range->setValue(13);
    QCOMPARE(box->toPlainText(), QStringLiteral("Selection: 3"));
}

// The delegate remembers the last selected cell on its own, apart from the table's selection.
// Lowering the range to 8 removes column 9, and the memory of cell (5, 9) has to go with it.
void tst_Window::frameBeyondTheRangeIsForgotten()
{
    const auto window = windowtesting::shownWindow();
    QVERIFY(window);
    auto *table = child<QTableView>(window.get(), "scaleSpaceTable");
    selectCell(window.get(), 5, 9);
    // The delegate may learn of the click only once events have run, hence the waiting check. The
    // selection is cleared afterwards so that nothing but the delegate's own memory is left to
    // test.
    QTRY_VERIFY(window->tableDelegate()->getLastSelectedIndex().has_value());
    table->clearSelection();

    auto *range = child<QSpinBox>(window.get(), "rangeSpinBox");
    range->setValue(8);
    range->setValue(13);
    QVERIFY(!window->tableDelegate()->getLastSelectedIndex().has_value());
}

// The dial affects only how a tuning is made, so moving it must not reset the model. The spy tells
// a selection that was left alone from one that was lost and restored.
void tst_Window::dialKeepsTheSelection()
{
    const auto window = windowtesting::shownWindow();
    QVERIFY(window);
    auto *table = child<QTableView>(window.get(), "scaleSpaceTable");
    selectCell(window.get(), 3, 8);
    QSignalSpy resets(table->model(), &QAbstractItemModel::modelReset);
    auto *dial = child<QDial>(window.get(), "cutoffDial");
    dial->setFocus();
    dial->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(dial->value(), 500 + dial->pageStep());
    QCOMPARE(resets.count(), 0);
    QCOMPARE(table->currentIndex(), table->model()->index(3, 8));
    QVERIFY(table->selectionModel()->isSelected(table->model()->index(3, 8)));
}

namespace {

// Long enough to be caught running: two octaves with no pruning at all.
void startLongTuning(MainWindow *window)
{
    // The settings go in before Make is clicked, so that the run uses them. The weight function
    // matters as much as the range: uniform weights take a quick method whatever the dial says. At
    // 1000 the dial is at its maximum.
    child<QSpinBox>(window, "rangeSpinBox")->setValue(40);
    child<QComboBox>(window, "weightFuncCombo")->setCurrentIndex(1);
    child<QDial>(window, "cutoffDial")->setValue(1000);
    child<QPushButton>(window, "makeButton")->click();
}

} // namespace

void tst_Window::clearDuringATuningChangesNothing()
{
    const auto window = windowtesting::shownWindow();
    QVERIFY(window);
    startLongTuning(window.get());
    auto *box = child<QPlainTextEdit>(window.get(), "temperamentBox");
    QCOMPARE(box->toPlainText(), QStringLiteral("Making tuning..."));
    QVERIFY(!child<QPushButton>(window.get(), "clearButton")->isEnabled());
    // The button is disabled while making; its slot must hold on its own too.
    QMetaObject::invokeMethod(window.get(), "handleClearClicked");
    // The slot was called directly, since the window lives in this thread, so its effect would
    // already be visible in the box.
    QCOMPARE(box->toPlainText(), QStringLiteral("Making tuning..."));
    child<QPushButton>(window.get(), "cancelButton")->click();
    QVERIFY(box->toPlainText().isEmpty());
}

void tst_Window::closingDuringATuningWaitsForIt()
{
    auto window = windowtesting::shownWindow();
    QVERIFY(window);
    startLongTuning(window.get());
    QThreadPool *pool = QThreadPool::globalInstance();
    // A wait of 0 ms only asks whether the pool is idle. It must not be, or the tuning ended early
    // and closing the window would prove nothing.
    QVERIFY(!pool->waitForDone(0));
    window.reset();
    // Left running, a tuning of 40 notes without pruning would keep its thread for hours; a
    // pool thread may still be winding down its bookkeeping for a moment.
    QVERIFY(pool->waitForDone(2000));
}

// A note moves by one for each repetition of the position at or below it, the pattern repeating
// every 12 notes. With position 5 and note 17, both 5 and 17 count, so adding gives 19 and
// removing gives 15.
void tst_Window::shiftFunctions_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("note");
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("removed");
    // Twelve notes.
    QTest::newRow("below the position") << 5 << 4 << 4 << 4;
    QTest::newRow("at the position") << 5 << 5 << 6 << 4;
    QTest::newRow("above it") << 5 << 9 << 10 << 8;
    QTest::newRow("past its repetition") << 5 << 17 << 19 << 15;
    QTest::newRow("start, repetition of note 0") << 0 << 12 << 14 << 10;
    // Position 12 is the end of the pattern and not the same as position 0: only one repetition
    // lies at or below note 12, so it moves by one where the row above moves by two.
    QTest::newRow("end of the pattern") << 12 << 12 << 13 << 11;
}

void tst_Window::shiftFunctions()
{
    QFETCH(int, position);
    QFETCH(int, note);
    QFETCH(int, added);
    QFETCH(int, removed);
    QCOMPARE(postAddNoteShift(position, note, 12), added);
    QCOMPARE(postRemoveNoteShift(position, note, 12), removed);
}

// The range is scaled by newNotes / oldNotes, rounded down when notes are gained and up when they
// are lost: 10 * 19 / 12 = 15.83 gives 15, and 10 * 5 / 12 = 4.17 gives 5.
void tst_Window::adjustedRange_data()
{
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("oldNotes");
    QTest::addColumn<int>("newNotes");
    QTest::addColumn<int>("adjusted");
    QTest::newRow("one octave and a note, fewer notes") << 13 << 12 << 7 << 8;
    QTest::newRow("two octaves and a note, more notes") << 25 << 12 << 19 << 39;
    QTest::newRow("part of an octave, more notes: down") << 10 << 12 << 19 << 15;
    QTest::newRow("part of an octave, fewer notes: up") << 10 << 12 << 5 << 5;
    QTest::newRow("same count") << 17 << 12 << 12 << 17;
    // With no old notes there is no ratio to scale by. The result is still one octave and a note
    // of the new space, 7 + 1 = 8.
    QTest::newRow("from a space without notes") << 13 << 0 << 7 << 8;
}

void tst_Window::adjustedRange()
{
    QFETCH(int, range);
    QFETCH(int, oldNotes);
    QFETCH(int, newNotes);
    QFETCH(int, adjusted);
    QCOMPARE(makeAdjustedRange(range, oldNotes, newNotes), adjusted);
}

CORVANTH_TEST_CLASS(tst_Window)
#include "tst_window.moc"
