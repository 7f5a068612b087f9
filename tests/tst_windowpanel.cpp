/*
 * Tests the panel beside the interval table that analyses a finished tuning: its tables and
 * pictures, the mark that it is out of date, and its column of frequencies. For each data row
 * init() builds a new window and cleanup() destroys it and restores the stored reference pitch.
 * Tests of the window first call makeAndWait(), which runs a tuning and waits until the panel
 * shows it, then change the table, the panel or the sound controls and read the outcome from child
 * widgets found by object name. Two tests instead feed hand-made analyses straight to models and
 * views. Answers to dialogs are armed before the action that opens them.
 */
#include "app/constants.h"
#include "audio/tuningplayer.h"
#include "db/dbmanager.h"
#include "model/numbertext.h"
#include "model/referencepitch.h"
#include "model/scalespace.h"
#include "model/tuninganalysis.h"
#include "model/tuningrequest.h"
#include "support/testsuite.h"
#include "support/testsupport.h"
#include "support/tunercontrols.h"
#include "support/windowfixture.h"
#include "support/windowtesting.h"
#include "table/errorshading.h"
#include "table/scalespacemodel.h"
#include "window/analysistableview.h"
#include "window/errormapview.h"
#include "window/intervalanalysismodel.h"
#include "window/noteanalysismodel.h"
#include "window/pitchlineview.h"
#include "window/soundcontrols.h"
#include "window/tuningpanel.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <QPainter>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

// Lets a list of notes be a column of the test data, which stores its values by meta type.
Q_DECLARE_METATYPE(std::vector<int>)

using Change = std::function<void(testsupport::WindowFixture &)>;
// A data row can carry an action on the window. It takes the fixture as an argument because Qt
// Test runs a _data function before init() has built the window for the row.
Q_DECLARE_METATYPE(Change)

class tst_WindowPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls init() before and cleanup() after each data row, and cleanup() also after a
    // failed check, so a row that stops early does not leave its window or pitch behind.
    void init();
    void cleanup();

    void panelFillsAfterMake();
    void closesAndComesBack();
    void outOfDateAfterTableChanges_data();
    void outOfDateAfterTableChanges();
    void outOfDateExportAsksFirst_data();
    void outOfDateExportAsksFirst();
    void tableUnchangedWithShadingOff();
    void tooltipGainsTunedLines();
    void intervalsSort_data();
    void intervalsSort();
    void copiesRowsAsTabSeparatedText();
    void fractionToleranceIsTheUsers();
    void errorMapHoverAndClick();
    void picturesSave_data();
    void picturesSave();
    void saveDialogReportsInTheStatusBar();
    void degenerateTuningPaintsAndSorts();
    void panelKeepsAnsweringWhileTuning();
    void hzColumnFromNoteOne_data();
    void hzColumnFromNoteOne();
    void hzColumnOfTheWindowsTuning_data();
    void hzColumnOfTheWindowsTuning();
    void referencePitchReachesEveryView();

private:
    // Asked for anew on each call, since the panel belongs to the window of the present row.
    TuningPanel *panel() const { return fixture->window->panel(); }
    // Make with the window's current settings; true once the panel shows the new analysis.
    bool makeAndWait();
    // Looks the widget up by type and object name. The result is null when no child of the panel
    // matches both, so the names used in the tests have to stay in step with the panel's.
    template <typename T> T *panelChild(const char *name) const
    {
        return panel()->findChild<T *>(QLatin1String(name));
    }

    // Owns the window of the present row and is empty between rows.
    std::unique_ptr<testsupport::WindowFixture> fixture;
};

void tst_WindowPanel::initTestCase()
{
    QVERIFY(testsupport::libraryFolderIsIsolated());
    dbManager::initialise();
}

void tst_WindowPanel::init()
{
    fixture = std::make_unique<testsupport::WindowFixture>();
    QVERIFY(fixture->window);
    QVERIFY(panel());
}

void tst_WindowPanel::cleanup()
{
    // The window goes first, so none is left to react when the pitch is put back. Without the
    // reset, the 300 Hz stored by the reference pitch test would reach later runs that count on
    // the default.
    fixture.reset();
    referencePitch::store(referencePitch::defaultHz);
}

// The spy is made before Make is pressed, as the analysis may be shown while the tuning is still
// being waited for. That is why the count is checked first: wait() notices just the signals that
// arrive during the wait, and would time out after a signal that had already come. The result is
// false if the tuning or the analysis fails to arrive.
bool tst_WindowPanel::makeAndWait()
{
    QSignalSpy shown(panel(), &TuningPanel::analysisShown);
    tunercontrols::pressMake(*fixture->window);
    return tunercontrols::waitForTuning(*fixture->window) &&
           (shown.count() > 0 || shown.wait(10000));
}

void tst_WindowPanel::panelFillsAfterMake()
{
    MainWindow *window = fixture->window.get();
    QCOMPARE(window->dockWidgetArea(panel()), Qt::RightDockWidgetArea);
    QVERIFY(panel()->isVisible());
    QVERIFY(panel()->features().testFlag(QDockWidget::DockWidgetFloatable));
    QVERIFY(panel()->features().testFlag(QDockWidget::DockWidgetClosable));
    // Before the first tuning there is no analysis to show.
    QVERIFY(!panel()->shownAnalysis());

    QVERIFY(makeAndWait());
    const auto analysis = panel()->shownAnalysis();
    QVERIFY(analysis);
    auto *notes = panelChild<AnalysisTableView>("noteTable");
    auto *intervals = panelChild<AnalysisTableView>("intervalTable");
    QCOMPARE(notes->model()->rowCount(), 13);
    // Each pair of the 13 notes has one row: 13 * 12 / 2 = 78.
    QCOMPARE(intervals->model()->rowCount(), 78);
    const QStringList firstNote{"1", "1.0", "0.000", "1/1", "", "0.000"};
    for (int column = 0; column < firstNote.size(); ++column)
        QCOMPARE(notes->model()->index(0, column).data().toString(), firstNote.at(column));
    QCOMPARE(notes->model()->index(12, NoteAnalysisModel::RatioColumn).data().toString(),
             QStringLiteral("2.0"));

    // The cents the output box shows, to the panel's three places.
    const QStringList box = tunercontrols::outputText(*window).split(u'\n');
    // The box has a heading line followed by one line per note, so the value for a row is at cents
    // + 1 + row. It is rounded by the same centsText() that the panel's texts are compared with.
    const qsizetype cents = box.indexOf(QStringLiteral("Cents tuning"));
    for (int row = 0; row < 13; ++row)
        QCOMPARE(notes->model()->index(row, NoteAnalysisModel::CentsColumn).data().toString(),
                 centsText(box.at(cents + 1 + row).toDouble()));

    // Worst first.
    const auto *intervalModel = qobject_cast<IntervalAnalysisModel *>(intervals->model());
    // The addresses are compared, not the values: the model's first row must be that very interval
    // of the shown analysis.
    QCOMPARE(&intervalModel->intervalAt(0), &analysis->intervals()[*analysis->summary().largest]);

    QCOMPARE(panelChild<QLabel>("tuningSummary")->text(), summaryLines(*analysis).join(u'\n'));
    const QString settings = panelChild<QLabel>("tuningSettings")->text();
    // Just the beginning is compared, because the time of making follows it. Notes are counted
    // from 1 here.
    QVERIFY2(settings.startsWith(QStringLiteral("12edo, range 13, notes 1-13, fixed 1, Uniform, "
                                                "attenuation 50, dial 500 of 1000; made ")),
             qPrintable(settings));
    QVERIFY(!panel()->isOutOfDate());
    QVERIFY(!panelChild<QLabel>("tuningOutOfDate")->isVisible());
}

void tst_WindowPanel::closesAndComesBack()
{
    QAction *toggle = fixture->window->findChild<QAction *>(QStringLiteral("showTuningPanel"));
    QVERIFY(toggle);
    // A shortcut works while the panel is hidden only if its action belongs to something that
    // stays visible, here the window itself.
    QVERIFY(fixture->window->actions().contains(toggle));
    panel()->close();
    QVERIFY(!panel()->isVisible());
    toggle->trigger();
    QVERIFY(panel()->isVisible());
    // Its shortcut hides and shows it as well, through the window's key filter.
    const auto pressShortcut = [this] {
        // The key goes to the window handle and not to a widget, so it passes through the
        // application's event handling as a pressed key would.
        QTest::keyClick(fixture->window->windowHandle(), Qt::Key_T,
                        Qt::ControlModifier | Qt::ShiftModifier);
    };
    pressShortcut();
    QVERIFY(!panel()->isVisible());
    pressShortcut();
    QVERIFY(panel()->isVisible());
    // Being hidden and shown again must not move the panel from its place.
    QCOMPARE(fixture->window->dockWidgetArea(panel()), Qt::RightDockWidgetArea);
}

// The rows with true change something the tuning was computed from: a size, a weight, the notes or
// which of them are fixed. The rows with false change how the table looks or what is selected, or
// leave each weight as it was.
void tst_WindowPanel::outOfDateAfterTableChanges_data()
{
    using testsupport::WindowFixture;
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("outOfDate");
    QTest::newRow("edit a size") << Change([](WindowFixture &f) {
        f.model->setData(f.model->index(0, 4), QStringLiteral("1.3"), Qt::EditRole);
    }) << true;
    // In weight mode setData() writes the weight of the interval instead of its size, so the mode
    // has to be set first.
    QTest::newRow("edit a weight") << Change([](WindowFixture &f) {
        f.model->setIntervalMode(IntervalMode::Weight);
        f.model->setData(f.model->index(2, 5), QStringLiteral("0.5"), Qt::EditRole);
    }) << true;
    QTest::newRow("load a scale space") << Change([](WindowFixture &f) {
        f.window->changeScaleSpace(
            dbUtils::makeUrlString(QStringLiteral("19edo"), dbUtils::databaseDirectory));
    }) << true;
    QTest::newRow("insert a note")
        << Change([](WindowFixture &f) { emit f.horizontal->addNote(4, false); }) << true;
    QTest::newRow("delete a note")
        << Change([](WindowFixture &f) { emit f.horizontal->deleteNote(4); }) << true;
    QTest::newRow("new range") << Change([](WindowFixture &f) { f.rangeBox->setValue(14); })
                               << true;
    QTest::newRow("another weight function") << Change([](WindowFixture &f) {
        f.child<QComboBox>("weightFuncCombo")->setCurrentIndex(1);
    }) << true;
    QTest::newRow("fix a note") << Change([](WindowFixture &f) { f.window->fixNotes({5}, true); })
                                << true;
    // The window starts with uniform weights and an attenuation of 50. Moving the slider to 70
    // changes a setting but not a weight, so the tuning still holds.
    QTest::newRow("attenuation of uniform weights keeps every weight")
        << Change([](WindowFixture &f) { f.child<QSlider>("attenuationSlider")->setValue(70); })
        << false;
    QTest::newRow("cents display")
        << Change([](WindowFixture &f) { f.model->setDisplayMode(DisplayMode::Cents); }) << false;
    QTest::newRow("display precision")
        << Change([](WindowFixture &f) { f.model->setPrecision(9); }) << false;
    QTest::newRow("selecting notes") << Change([](WindowFixture &f) {
        f.window->selectNotes({2, 3}, true);
    }) << false;
}

void tst_WindowPanel::outOfDateAfterTableChanges()
{
    QFETCH(Change, change);
    QFETCH(bool, outOfDate);
    QVERIFY(makeAndWait());
    auto *box = fixture->child<QPlainTextEdit>("temperamentBox");
    const QString boxText = box->toPlainText();
    const QColor boxTextColour = box->palette().color(QPalette::Text);
    // Made after the tuning, so it counts just the signals that the change causes.
    QSignalSpy spy(panel(), &TuningPanel::outOfDateChanged);
    QVERIFY(spy.isValid());

    change(*fixture);
    QCoreApplication::processEvents();
    QCOMPARE(panel()->isOutOfDate(), outOfDate);
    // One change gives one signal, even if it touches several things at once, as inserting a note
    // does.
    QCOMPARE(spy.count(), outOfDate ? 1 : 0);
    QCOMPARE(panelChild<QLabel>("tuningOutOfDate")->isVisible(), outOfDate);
    QCOMPARE(panel()->windowTitle().contains(QStringLiteral("out of date")), outOfDate);
    // The box keeps its text; its look and tooltip say it no longer holds.
    QCOMPARE(box->toPlainText(), boxText);
    // Both sides are truth values: the colour differs from the remembered one exactly when the row
    // expects the tuning to be out of date.
    QCOMPARE(box->palette().color(QPalette::Text) != boxTextColour, outOfDate);
    QCOMPARE(box->toolTip().isEmpty(), !outOfDate);

    // Make brings both up to date again.
    QVERIFY(makeAndWait());
    QVERIFY(!panel()->isOutOfDate());
    QCOMPARE(box->palette().color(QPalette::Text), boxTextColour);
    QVERIFY(box->toolTip().isEmpty());
}

// The answer matters just where a question is expected; the first row uses NoButton because none
// should appear.
void tst_WindowPanel::outOfDateExportAsksFirst_data()
{
    QTest::addColumn<bool>("changeTable");
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<bool>("fileDialogShown");
    QTest::newRow("current: no question") << false << QMessageBox::NoButton << true;
    QTest::newRow("out of date, No") << true << QMessageBox::No << false;
    QTest::newRow("out of date, Yes") << true << QMessageBox::Yes << true;
}

void tst_WindowPanel::outOfDateExportAsksFirst()
{
    QFETCH(bool, changeTable);
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, fileDialogShown);
    QVERIFY(makeAndWait());
    if (changeTable)
        fixture->rangeBox->setValue(12);
    QAction *exportAction = fixture->window->findChild<QAction *>(QStringLiteral("exportScala"));
    QVERIFY(exportAction->isEnabled());

    // Shared with the answering timers, which may outlive this function: a question answered
    // No leaves the second one waiting for a file dialog that never comes.
    struct Answers
    {
        bool asked = false;
        bool fileDialog = false;
        bool over = false;
    };
    const auto answers = std::make_shared<Answers>();
    // Handles whichever dialog comes first. A message box is answered as the row says, and a
    // second answer is armed for the file dialog that may follow. Any other dialog counts as the
    // file dialog and is rejected, so nothing is exported.
    std::function<void(QWidget *)> respond = [answers, answer](QWidget *dialog) {
        if (answers->over)
            return;
        if (auto *question = qobject_cast<QMessageBox *>(dialog)) {
            answers->asked = true;
            question->button(answer)->click();
            // What follows the question, if anything.
            windowtesting::answerNextDialog(
                [answers](QWidget *next) {
                    answers->fileDialog = true;
                    static_cast<QDialog *>(next)->reject();
                },
                3000, [answers] { return !answers->fileDialog && !answers->over; });
            return;
        }
        answers->fileDialog = true;
        static_cast<QDialog *>(dialog)->reject();
    };
    windowtesting::answerNextDialog(respond, 5000, [answers] { return !answers->over; });
    exportAction->trigger();
    // Leaves a little time for a dialog that opens late. After that the flag is set, so a timer
    // still running does not answer a dialog of a later test.
    QTest::qWait(50);
    answers->over = true;
    QCOMPARE(answers->asked, changeTable);
    QCOMPARE(answers->fileDialog, fileDialogShown);
}

void tst_WindowPanel::tableUnchangedWithShadingOff()
{
    QWidget *viewport = fixture->table->viewport();
    // Pending events are handled first, so the picture shows the table after its updates and two
    // pictures can be compared pixel by pixel.
    const auto grabTable = [viewport] {
        QCoreApplication::processEvents();
        return viewport->grab().toImage();
    };
    const QImage before = grabTable();
    QVERIFY(makeAndWait());
    auto *shade = panelChild<QCheckBox>("shadeTable");
    QVERIFY(!shade->isChecked());
    // Without shading, a finished tuning must not change a single pixel of the table.
    QCOMPARE(grabTable(), before);

    shade->setChecked(true);
    const QImage shaded = grabTable();
    QVERIFY(shaded != before);
    // A tuned cell takes the map's colour of its error.
    const QRect cell = fixture->table->visualRect(fixture->model->index(0, 4));
    const std::optional<QColor> expected =
        panelChild<ErrorMapView>("errorMap")->shading().colourBetweenNotes(0, 4);
    QVERIFY(expected);
    QCOMPARE(shaded.pixelColor(cell.topLeft() + QPoint(2, 2)), *expected);

    // Off again, or out of date: the table is as it ever was.
    shade->setChecked(false);
    QCOMPARE(grabTable(), before);
    shade->setChecked(true);
    // A range there and back leaves the table as the tuning had it: current once more.
    fixture->rangeBox->setValue(12);
    fixture->rangeBox->setValue(13);
    QVERIFY(!panel()->isOutOfDate());
    // A new size for a tuned interval makes the analysis out of date, and the shading must vanish
    // although its box is still checked. One background pixel is compared instead of the whole
    // picture, because the text of the edited cell has changed too.
    fixture->model->setData(fixture->model->index(0, 4), QStringLiteral("1.3"), Qt::EditRole);
    QVERIFY(panel()->isOutOfDate());
    const QImage edited = grabTable();
    QCOMPARE(edited.pixelColor(cell.topLeft() + QPoint(2, 2)),
             before.pixelColor(cell.topLeft() + QPoint(2, 2)));
}

void tst_WindowPanel::tooltipGainsTunedLines()
{
    MainWindow *window = fixture->window.get();
    const QModelIndex fifth = fixture->model->index(0, 7);
    QCOMPARE(window->makeTooltipText(fifth).count(u'\n'), 3);
    QVERIFY(makeAndWait());
    const auto analysis = panel()->shownAnalysis();
    const QStringList lines = window->makeTooltipText(fifth).split(u'\n');
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines.at(0), QStringLiteral("Interval: [1, 8]"));
    // Every note of the table is tuned here, so index 7 of the analysis is note 8. Dividing by the
    // first note's ratio gives the size of the interval itself.
    const long double tuned = analysis->notes()[7].ratio / analysis->notes()[0].ratio;
    QCOMPARE(lines.at(4), QStringLiteral("Tuned (d): ") +
                              QString::fromStdString(formatLongDouble(tuned, 15, false)));
    QCOMPARE(lines.at(5),
             QStringLiteral("Error (c): ") +
                 signedCentsText(analysis->intervals()[analysis->intervalIndex(0, 7)].errorCents));
    // Downwards the error turns round.
    const QStringList down = window->makeTooltipText(fixture->model->index(7, 0)).split(u'\n');
    QCOMPARE(down.at(5),
             QStringLiteral("Error (c): ") +
                 signedCentsText(-analysis->intervals()[analysis->intervalIndex(0, 7)].errorCents));
    // A note with itself has no tuned interval, so its tooltip stays at four lines.
    QCOMPARE(window->makeTooltipText(fixture->model->index(3, 3)).count(u'\n'), 3);

    // The new range puts the analysis out of date, and the tooltip must stop quoting it.
    fixture->rangeBox->setValue(14);
    QCOMPARE(window->makeTooltipText(fifth).count(u'\n'), 3);
}

void tst_WindowPanel::intervalsSort_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<Qt::SortOrder>("order");
    using M = IntervalAnalysisModel;
    QTest::newRow("by error, flat first") << int(M::ErrorColumn) << Qt::AscendingOrder;
    QTest::newRow("by error, sharp first") << int(M::ErrorColumn) << Qt::DescendingOrder;
    QTest::newRow("by size of error, smallest first")
        << int(M::AbsoluteErrorColumn) << Qt::AscendingOrder;
    QTest::newRow("by weighted error, worst first")
        << int(M::WeightedErrorColumn) << Qt::DescendingOrder;
    QTest::newRow("by lower note") << int(M::FromColumn) << Qt::AscendingOrder;
    QTest::newRow("by lower note, down") << int(M::FromColumn) << Qt::DescendingOrder;
    QTest::newRow("by upper note") << int(M::ToColumn) << Qt::AscendingOrder;
}

// Checks three things for each column and order: the rows follow the order, each interval appears
// exactly once, and a selected interval stays selected while its row moves.
void tst_WindowPanel::intervalsSort()
{
    QFETCH(int, column);
    QFETCH(Qt::SortOrder, order);
    // Benedetti weights differ from interval to interval, so weighted error is its own order.
    fixture->child<QComboBox>("weightFuncCombo")->setCurrentIndex(1);
    QVERIFY(makeAndWait());
    auto *view = panelChild<AnalysisTableView>("intervalTable");
    auto *model = qobject_cast<IntervalAnalysisModel *>(view->model());
    // Watches the model during the sorts below and reports a broken model rule as a test failure.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    view->sortByColumn(column, order);
    QCOMPARE(model->rowCount(), 78);

    using M = IntervalAnalysisModel;
    using Interval = TuningAnalysis::IntervalError;
    // Repeats the order that the model should give. The second value matters for the note columns,
    // where it settles ties: the interval from 2 to 7 is {2, 7} by lower note and {7, 2} by upper
    // note. Intervals with equal errors may come in either order.
    const auto key = [column](const Interval &interval) -> std::pair<double, double> {
        switch (column) {
        case M::ErrorColumn:
            return {interval.errorCents, 0};
        case M::AbsoluteErrorColumn:
            return {std::fabs(interval.errorCents), 0};
        case M::WeightedErrorColumn:
            return {double(interval.weight) * std::fabs(interval.errorCents), 0};
        case M::FromColumn:
            return {interval.low, interval.high};
        default:
            return {interval.high, interval.low};
        }
    };
    // The selected interval is still the selected one after the sort.
    view->sortByColumn(M::FromColumn, Qt::AscendingOrder);
    // Sorted by lower note, rows 0 to 11 are the intervals from note 0 to notes 1 to 12, so row 5
    // is the interval from 0 to 6.
    view->selectRow(5);
    // The pointer stays good across the sort because sorting rearranges rows, not the intervals of
    // the analysis. The check below relies on that.
    const Interval *selected = &model->intervalAt(5);
    view->sortByColumn(column, order);
    QCOMPARE(view->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(&model->intervalAt(view->selectionModel()->selectedRows().constFirst().row()),
             selected);

    std::vector<bool> seen(78, false);
    for (int row = 0; row < 78; ++row) {
        const Interval &interval = model->intervalAt(row);
        const std::size_t index =
            panel()->shownAnalysis()->intervalIndex(interval.low, interval.high);
        // With 78 rows and no index seen twice, each of the 78 intervals has its row.
        // rowOfInterval() must lead back from the index to the same row.
        QVERIFY(!seen[index]);
        seen[index] = true;
        QCOMPARE(model->rowOfInterval(index), row);
        if (row > 0) {
            const auto previous = key(model->intervalAt(row - 1));
            const auto current = key(interval);
            // Equal keys pass in both directions; just a pair in the wrong order fails.
            QVERIFY(order == Qt::AscendingOrder ? !(current < previous) : !(previous < current));
        }
    }
}

void tst_WindowPanel::copiesRowsAsTabSeparatedText()
{
    QVERIFY(makeAndWait());
    auto *view = panelChild<AnalysisTableView>("noteTable");
    QAbstractItemModelTester tester(view->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Row 7 is selected before row 1, while the copied text must follow the order of the rows on
    // screen.
    view->selectionModel()->select(view->model()->index(7, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view->selectionModel()->select(view->model()->index(1, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Emptied first, so that text from an earlier copy can not make the comparison succeed.
    QApplication::clipboard()->clear();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    const auto *notes = qobject_cast<NoteAnalysisModel *>(view->model());
    QStringList expected;
    for (const int row : {1, 7}) {
        QStringList cells;
        for (int column = 0; column < NoteAnalysisModel::ColumnCount; ++column)
            cells << notes->text(row, column);
        expected << cells.join(u'\t');
    }
    QCOMPARE(QApplication::clipboard()->text(), expected.join(u'\n'));
    // A fixed text besides the one built from the model, so an error shared by text() and the
    // copying would still show.
    QVERIFY(expected.at(1).startsWith(QStringLiteral("8\t1.49856731693742\t700.301\t3/2\t")));

    // Sorting by note turns the rows round, and the selected notes stay selected.
    view->sortByColumn(NoteAnalysisModel::NoteColumn, Qt::DescendingOrder);
    QCOMPARE(view->model()->index(0, 0).data().toString(), QStringLiteral("13"));
    // Sorted downwards, note 8 comes before note 2, so the same two lines are expected in reverse.
    QCOMPARE(view->selectedText(), QStringList({expected.at(1), expected.at(0)}).join(u'\n'));
    const QStringList all = view->allText().split(u'\n');
    // One heading line and 13 notes.
    QCOMPARE(all.size(), 14);
    QVERIFY(all.at(0).startsWith(QStringLiteral("Note\tRatio\tCents\t")));
}

void tst_WindowPanel::fractionToleranceIsTheUsers()
{
    QVERIFY(makeAndWait());
    auto *notes = panelChild<AnalysisTableView>("noteTable")->model();
    // Note 8 lies 1.655 cents below 3/2.
    QCOMPARE(notes->index(7, NoteAnalysisModel::FractionColumn).data().toString(),
             QStringLiteral("3/2"));
    // wait() counts just what arrives while it waits, so the new analysis has to come through the
    // event loop after setValue() has returned.
    QSignalSpy shown(panel(), &TuningPanel::analysisShown);
    panelChild<QDoubleSpinBox>("fractionTolerance")->setValue(1.5);
    QVERIFY(shown.wait(5000));
    // At 1.655 cents the distance to 3/2 is now above the tolerance of 1.5, so the cell is empty
    // and does not name a poorer match.
    QCOMPARE(notes->index(7, NoteAnalysisModel::FractionColumn).data().toString(), QString());
    QVERIFY(notes->headerData(NoteAnalysisModel::FractionColumn, Qt::Horizontal, Qt::ToolTipRole)
                .toString()
                .contains(QStringLiteral("1.5")));
}

void tst_WindowPanel::errorMapHoverAndClick()
{
    QVERIFY(makeAndWait());
    // The map lies on a tab that is not in front at first. It gets its final size when shown, so
    // the geometry below is read after it has become visible.
    panelChild<QTabWidget>("tuningTabs")->setCurrentIndex(3);
    auto *map = panelChild<ErrorMapView>("errorMap");
    QTRY_VERIFY(map->isVisible());
    const QRectF area(map->rect());
    const QRectF cells = map->mapRect(area);
    const qreal side = cells.width() / 13;
    // The middle of column 7 and row 2: a cell is side wide, so its centre is half a side past 7 *
    // side and 2 * side. cellAt() answers with the row first, hence (2, 7).
    const QPointF point(cells.left() + side * 7.5, cells.top() + side * 2.5);
    QCOMPARE(map->cellAt(area, point), std::optional(std::make_pair(2, 7)));
    // A point just outside the cells belongs to none of them, though the map's widget may still
    // cover it.
    QCOMPARE(map->cellAt(area, cells.topLeft() - QPointF(2, 2)), std::nullopt);
    const auto analysis = panel()->shownAnalysis();
    QCOMPARE(map->cellText(2, 7), QStringLiteral("Notes 3-8: %1 cents, weight 1")
                                      .arg(signedCentsText(*analysis->errorBetweenNotes(2, 7))));
    QCOMPARE(map->cellText(4, 4), QString());

    // A click on the map makes the same cell current and selected in the table.
    QTest::mouseClick(map, Qt::LeftButton, Qt::NoModifier, point.toPoint());
    QCOMPARE(fixture->table->currentIndex(), fixture->model->index(2, 7));
    QVERIFY(fixture->table->selectionModel()->isSelected(fixture->model->index(2, 7)));
}

// The last two rows write below "file", which the test creates as an ordinary file, so opening the
// target must fail. The suffix in capitals checks that the format is found whatever the case.
void tst_WindowPanel::picturesSave_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("written");
    QTest::newRow("pitch line as PNG") << "pitchLine"
                                       << "line.png" << true;
    QTest::newRow("pitch line as SVG") << "pitchLine"
                                       << "line.svg" << true;
    QTest::newRow("error map as PNG") << "errorMap"
                                      << "map.png" << true;
    QTest::newRow("error map as SVG") << "errorMap"
                                      << "map.SVG" << true;
    QTest::newRow("PNG into a folder that is a file") << "errorMap"
                                                      << "file/map.png" << false;
    QTest::newRow("SVG into a folder that is a file") << "pitchLine"
                                                      << "file/line.svg" << false;
}

void tst_WindowPanel::picturesSave()
{
    QFETCH(QString, picture);
    QFETCH(QString, file);
    QFETCH(bool, written);
    QVERIFY(makeAndWait());
    QTemporaryDir folder;
    QFile blocker(folder.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto *view = panel()->findChild<TuningPicture *>(picture);
    QVERIFY(view);
    const QString path = folder.filePath(file);
    const QString problem = view->saveTo(path);
    if (!written) {
        // The message names the file without its folder and ends with the system's reason, that a
        // part of the path is not a directory.
        QCOMPARE(problem, QStringLiteral("Could not write ") + QFileInfo(file).fileName() +
                              QStringLiteral(": ") + qt_error_string(ENOTDIR));
        return;
    }
    QCOMPARE(problem, QString());
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    if (file.endsWith(QStringLiteral(".png"))) {
        const QImage image = QImage::fromData(bytes, "PNG");
        // The picture has the size of the view, but at least 320 by 200: each side is raised on
        // its own, so a view of 300 by 400 would be saved as 320 by 400.
        QCOMPARE(image.size(), view->size().expandedTo(QSize(320, 200)));
        // Something is painted besides the background.
        QVERIFY(image.pixelColor(image.width() / 2, image.height() / 2) != Qt::transparent);
    } else {
        // The closing tag shows that the file was written to its end.
        QVERIFY(bytes.contains("<svg"));
        QVERIFY(bytes.contains("</svg>"));
    }
}

void tst_WindowPanel::saveDialogReportsInTheStatusBar()
{
    QVERIFY(makeAndWait());
    QTemporaryDir folder;
    auto *map = panelChild<ErrorMapView>("errorMap");
    QStatusBar *status = fixture->window->statusBar();

    const QString path = folder.filePath(QStringLiteral("map.svg"));
    // The answer is armed first because saveWithDialog() does not return before its dialog is
    // done.
    windowtesting::answerNextFileDialog(path);
    map->saveWithDialog(QStringLiteral("svg"));
    QVERIFY(QFileInfo(path).size() > 0);
    // A successful save leaves the status bar empty; just a failure is reported there.
    QCOMPARE(status->currentMessage(), QString());

    QFile blocker(folder.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    windowtesting::answerNextFileDialog(folder.filePath(QStringLiteral("file/map.png")));
    map->saveWithDialog(QStringLiteral("png"));
    QCOMPARE(status->currentMessage(),
             QStringLiteral("Could not write map.png: ") + qt_error_string(ENOTDIR));

    // A cancelled dialog writes nothing and says nothing new.
    windowtesting::answerNextFileDialog(QString());
    map->saveWithDialog(QStringLiteral("png"));
    // The two files are map.svg from the first save and the blocking file itself. Neither the
    // failed nor the cancelled save has left anything behind.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 2);
}

// No engine gives such a tuning; a panel fed one still paints, sorts and names its cells.
void tst_WindowPanel::degenerateTuningPaintsAndSorts()
{
    TuningRequest request;
    request.notes = {0, 1, 2, 3};
    // Row i holds the intervals from note i to the notes above it, so four notes give 3 + 2 + 1 =
    // 6 of them.
    request.pattern = {{Interval(1.25L, 1), Interval(1.5L, 1), Interval(2, 1)},
                       {Interval(1.2L, 1), Interval(1.6L, 1)},
                       {Interval(4.0L / 3, 1)}};
    const long double infinity = std::numeric_limits<long double>::infinity();
    // The ratios 1, infinity, NaN and 2 give one error of each kind. Note 0 to 1 is infinitely
    // wide, "+inf"; note 1 to 3 is 2 / infinity = 0, "-inf"; note 0 to 3 is exactly 2, "0.000".
    // The three intervals that touch note 2 are "nan".
    const auto analysis = std::make_shared<const TuningAnalysis>(TuningAnalysis::analyse(
        request, {1, infinity, std::numeric_limits<long double>::quiet_NaN(), 2}, 12));
    QCOMPARE(analysis->intervals().size(), std::size_t(6));

    IntervalAnalysisModel intervals;
    intervals.setAnalysis(analysis);
    const auto errors = [&intervals] {
        QStringList texts;
        for (int row = 0; row < intervals.rowCount(); ++row)
            texts << intervals.text(row, IntervalAnalysisModel::ErrorColumn);
        return texts;
    };
    // Errors that are no number go last, whichever way.
    intervals.sort(IntervalAnalysisModel::ErrorColumn, Qt::DescendingOrder);
    QCOMPARE(errors(), QStringList({"+inf", "0.000", "-inf", "nan", "nan", "nan"}));
    intervals.sort(IntervalAnalysisModel::ErrorColumn, Qt::AscendingOrder);
    QCOMPARE(errors(), QStringList({"-inf", "0.000", "+inf", "nan", "nan", "nan"}));
    PitchLineView line;
    line.setAnalysis(analysis, 1200);
    ErrorMapView map;
    map.setAnalysis(analysis);
    // Both views draw straight into an image, so they need not be shown. The pixels are not
    // compared: what counts is that drawing values that are not finite comes to an end.
    QImage image(400, 400, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    line.render(painter, QRectF(image.rect()));
    map.render(painter, QRectF(image.rect()));
    QVERIFY(!map.cellText(0, 1).isEmpty());
}

void tst_WindowPanel::panelKeepsAnsweringWhileTuning()
{
    QVERIFY(makeAndWait());
    const auto analysis = panel()->shownAnalysis();
    // Every path through 45 notes: this runs until cancelled.
    tunercontrols::applyToWindow(*fixture->window, {"22edo", 45, {}, {}, 1, 50, 1000});
    tunercontrols::pressMake(*fixture->window);
    auto *cancel = fixture->child<QPushButton>("cancelButton");
    // An enabled Cancel button shows that the tuning is running.
    QVERIFY(cancel->isEnabled());
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(10);
    // The event loop turns: a loaded machine may run the timer late, never not at all.
    QTest::qWait(500);
    QVERIFY(ticks > 0);
    // The last tuning is still on show and paints.
    QCOMPARE(panel()->shownAnalysis(), analysis);
    QVERIFY(!panelChild<ErrorMapView>("errorMap")->grab().isNull());
    QVERIFY(panel()->isOutOfDate());
    QTest::mouseClick(cancel, Qt::LeftButton);
    // Waits for the cancelled run to end, so that cleanup() does not destroy the window in the
    // middle of it.
    QVERIFY(windowtesting::waitForTuning(fixture->window.get()));
}

// Notes count from 0 in this data, and an empty list stands for the notes 0 to 12.
void tst_WindowPanel::hzColumnFromNoteOne_data()
{
    QTest::addColumn<std::vector<int>>("notes");
    QTest::addColumn<double>("referenceHz");

    QTest::newRow("every note, middle C") << std::vector<int>{} << 261.6256;
    QTest::newRow("every note, A 440") << std::vector<int>{} << 440.0;
    // The lowest tuned note stands at its table size from note 1: 2^(2/12) for note 3.
    QTest::newRow("note 1 not tuned") << std::vector<int>{2, 4, 7, 9, 12} << 261.6256;
}

void tst_WindowPanel::hzColumnFromNoteOne()
{
    QFETCH(std::vector<int>, notes);
    QFETCH(double, referenceHz);

    // Twelve equal steps, analysed as the panel does: note n sounds at
    // referenceHz * 2^((n - 1) / 12), note 8 at 391.9954 Hz from middle C.
    if (notes.empty())
        for (int note = 0; note <= 12; ++note)
            notes.push_back(note);
    // The size of an interval depends just on the number of steps between its notes: 7 steps give
    // 2^(7/12), about 1.4983. Each has weight 1.
    const auto equalStep = [](int from, int to) {
        return Interval(std::pow(2.0L, (to - from) / 12.0L), 1);
    };
    const TuningRequest request = makeTuningRequest(notes, equalStep, {}, 0, true);
    std::vector<long double> tuning;
    // The ratios start from the lowest tuned note, which is always 1 here, even when that is not
    // note 1 of the table.
    for (const int note : notes)
        tuning.push_back(std::pow(2.0L, (note - notes.front()) / 12.0L));
    NoteAnalysisModel model;
    model.setAnalysis(
        std::make_shared<TuningAnalysis>(TuningAnalysis::analyse(request, tuning, 12)));
    // The second value brings the lowest tuned note back to its place above note 1. For note 3 it
    // is 2^(2/12), about 1.1225, so middle C gives 261.6256 * 1.1225, about 293.66 Hz.
    model.setPitch(referenceHz, double(std::pow(2.0L, notes.front() / 12.0L)));
    QCOMPARE(model.rowCount(), int(notes.size()));
    for (int row = 0; row < model.rowCount(); ++row) {
        const int note = notes[std::size_t(row)];
        const double expected = referenceHz * std::pow(2.0, note / 12.0);
        const double hz = model.frequencyHz(row);
        // The number is checked as a relative error, then the text to its four decimals.
        QVERIFY2(std::abs(hz / expected - 1) < 1e-9,
                 qPrintable(QStringLiteral("note %1: %2 Hz").arg(note + 1).arg(hz, 0, 'g', 17)));
        QCOMPARE(model.index(row, NoteAnalysisModel::HzColumn).data().toString(),
                 QString::number(expected, 'f', 4));
    }
    QCOMPARE(model.headerData(NoteAnalysisModel::HzColumn, Qt::Horizontal).toString(),
             QStringLiteral("Hz"));
    QVERIFY(model.headerData(NoteAnalysisModel::HzColumn, Qt::Horizontal, Qt::ToolTipRole)
                .toString()
                .contains(QStringLiteral("When note 1 is not tuned")));
}

void tst_WindowPanel::hzColumnOfTheWindowsTuning_data()
{
    // Unlike the data of hzColumnFromNoteOne(), these notes count from 1, as the window does.
    QTest::addColumn<std::vector<int>>("notes");

    QTest::newRow("every note") << std::vector<int>{};
    QTest::newRow("note 1 not tuned") << std::vector<int>{3, 5, 8, 10, 13};
}

void tst_WindowPanel::hzColumnOfTheWindowsTuning()
{
    QFETCH(std::vector<int>, notes);

    // The ratios the output box shows, from the lowest tuned note, times that note's size
    // from note 1.
    tunercontrols::applyToWindow(*fixture->window, {"12edo", 0, notes});
    QVERIFY(makeAndWait());
    const auto *model =
        qobject_cast<NoteAnalysisModel *>(panelChild<AnalysisTableView>("noteTable")->model());
    const QStringList box = tunercontrols::outputText(*fixture->window).split(u'\n');
    // As with the cents, a heading is followed by one line per tuned note, here with its ratio to
    // the lowest one.
    const qsizetype ratios = box.indexOf(QStringLiteral("Decimal tuning"));
    QVERIFY(ratios >= 0);
    const int lowest = notes.empty() ? 1 : notes.front();
    // The lowest note where the play keyboard puts it, so that the column names what the keys
    // play: its size from note 1 in the scale space, 9/8 for note 3 of the library's "12edo".
    const PlayableTuning &keys = fixture->window->findChild<SoundControls *>()->player()->tuning();
    // The player's notes count from 0, hence lowest - 1. The position found there is also that of
    // the ratio in the second list.
    const auto key = std::find(keys.notes.begin(), keys.notes.end(), lowest - 1);
    QVERIFY(key != keys.notes.end());
    const double lowestRatio = keys.ratios[std::size_t(key - keys.notes.begin())];
    QCOMPARE(lowestRatio, lowest == 1 ? 1.0 : 9.0 / 8.0);
    QCOMPARE(model->rowCount(), notes.empty() ? 13 : int(notes.size()));
    for (int row = 0; row < model->rowCount(); ++row) {
        // Note 3 of the second row stands at 261.6256 * 9/8, about 294.33 Hz, and not at the
        // 293.66 Hz of equal steps, because the size is taken from the table and not from the
        // tuning.
        const double expected = 261.6256 * lowestRatio * box.at(ratios + 1 + row).toDouble();
        QVERIFY2(std::abs(model->frequencyHz(row) / expected - 1) < 1e-9,
                 qPrintable(QStringLiteral("row %1: %2 Hz for %3 Hz")
                                .arg(row)
                                .arg(model->frequencyHz(row), 0, 'g', 12)
                                .arg(expected, 0, 'g', 12)));
    }
}

// The pitch can be changed in the panel or in the dialog of the sound controls. Either way the
// stored value, the player, the panel's box and the Hz column must end up the same.
void tst_WindowPanel::referencePitchReachesEveryView()
{
    QVERIFY(makeAndWait());
    auto *sound = fixture->window->findChild<SoundControls *>();
    QVERIFY(sound);
    TuningPlayer *player = sound->player();
    auto *view = panelChild<AnalysisTableView>("noteTable");
    const auto *model = qobject_cast<NoteAnalysisModel *>(view->model());
    auto *box = panelChild<QDoubleSpinBox>("panelReferencePitch");
    QVERIFY(box);
    QCOMPARE(box->value(), referencePitch::defaultHz);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QVERIFY(changed.isValid());

    // From the panel: stored, and the player that the keyboard plays through follows.
    box->setValue(440);
    QCOMPARE(referencePitch::load(), 440.0);
    QCOMPARE(player->referencePitch(), 440.0);
    // One change of pitch gives one dataChanged, for the Hz column, so the other columns are not
    // needlessly refreshed.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex().column(), int(NoteAnalysisModel::HzColumn));
    // Note 1 is the lowest tuned note here, so its frequency is the reference pitch itself.
    QCOMPARE(model->index(0, NoteAnalysisModel::HzColumn).data().toString(),
             QStringLiteral("440.0000"));
    // Row 7 of the table and step 7 of the player are the same note, so the column shows what the
    // key sounds.
    QVERIFY(std::abs(model->frequencyHz(7) / player->frequencyOfStep(7) - 1) < 1e-12);

    // From the dialog: the panel's box and column follow.
    const std::shared_ptr<bool> seen = windowtesting::answerNextDialog([](QWidget *dialog) {
        auto *pitch = dialog->findChild<QDoubleSpinBox *>(QStringLiteral("referencePitchSpinBox"));
        QVERIFY(pitch);
        QCOMPARE(pitch->value(), 440.0);
        pitch->setValue(300);
        static_cast<QDialog *>(dialog)->accept();
    });
    sound->findChild<QAction *>(QStringLiteral("referencePitchAction"))->trigger();
    QVERIFY(*seen);
    QCOMPARE(box->value(), 300.0);
    QCOMPARE(model->index(0, NoteAnalysisModel::HzColumn).data().toString(),
             QStringLiteral("300.0000"));
    QCOMPARE(referencePitch::load(), 300.0);

    // The same pitch again changes nothing.
    changed.clear();
    box->setValue(300);
    player->setReferencePitch(300);
    QCOMPARE(changed.count(), 0);
}

CORVANTH_TEST_CLASS(tst_WindowPanel)
#include "tst_windowpanel.moc"
