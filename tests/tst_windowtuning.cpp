// Making a tuning from the window: the input, the background task, progress, the buttons and
// the output box.
#include "db/dbmanager.h"
#include "model/tuningmemory.h"
#include "model/tuningrequest.h"
#include "support/testsuite.h"
#include "support/testsupport.h"
#include "support/windowtesting.h"
#include "table/scalespacemodel.h"
#include "window/mainwindow.h"

#include <QAction>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDial>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <cmath>

using windowtesting::child;

namespace {

QStringList boxLines(MainWindow *window)
{
    // Splitting an empty text still gives one empty string, so an empty box comes back as a list
    // of size 1. The tests that expect an empty box look at toPlainText() instead.
    return child<QPlainTextEdit>(window, "temperamentBox")->toPlainText().split(u'\n');
}

void make(MainWindow *window)
{
    child<QPushButton>(window, "makeButton")->click();
}

// Long enough to be caught running: 40 notes with no pruning at all.
void startLongTuning(MainWindow *window)
{
    child<QSpinBox>(window, "rangeSpinBox")->setValue(40);
    child<QComboBox>(window, "weightFuncCombo")->setCurrentIndex(1);
    // cutoffFromDial() turns 1000 of 1000 into a cutoff of exactly 0, and that is what switches
    // the pruning off.
    child<QDial>(window, "cutoffDial")->setValue(1000);
    make(window);
}

// The tests fill this by position, so the order make, cancel, clear matters: {true, true, false}
// is a running tuning, {true, false, true} a finished or cancelled one.
struct ButtonStates
{
    bool make, cancel, clear;
    bool operator==(const ButtonStates &) const = default;
};

ButtonStates buttons(MainWindow *window)
{
    return {child<QPushButton>(window, "makeButton")->isEnabled(),
            child<QPushButton>(window, "cancelButton")->isEnabled(),
            child<QPushButton>(window, "clearButton")->isEnabled()};
}

// The values the progress bar took, in order.
QList<int> progressValues(const QSignalSpy &spy)
{
    // valueChanged is emitted only when the value differs from the last one, so a value set twice
    // in a row appears once here.
    QList<int> values;
    for (const QList<QVariant> &arguments : spy)
        values << arguments.at(0).toInt();
    return values;
}

} // namespace

class tst_WindowTuning : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void makesTheWholeRange();
    void tuningOfTheSelectedNotes();
    void weightedOrUnweighted_data();
    void weightedOrUnweighted();
    void cancelWhileIdle();
    void cancelWhileMaking();
    void makeDuringATuningRestartsIt();
    void clearEmptiesTheBox();
    void responsiveWhileMaking();
    void paintsWhileMakingOnAOneThreadPool();

    void cutoffFromTheDial_data();
    void cutoffFromTheDial();
    void reportLines();
    void memorySettingReachesTheEngine();
};

void tst_WindowTuning::initTestCase()
{
    // This check comes first so that a failure returns before initialise() is reached. Qt Test
    // then skips the tests of the class.
    QVERIFY(testsupport::libraryFolderIsIsolated());
    dbManager::initialise();
}

void tst_WindowTuning::makesTheWholeRange()
{
    const auto window = windowtesting::shownWindow();
    QVERIFY(window);
    auto *bar = child<QProgressBar>(window.get(), "makeProgressBar");
    make(window.get());
    // Read before the event loop has run again. Make stays enabled during a tuning because a
    // second press restarts it.
    QCOMPARE(buttons(window.get()), (ButtonStates{true, true, false}));
    QVERIFY(windowtesting::waitForTuning(window.get()));

    const QStringList lines = boxLines(window.get());
    // 13 notes give a heading and 13 sizes, an empty line, a second heading and 13 cents values: 2
    // * 13 + 3 = 29. The sizes are at 1 to 13, the cents at 16 to 28.
    QCOMPARE(lines.size(), 29);
    QCOMPARE(lines.at(0), QStringLiteral("Decimal tuning"));
    QCOMPARE(lines.at(1), QStringLiteral("1.0"));
    QCOMPARE(lines.at(14), QString());
    QCOMPARE(lines.at(15), QStringLiteral("Cents tuning"));
    QCOMPARE(lines.at(16), QStringLiteral("0.0"));
    QCOMPARE(bar->value(), 100);
    QCOMPARE(buttons(window.get()), (ButtonStates{true, false, true}));
    // The last tuned note is the octave above the first, pulled a little by the others.
    const double octave = lines.at(13).toDouble();
    QVERIFY2(octave > 1.98 && octave < 2.02, qPrintable(lines.at(13)));
}

void tst_WindowTuning::tuningOfTheSelectedNotes()
{
    const auto window = windowtesting::shownWindow();
    QVERIFY(window);
    // Fixing and unfixing empties the list of fixed notes: "Uniform" then tunes unweighted,
    // so the major triad tunes to the geometric means of its estimates.
    window->fixNotes({4}, true);
    window->fixNotes({4}, false);
    window->selectNotes({0, 4, 7}, true);
    make(window.get());
    QVERIFY(windowtesting::waitForTuning(window.get()));

    ScaleSpaceModel *model = windowtesting::tableModel(window.get());
    // The expected text comes from the engine's own functions, called directly on this thread. The
    // test thus shows that the window passes on the right notes, intervals and settings, not that
    // the numbers themselves are right.
    TuningRequest request = makeTuningRequest(
        {0, 4, 7}, [model](int from, int to) { return model->interval(from, to); }, {}, 0, true);
    std::atomic_bool cancel = false;
    const QStringList expected = tuningReport(makeTuning(request, cancel, [](int) {}));
    QCOMPARE(boxLines(window.get()), expected);
    QCOMPARE(expected.size(), 9);
}

void tst_WindowTuning::weightedOrUnweighted_data()
{
    QTest::addColumn<QString>("weights");
    QTest::addColumn<bool>("emptyFixedList");
    QTest::addColumn<int>("fixedNote");
    QTest::addColumn<bool>("unweighted");
    QTest::newRow("right after start: note 0 is listed") << "Uniform" << false << -1 << false;
    QTest::newRow("Uniform, nothing fixed") << "Uniform" << true << -1 << true;
    // Note 9 is not among the selected notes 0, 2, 4, 5 and 7, yet fixing it is enough to make the
    // tuning weighted.
    QTest::newRow("Uniform, a note fixed outside the selection") << "Uniform" << true << 9 << false;
    QTest::newRow("Benedetti, nothing fixed") << "Benedetti" << true << -1 << false;
}

void tst_WindowTuning::weightedOrUnweighted()
{
    QFETCH(QString, weights);
    QFETCH(bool, emptyFixedList);
    QFETCH(int, fixedNote);
    QFETCH(bool, unweighted);
    const auto window = windowtesting::shownWindow();
    QVERIFY(window);
    child<QComboBox>(window.get(), "weightFuncCombo")->setCurrentText(weights);
    // The list is emptied before a note is fixed; the other order would take out the row's own
    // note again.
    if (emptyFixedList)
        QMetaObject::invokeMethod(window.get(), "handleUnfixAll");
    if (fixedNote >= 0)
        window->fixNotes({fixedNote}, true);
    window->selectNotes({0, 2, 4, 5, 7}, true);
    QSignalSpy progress(child<QProgressBar>(window.get(), "makeProgressBar"),
                        &QProgressBar::valueChanged);
    make(window.get());
    QVERIFY(windowtesting::waitForTuning(window.get()));

    // The closed formula reports only its end; the weighted method reports every note.
    const QList<int> values = progressValues(progress);
    QCOMPARE(values.last(), 100);
    // The unweighted run must give 100 and nothing else. For the weighted one, 25 and 50 are
    // enough to show steps on the way, and other values may come between them.
    if (unweighted)
        QCOMPARE(values, (QList<int>{100}));
    else
        QVERIFY2(values.contains(25) && values.contains(50),
                 qPrintable(QString::number(values.size())));
}

void tst_WindowTuning::cancelWhileIdle()
{
    const auto window = windowtesting::shownWindow();
    QVERIFY(window);
    make(window.get());
    QVERIFY(windowtesting::waitForTuning(window.get()));
    const QStringList shown = boxLines(window.get());
    auto *bar = child<QProgressBar>(window.get(), "makeProgressBar");
    QCOMPARE(bar->value(), 100);

    // The slot is called by name because the Cancel button is disabled once the tuning is done,
    // and click() on a disabled button does nothing.
    QMetaObject::invokeMethod(window.get(), "handleCancelClicked");
    QCOMPARE(bar->value(), 0);
    QCOMPARE(boxLines(window.get()), shown);
    QCOMPARE(buttons(window.get()), (ButtonStates{true, false, true}));
}

void tst_WindowTuning::cancelWhileMaking()
{
    const auto window = windowtesting::shownWindow();
    QVERIFY(window);
    startLongTuning(window.get());
    QCOMPARE(boxLines(window.get()), QStringList{"Making tuning..."});
    child<QPushButton>(window.get(), "cancelButton")->click();

    QCOMPARE(buttons(window.get()), (ButtonStates{true, false, true}));
    QVERIFY(child<QPlainTextEdit>(window.get(), "temperamentBox")->toPlainText().isEmpty());
    QCOMPARE(child<QProgressBar>(window.get(), "makeProgressBar")->value(), 0);
    // The task's end, whenever it comes, shows nothing.
    QTRY_VERIFY(QThreadPool::globalInstance()->activeThreadCount() == 0);
    // An idle pool means the task has ended, but something it posted to this thread could still be
    // queued. The extra 50 ms let the event loop deliver it before the box is checked again.
    QTest::qWait(50);
    QVERIFY(child<QPlainTextEdit>(window.get(), "temperamentBox")->toPlainText().isEmpty());
}

void tst_WindowTuning::makeDuringATuningRestartsIt()
{
    const auto window = windowtesting::shownWindow();
    QVERIFY(window);
    startLongTuning(window.get());
    // The next tuning is a quick one: a few notes, pruned.
    window->selectNotes({0, 4, 7}, true);
    child<QDial>(window.get(), "cutoffDial")->setValue(500);
    make(window.get());
    QVERIFY(child<QPlainTextEdit>(window.get(), "temperamentBox")->toPlainText().isEmpty());

    // The line count tells the two runs apart: three notes give 2 * 3 + 3 = 9 lines, while 40
    // notes would give 83.
    QTRY_COMPARE_WITH_TIMEOUT(boxLines(window.get()).size(), 9, 20000);
    QCOMPARE(boxLines(window.get()).at(0), QStringLiteral("Decimal tuning"));
    QCOMPARE(buttons(window.get()), (ButtonStates{true, false, true}));
}

void tst_WindowTuning::clearEmptiesTheBox()
{
    const auto window = windowtesting::shownWindow();
    QVERIFY(window);
    make(window.get());
    QVERIFY(windowtesting::waitForTuning(window.get()));
    child<QPushButton>(window.get(), "clearButton")->click();
    QVERIFY(child<QPlainTextEdit>(window.get(), "temperamentBox")->toPlainText().isEmpty());
    QCOMPARE(child<QProgressBar>(window.get(), "makeProgressBar")->value(), 0);
}

void tst_WindowTuning::responsiveWhileMaking()
{
    const auto window = windowtesting::shownWindow();
    QVERIFY(window);
    startLongTuning(window.get());
    // The event loop keeps turning: timers fire and the table takes edits.
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(5);
    // QTRY_VERIFY handles events while it waits. Ten ticks at 5 ms need about 50 ms of a working
    // event loop.
    QTRY_VERIFY(ticks >= 10);
    ScaleSpaceModel *model = windowtesting::tableModel(window.get());
    QVERIFY(model->setData(model->index(0, 7), QStringLiteral("3/2"), Qt::EditRole));
    // The message shows that the tuning was still running during the ticks and the edit. Had it
    // finished, the checks above would prove nothing.
    QCOMPARE(boxLines(window.get()), QStringList{"Making tuning..."});
    child<QPushButton>(window.get(), "cancelButton")->click();
}

// Qt's raster painting hands parts of large fills to the global pool and waits for them. With a
// pool of one thread, as on a one-core machine, the tuning must leave room for them.
void tst_WindowTuning::paintsWhileMakingOnAOneThreadPool()
{
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    // The global pool is shared by the whole process. The guard puts its size back even when a
    // QVERIFY returns early, and being declared before the window it runs after the window is
    // gone.
    const auto restore = qScopeGuard([&] { pool->setMaxThreadCount(threads); });
    const auto window = windowtesting::shownWindow();
    QVERIFY(window);
    startLongTuning(window.get());
    // Once the tuning runs, another task finds a thread. No events are handled meanwhile: a
    // repaint would freeze the test if the tuning took the only thread.
    const QDeadlineTimer deadline(5000);
    bool otherTaskStarted = false;
    // tryStart() runs the empty task only if a thread is free at once and queues nothing
    // otherwise, so the loop asks again every 5 ms until the 5 seconds are over.
    while (!(otherTaskStarted = pool->tryStart([] {})) && !deadline.hasExpired())
        QThread::msleep(5);
    QVERIFY(otherTaskStarted);
    QVERIFY(!window->grab().isNull());
    QCOMPARE(boxLines(window.get()), QStringList{"Making tuning..."});
    child<QPushButton>(window.get(), "cancelButton")->click();
}

void tst_WindowTuning::cutoffFromTheDial_data()
{
    QTest::addColumn<int>("dial");
    QTest::addColumn<int>("notes");
    QTest::addColumn<long double>("cutoff");
    // Fully down the cutoff is 1 / notes and fully up it is exactly 0. In between it falls
    // steeply: for 13 notes from about 0.077 to 1.67e-06 at the middle of the dial.
    QTest::newRow("13 notes, fully down") << 0 << 13 << 1.0L / 13;
    QTest::newRow("13 notes, 250") << 250 << 13 << 8.927795e-04L;
    QTest::newRow("13 notes, start") << 500 << 13 << 1.671378e-06L;
    QTest::newRow("13 notes, 750") << 750 << 13 << 3.631554e-11L;
    QTest::newRow("13 notes, fully up") << 1000 << 13 << 0.0L;
    QTest::newRow("25 notes, start") << 500 << 25 << 8.504650e-06L;
    QTest::newRow("1024 notes, any position") << 300 << 1024 << 1.0L / 1024;
}

void tst_WindowTuning::cutoffFromTheDial()
{
    QFETCH(int, dial);
    QFETCH(int, notes);
    QFETCH(long double, cutoff);
    const long double value = cutoffFromDial(dial, 1000, notes);
    // The expected values are written with seven digits, so rounding alone can put them off by up
    // to 5e-7 of their size. For a cutoff of 0 the tolerance is 0 too, and the result must be
    // exact.
    QVERIFY2(std::fabs(value - cutoff) <= 5e-7L * cutoff,
             qPrintable(QString::number(double(value), 'e', 6)));
}

void tst_WindowTuning::reportLines()
{
    // Cents are 1200 * log2(size), so 1.25 gives 386.31 and 1.5 gives 701.96. Whole numbers keep a
    // ".0" in both halves.
    QCOMPARE(tuningReport({1, 1.25L, 1.5L}),
             (QStringList{"Decimal tuning", "1.0", "1.25", "1.5", "", "Cents tuning", "0.0",
                          "386.313713864835", "701.955000865387"}));
    QCOMPARE(tuningReport({1, 2}).at(2), QStringLiteral("2.0"));
    QCOMPARE(tuningReport({1, 2}).at(6), QStringLiteral("1200.0"));
    QVERIFY(tuningReport({}).isEmpty());
}

// "Tuning Memory..." stores its choice, the next Make hands it to the engine, and "Restore
// Defaults" goes back to following the machine.
void tst_WindowTuning::memorySettingReachesTheEngine()
{
    // Storing 0 before and after keeps an earlier choice out of this test and its 96 megabytes out
    // of the tests that follow.
    tuningMemory::store(0);
    const auto forget = qScopeGuard([] { tuningMemory::store(0); });
    const auto window = windowtesting::shownWindow();
    QVERIFY(window);
    auto *action = window->findChild<QAction *>(QStringLiteral("tuningMemoryAction"));
    QVERIFY(action);
    const auto answer = [](int megabytes, QDialogButtonBox::StandardButton button) {
        // The inner function runs after answer() has returned, so it captures by value. A QVERIFY
        // that fails inside it leaves only this function, not the whole test.
        return [megabytes, button](QWidget *dialog) {
            auto *box = dialog->findChild<QSpinBox *>(QStringLiteral("tuningMemorySpinBox"));
            QVERIFY(box);
            QCOMPARE(box->minimum(), 16);
            box->setValue(megabytes);
            auto *buttons = dialog->findChild<QDialogButtonBox *>();
            // Restore Defaults is pressed after 200 was entered and is followed by Ok, so the
            // entered number must not be what gets stored.
            if (button == QDialogButtonBox::RestoreDefaults)
                buttons->button(button)->click();
            buttons->button(button == QDialogButtonBox::Cancel ? button : QDialogButtonBox::Ok)
                ->click();
        };
    };

    // The answer is set up before trigger(), because the dialog is already dealt with when
    // trigger() returns, as the check of *seen on the next lines needs.
    std::shared_ptr<bool> seen = windowtesting::answerNextDialog(answer(96, QDialogButtonBox::Ok));
    action->trigger();
    QVERIFY(*seen);
    // The dialog counts in megabytes and the setting in bytes: 96 << 20 is 100663296.
    QCOMPARE(tuningMemory::load(), std::size_t(96) << 20);
    make(window.get());
    QVERIFY(windowtesting::waitForTuning(window.get()));
    QVERIFY(window->runner().finishedTuning());
    QCOMPARE(window->runner().finishedTuning()->request.memoryBytes, std::size_t(96) << 20);

    seen = windowtesting::answerNextDialog(answer(200, QDialogButtonBox::Cancel));
    action->trigger();
    QVERIFY(*seen);
    QCOMPARE(tuningMemory::load(), std::size_t(96) << 20);

    seen = windowtesting::answerNextDialog(answer(200, QDialogButtonBox::RestoreDefaults));
    action->trigger();
    QVERIFY(*seen);
    QVERIFY(!tuningMemory::isSet());
    QCOMPARE(tuningMemory::load(), tuningMemory::defaultBytes());
}

CORVANTH_TEST_CLASS(tst_WindowTuning)
#include "tst_windowtuning.moc"
