/*
 * Checks the dial that sets the precision of a tuning: the time estimate shown for it, the Auto
 * mode that climbs from its position, and the settings Auto keeps between windows. A test row gets
 * a new window and cleared preferences, so what one row stores does not reach the next. Estimates
 * are sampled on pool threads and come back through the event loop, so most window checks wait for
 * a text to appear. The tests of overlapping requests replace the sampler with one held at a gate,
 * which lets them decide when a sample ends.
 */
#include "db/dbmanager.h"
#include "model/autodialpreferences.h"
#include "model/tuningrecord.h"
#include "model/tuningrequest.h"
#include "support/testsuite.h"
#include "support/testsupport.h"
#include "support/tunercontrols.h"
#include "support/windowfixture.h"
#include "support/windowtesting.h"
#include "window/dialestimator.h"
#include "window/tuningpanel.h"

#include <QAction>
#include <QCheckBox>
#include <QDial>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

// A sampler that holds every sample until the test opens the gate, and notes the size of each
// request it was given: a request of n notes is estimated at n calls and 100 n seconds.
struct SampleGate
{
    // Atomic because the test's thread sets it while pool threads poll it. It is not closed again
    // once opened, so later samples pass straight through.
    std::atomic_bool open = false;
    std::mutex mutex;
    std::vector<int> sampled;

    // Returns a copy made under the lock, so a test can compare it while a pool thread adds
    // another entry.
    std::vector<int> sampledNotes()
    {
        const std::lock_guard lock(mutex);
        return sampled;
    }
};

// The returned function shares ownership of the gate, so a sample still running after its test has
// let go of the gate does not read freed memory.
DialEstimator::Sampler gatedSampler(const std::shared_ptr<SampleGate> &gate)
{
    return [gate](const TuningRequest &request, double) {
        {
            // The size is noted before the wait, which is how a test knows that a sample has
            // started. The lock ends with this block: held through the wait, it would block
            // sampledNotes() on the test's thread.
            const std::lock_guard lock(gate->mutex);
            gate->sampled.push_back(int(request.notes.size()));
        }
        while (!gate->open)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        TuningEstimate estimate;
        estimate.calls = double(request.notes.size());
        // Calls and seconds both follow from the number of notes, so a result tells which request
        // it belongs to: 20 notes give 20 calls and 2000 seconds.
        estimate.seconds = 100 * estimate.calls;
        return estimate;
    };
}

// Only the count matters to the gated sampler. A count of 5 gives notes 0 to 4.
TuningRequest requestOfNotes(int count)
{
    TuningRequest request;
    for (int note = 0; note < count; ++note)
        request.notes.push_back(note);
    return request;
}

// Opens the gate and waits for the pool, also when a check fails midway.
auto openAtTheEnd(const std::shared_ptr<SampleGate> &gate)
{
    // The guard holds its own reference to the gate. Opening has to come before waiting, because a
    // held sample ends only once the gate is open.
    return qScopeGuard([gate] {
        gate->open = true;
        QThreadPool::globalInstance()->waitForDone(10000);
    });
}

// An estimator whose samples wait at a gate, with a spy on its estimates; the gate opens when
// it goes.
struct GatedEstimator
{
    // The body runs after the members are built, so the gate already exists when the sampler takes
    // a share in it.
    GatedEstimator() { estimator.setSampler(gatedSampler(gate)); }

    // The order of these members matters. The guard is built from the gate, so the gate comes
    // first. Destruction runs backwards: the spy and the estimator go while the gate may still be
    // shut, then the guard opens it and waits for the pool.
    const std::shared_ptr<SampleGate> gate = std::make_shared<SampleGate>();
    const decltype(openAtTheEnd(gate)) release = openAtTheEnd(gate);
    DialEstimator estimator;
    QSignalSpy spy{&estimator, &DialEstimator::estimated};
};

// Turns "5 9" into {5, 9}. Skipping empty parts makes an empty text an empty list; otherwise it
// would split into one empty word and read as {0}, and the rows that expect no report would fail.
std::vector<int> numbers(const QString &text)
{
    std::vector<int> list;
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts))
        list.push_back(word.toInt());
    return list;
}

} // namespace

// The window lives in a member and not in the tests, so that cleanup() destroys it even when a
// check returns from a test early, and so that a test can close it or replace it halfway.
class tst_WindowDial : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void autoBoxSitsBesideTheDial();
    void tooltipNamesCutoffAndEstimate_data();
    void tooltipNamesCutoffAndEstimate();
    void autoMakesTheTuningOfTheDialItChose_data();
    void autoMakesTheTuningOfTheDialItChose();
    void settingsDialogSetsThresholdAndTime_data();
    void settingsDialogSetsThresholdAndTime();
    void autoReportsTheSettingsItRanWith();
    void estimatorSamplesOnlyTheNewest_data();
    void estimatorSamplesOnlyTheNewest();
    void estimatorBusyUntilTheEndIsHandled();
    void changeWhileSampling_data();
    void changeWhileSampling();

private:
    std::unique_ptr<testsupport::WindowFixture> fixture;
};

// The library is set up once for the class, after the check that it is not the user's own. The
// tests here only load scale spaces from it; what they do change, the preferences, is cleared
// around each row.
void tst_WindowDial::initTestCase()
{
    QVERIFY(testsupport::libraryFolderIsIsolated());
    dbManager::initialise();
}

// The preferences are cleared before the window is built, because a new window reads its Auto
// settings from them.
void tst_WindowDial::init()
{
    autoDialPreferences::clear();
    fixture = std::make_unique<testsupport::WindowFixture>();
    QVERIFY(fixture->window);
}

// The window goes first, so that anything it might store while closing is cleared as well.
void tst_WindowDial::cleanup()
{
    fixture.reset();
    autoDialPreferences::clear();
}

void tst_WindowDial::autoBoxSitsBesideTheDial()
{
    QDial *dial = fixture->child<QDial>("cutoffDial");
    QCheckBox *autoBox = fixture->window->autoDialCheckBox();
    QVERIFY(dial && autoBox);
    QCOMPARE(autoBox->objectName(), QStringLiteral("autoDialBox"));
    QVERIFY(!autoBox->isChecked());
    QVERIFY(autoBox->isVisible());
    // Beside it, in the dial's own row: at its height, to its right.
    const QRect dialRect(dial->mapTo(fixture->window.get(), QPoint()), dial->size());
    const QRect boxRect(autoBox->mapTo(fixture->window.get(), QPoint()), autoBox->size());
    QVERIFY(boxRect.left() >= dialRect.right());
    // The two only have to overlap in height, so the layout may centre or align them as it likes.
    QVERIFY(boxRect.top() < dialRect.bottom() && boxRect.bottom() > dialRect.top());
    // The Parts' texts stay as they were.
    QCOMPARE(fixture->child<QLabel>("cuttoffLabel")->text(), QStringLiteral("Maker Precision"));
}

// The estimate line is a part of the tooltip to look for, and labelStart is how the separate label
// begins when it is shown. Rows that expect no label leave labelStart empty, and it is then not
// checked.
void tst_WindowDial::tooltipNamesCutoffAndEstimate_data()
{
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("weightFunction");
    QTest::addColumn<int>("dialValue");
    QTest::addColumn<QString>("estimateLine");
    QTest::addColumn<bool>("labelShown");
    QTest::addColumn<bool>("autoOn");
    QTest::addColumn<QString>("labelStart");

    QTest::newRow("13 notes, Benedetti, 500: quick")
        << 13 << 1 << 500 << "A Make takes about" << false << false << "";
    // Minutes on any machine: the estimate shows before Make is pressed.
    QTest::newRow("25 notes, Benedetti, 1000: slow")
        << 25 << 1 << 1000 << "A Make takes about" << true << false << "~";
    // Below the top of the dial, Auto may go on to higher dials after the first Make, so the time
    // is only a lower bound and reads "from ~". The next row is already at 1000, where one Make is
    // the whole run.
    QTest::newRow("25 notes, Benedetti, 900, Auto: the first step")
        << 25 << 1 << 900 << "Auto then tries higher dials while its 1 min 0 s allow" << true
        << true << "from ~";
    QTest::newRow("25 notes, Benedetti, 1000, Auto: nothing higher")
        << 25 << 1 << 1000 << "A Make takes about" << true << true << "~";
    QTest::newRow("Uniform: no recursion to wait for")
        << 25 << 0 << 1000 << "Uniform weights: the quick method, whatever the dial" << false
        << false << "";
    // 65 is the first range past the limit of 64 notes.
    QTest::newRow("65 notes: no estimate")
        << 65 << 1 << 500 << "No estimate of the time beyond 64 notes" << false << false << "";
}

void tst_WindowDial::tooltipNamesCutoffAndEstimate()
{
    QFETCH(int, range);
    QFETCH(int, weightFunction);
    QFETCH(int, dialValue);
    QFETCH(QString, estimateLine);
    QFETCH(bool, labelShown);
    QFETCH(bool, autoOn);
    QFETCH(QString, labelStart);
    fixture->window->autoDialCheckBox()->setChecked(autoOn);
    tunercontrols::Settings settings;
    settings.scaleSpace = QStringLiteral("12edo");
    settings.range = range;
    settings.weightFunction = weightFunction;
    settings.dial = dialValue;
    tunercontrols::applyToWindow(*fixture->window, settings);
    QDial *dial = fixture->child<QDial>("cutoffDial");
    // The expected cutoff is computed with the window's own function and written with three
    // significant digits, as the tooltip writes it.
    const QString cutoff = QStringLiteral("Cutoff %1 for %2 notes")
                               .arg(double(cutoffFromDial(dialValue, 1000, range)), 0, 'g', 3)
                               .arg(range);
    // Waiting for the cutoff and the note count first makes sure that the tooltip belongs to the
    // new settings. An older tooltip could already contain a line such as "A Make takes about".
    QTRY_VERIFY2(dial->toolTip().contains(cutoff), qPrintable(dial->toolTip()));
    QVERIFY(dial->toolTip().startsWith(QStringLiteral("Maker Precision")));
    // The sample runs off the GUI thread: the line comes once it is done.
    QTRY_VERIFY2(dial->toolTip().contains(estimateLine), qPrintable(dial->toolTip()));
    QLabel *estimate = fixture->window->makeEstimate();
    QCOMPARE(estimate->objectName(), QStringLiteral("makeEstimateLabel"));
    // Checked only after the estimate's line has come, since whether the label shows depends on
    // the estimated time.
    QCOMPARE(estimate->isVisible(), labelShown);
    if (labelShown)
        QVERIFY2(estimate->text().startsWith(labelStart), qPrintable(estimate->text()));
}

void tst_WindowDial::autoMakesTheTuningOfTheDialItChose_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("climb");
    QTest::addColumn<QString>("stepText");

    // No step text: the last two dials tried, and what the last step changed.
    QTest::newRow("from the default dial") << 500 << "dials 500, 550, ... up to 1000"
                                           << "";
    QTest::newRow("from where the dial stands") << 800 << "dials 800, 850, ... up to 1000"
                                                << "";
    // Steps are 50 wide, but the last one stops at the top: from 960 the next dial is 1000, not
    // 1010.
    QTest::newRow("one step below the top") << 960 << "dials 960 and 1000"
                                            << "";
    QTest::newRow("at the top: that dial only")
        << 1000 << "dial 1000 only"
        << "Auto tried dial 1000 only (dial at its maximum)";
}

// Auto against Makes at fixed dials: Auto starts at the dial's position, the window shows the
// tuning of the dial Auto chose, the panel names that dial and what its last step changed, and
// the dial itself stays put.
void tst_WindowDial::autoMakesTheTuningOfTheDialItChose()
{
    QFETCH(int, start);
    QFETCH(QString, climb);
    QFETCH(QString, stepText);
    tunercontrols::Settings settings;
    settings.scaleSpace = QStringLiteral("12edo");
    settings.range = 9;
    settings.weightFunction = 1;
    settings.dial = start;
    tunercontrols::applyToWindow(*fixture->window, settings);
    MainWindow *window = fixture->window.get();
    window->autoDialCheckBox()->setChecked(true);
    // Waits until the tooltip names the climb from the new position, so that Make is pressed with
    // the settings in effect.
    QTRY_VERIFY2(window->autoDialCheckBox()->toolTip().contains(climb),
                 qPrintable(window->autoDialCheckBox()->toolTip()));
    // The spy has to listen before Make is pressed, or it could miss the message of the first
    // step.
    QSignalSpy messages(window->statusBar(), &QStatusBar::messageChanged);
    QVERIFY(messages.isValid());
    tunercontrols::pressMake(*window);
    QVERIFY(tunercontrols::waitForTuning(*window));
    auto *workBar = window->panel()->findChild<QWidget *>(QStringLiteral("tuningWorkBar"));
    QVERIFY(workBar && !workBar->isVisible());
    // A copy, so that it still describes this run when a second Make follows below.
    const AutoDialOutcome outcome = window->runner().autoDialOutcome();
    QVERIFY(!outcome.steps.empty());
    QCOMPARE(outcome.steps.front().dial, start);
    QVERIFY(outcome.dial >= start);
    // Below the top there must be at least two steps, because Auto judges a dial by what changed
    // since the one before. At 1000 there is nothing higher to try, so exactly one step is left.
    QCOMPARE(outcome.steps.size() >= 2, start < 1000);
    QCOMPARE(fixture->child<QDial>("cutoffDial")->value(), start);
    // The status bar said which dial was being tried, step by step, then which one it chose.
    QStringList said;
    // The signal is also sent with an empty text when a message is cleared, and those are left
    // out. What remains should be one message per step, in order, followed by the choice.
    for (const QList<QVariant> &message : std::as_const(messages)) {
        if (!message.at(0).toString().isEmpty())
            said << message.at(0).toString();
    }
    QStringList expected;
    for (const AutoDialStep &step : outcome.steps)
        expected << QStringLiteral("Auto: tuning at dial %1...").arg(step.dial);
    QVERIFY(!said.isEmpty());
    QVERIFY2(said.constLast().startsWith(QStringLiteral("Auto chose dial %1").arg(outcome.dial)),
             qPrintable(said.join(u'|')));
    // With the choice taken off, the list must equal the steps exactly. Dials 500 and 550 would
    // give two messages, so a step that was skipped or announced twice fails here.
    said.removeLast();
    QCOMPARE(said, expected);
    const QString autoOutput = tunercontrols::outputText(*window);

    QCOMPARE(window->panel()->shownRecord()->dial, outcome.dial);
    auto *stepLabel = window->panel()->findChild<QLabel *>(QStringLiteral("tuningDialStep"));
    QVERIFY(stepLabel && stepLabel->isVisible());
    // The dial Auto settles on is not known when the rows are written, so the expected text is
    // made from the outcome.
    if (stepText.isEmpty())
        stepText = QStringLiteral("to %1 changed no note by more than").arg(outcome.dial);
    QVERIFY2(stepLabel->text().contains(stepText), qPrintable(stepLabel->text()));

    // The second half is a plain Make at the dial Auto chose. It must print the same tuning, and
    // the label about Auto's last step must go, since it says nothing about this run.
    window->autoDialCheckBox()->setChecked(false);
    settings.dial = outcome.dial;
    tunercontrols::applyToWindow(*window, settings);
    tunercontrols::pressMake(*window);
    QVERIFY(tunercontrols::waitForTuning(*window));
    QCOMPARE(tunercontrols::outputText(*window), autoOutput);
    QVERIFY(!stepLabel->isVisible());
}

void tst_WindowDial::settingsDialogSetsThresholdAndTime_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("OK keeps the new values") << true;
    QTest::newRow("Cancel changes nothing") << false;
}

// Answers the dialog with new values, then checks them in this window and in one opened
// afterwards. After Cancel both must hold the defaults, because init() cleared the stored
// preferences.
void tst_WindowDial::settingsDialogSetsThresholdAndTime()
{
    QFETCH(bool, accept);
    MainWindow *window = fixture->window.get();
    auto *entry = window->findChild<QAction *>(QStringLiteral("autoDialSettingsAction"));
    QVERIFY(entry);
    QDial *dial = fixture->child<QDial>("cutoffDial");
    dial->setValue(650);
    // Shared with the handler, which fills it in while the dialog is open. The text is checked
    // after the dialog has closed and its label may be gone.
    const std::shared_ptr<QString> startText = std::make_shared<QString>();
    const std::shared_ptr<bool> seen =
        windowtesting::answerNextDialog([accept, startText](QWidget *dialog) {
            auto *threshold =
                dialog->findChild<QDoubleSpinBox *>(QStringLiteral("autoThresholdBox"));
            auto *time = dialog->findChild<QSpinBox *>(QStringLiteral("autoTimeBox"));
            if (auto *start = dialog->findChild<QLabel *>(QStringLiteral("autoDialStartLabel")))
                *startText = start->text();
            if (threshold && time) {
                threshold->setValue(0.25);
                time->setValue(7);
            }
            // The call is queued so that the dialog closes from its own event loop, after this
            // handler has returned, and not from within it.
            QMetaObject::invokeMethod(static_cast<QDialog *>(dialog),
                                      accept ? &QDialog::accept : &QDialog::reject,
                                      Qt::QueuedConnection);
        });
    // The handler has to be in place before the action is triggered. The flag is read right after,
    // so the dialog must have been opened and answered within this call.
    entry->trigger();
    QVERIFY(*seen);
    QVERIFY2(startText->contains(QStringLiteral("dial's position, now 650")),
             qPrintable(*startText));
    const double threshold = accept ? 0.25 : AutoDialSettings::defaultThresholdCents;
    const double time = accept ? 7.0 : AutoDialSettings::defaultTimeBudgetSeconds;
    QCOMPARE(window->autoDial().thresholdCents, threshold);
    QCOMPARE(window->autoDial().timeBudgetSeconds, time);
    window->autoDialCheckBox()->setChecked(true);

    // The next run of the program: a new window from the stored settings.
    fixture.reset();
    // The first window is destroyed before this one is built, so the values can only have come
    // through the stored preferences. The pointer taken from the old fixture is no longer valid
    // here.
    fixture = std::make_unique<testsupport::WindowFixture>();
    QVERIFY(fixture->window->autoDialCheckBox()->isChecked());
    QCOMPARE(fixture->window->autoDial().thresholdCents, threshold);
    QCOMPARE(fixture->window->autoDial().timeBudgetSeconds, time);
    QVERIFY2(fixture->window->autoDialCheckBox()->toolTip().contains(
                 QStringLiteral("by %1 cents").arg(threshold)),
             qPrintable(fixture->window->autoDialCheckBox()->toolTip()));
    // Unchecking the box must be stored at once, without waiting for the window to close.
    fixture->window->autoDialCheckBox()->setChecked(false);
    QVERIFY(!autoDialPreferences::loadEnabled());
}

// Settings changed while Auto runs are for the next run: what it says it stopped at names
// those it ran with.
void tst_WindowDial::autoReportsTheSettingsItRanWith()
{
    tunercontrols::Settings settings;
    settings.scaleSpace = QStringLiteral("12edo");
    settings.range = 13;
    settings.weightFunction = 1;
    settings.dial = 700;
    tunercontrols::applyToWindow(*fixture->window, settings);
    MainWindow *window = fixture->window.get();
    // Dial 700 at 13 notes takes some tenths of a second: no time for a second step.
    window->autoDial().timeBudgetSeconds = 1;
    window->autoDialCheckBox()->setChecked(true);
    tunercontrols::pressMake(*window);
    // The settings are changed only while the run is in progress; if it had already ended, the
    // test would show nothing about which settings it reports.
    QVERIFY(window->runner().isRunning());
    const std::shared_ptr<bool> seen = windowtesting::answerNextDialog([](QWidget *dialog) {
        if (auto *time = dialog->findChild<QSpinBox *>(QStringLiteral("autoTimeBox")))
            time->setValue(7);
        if (auto *threshold =
                dialog->findChild<QDoubleSpinBox *>(QStringLiteral("autoThresholdBox")))
            threshold->setValue(0.25);
        QMetaObject::invokeMethod(static_cast<QDialog *>(dialog), &QDialog::accept,
                                  Qt::QueuedConnection);
    });
    window->findChild<QAction *>(QStringLiteral("autoDialSettingsAction"))->trigger();
    QVERIFY(*seen);
    QVERIFY(tunercontrols::waitForTuning(*window));
    // The window holds the new 7 seconds, while the texts below must still speak of 1. Both are
    // needed to show that the run kept its own settings.
    QCOMPARE(window->autoDial().timeBudgetSeconds, 7.0);
    // The run began with the default threshold and a budget of one second, so only the time
    // differs from a fresh set of settings.
    AutoDialSettings ranWith;
    ranWith.timeBudgetSeconds = 1;
    const AutoDialOutcome &outcome = window->runner().autoDialOutcome();
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("Auto chose dial %1 (%2)")
                 .arg(outcome.dial)
                 .arg(autoDialEndText(outcome.end, ranWith)));
    auto *stepLabel = window->panel()->findChild<QLabel *>(QStringLiteral("tuningDialStep"));
    QVERIFY(stepLabel);
    QVERIFY2(stepLabel->text().contains(autoDialEndText(outcome.end, ranWith)),
             qPrintable(stepLabel->text()));
}

// At most one sample runs and at most one request waits. A newer request replaces the waiting one,
// and the running sample cannot be stopped, only ignored.
void tst_WindowDial::estimatorSamplesOnlyTheNewest_data()
{
    // Steps done while the first sample is held: a number asks for a request of that many
    // notes, "d" discards.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("sampled");
    QTest::addColumn<QString>("reported");

    QTest::newRow("one request") << "5"
                                 << "5"
                                 << "5";
    // 5 starts and is held, 7 waits, and 9 takes the place of 7. When 5 ends its result is
    // outdated and not reported; then 9 is sampled and reported.
    QTest::newRow("three while the first runs: the last waits") << "5 7 9"
                                                                << "5 9"
                                                                << "9";
    QTest::newRow("discarded while it runs") << "5 d"
                                             << "5"
                                             << "";
    QTest::newRow("discarded, then asked again") << "5 d 7"
                                                 << "5 7"
                                                 << "7";
    // Discarding does both things at once: 7 is not sampled at all, and the result of 5, already
    // running, is dropped.
    QTest::newRow("a waiting one discarded") << "5 7 d"
                                             << "5"
                                             << "";
}

void tst_WindowDial::estimatorSamplesOnlyTheNewest()
{
    QFETCH(QString, steps);
    QFETCH(QString, sampled);
    QFETCH(QString, reported);
    GatedEstimator gated;
    const auto &gate = gated.gate;
    DialEstimator &estimator = gated.estimator;
    QSignalSpy &spy = gated.spy;
    QVERIFY(spy.isValid());
    bool first = true;
    for (const QString &step : steps.split(u' ')) {
        if (step == QStringLiteral("d"))
            estimator.discard();
        else
            estimator.request(requestOfNotes(step.toInt()), 1e-6);
        // Only the first step waits for its sample to start. The later ones must arrive while it
        // is held, so waiting for them would run into the time limit.
        if (first) {
            // Held in the pool: the GUI thread goes on.
            QTRY_COMPARE(gate->sampledNotes().size(), std::size_t(1));
            first = false;
        }
    }
    // Also true after a discard: the held sample still occupies the estimator until its end is
    // handled.
    QVERIFY(estimator.isBusy());
    gate->open = true;
    QTRY_VERIFY(!estimator.isBusy());
    // One more round of events, so that a report that should not have been sent would still reach
    // the spy before the comparison.
    QCoreApplication::processEvents();
    QCOMPARE(gate->sampledNotes(), numbers(sampled));
    std::vector<int> shown;
    for (const QList<QVariant> &arguments : spy)
        shown.push_back(int(arguments.at(0).value<TuningEstimate>().calls));
    QCOMPARE(shown, numbers(reported));
}

// The sample's task ends on the pool's thread before its end reaches the estimator's: until
// then the estimator is busy, and a new request waits for that end instead of replacing it.
void tst_WindowDial::estimatorBusyUntilTheEndIsHandled()
{
    GatedEstimator gated;
    const auto &gate = gated.gate;
    DialEstimator &estimator = gated.estimator;
    QSignalSpy &spy = gated.spy;
    QVERIFY(spy.isValid());
    estimator.request(requestOfNotes(5), 1e-6);
    QTRY_COMPARE(gate->sampledNotes().size(), std::size_t(1));
    gate->open = true;
    // Blocks this thread without running its event loop. The sample has ended by then, but the
    // message about it has not been handled, which is exactly the moment the test needs.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
    QVERIFY(estimator.isBusy());
    estimator.request(requestOfNotes(7), 1e-6);
    // This wait does run events: the end of 5 is handled, then 7 is sampled through the open gate.
    // Only 7 is reported, because 5 was outdated by then.
    QTRY_VERIFY(!estimator.isBusy());
    QCOMPARE(gate->sampledNotes(), (std::vector<int>{5, 7}));
    QCOMPARE(spy.count(), 1);
}

void tst_WindowDial::changeWhileSampling_data()
{
    QTest::addColumn<bool>("closeWindow");
    QTest::newRow("another scale space is loaded") << false;
    QTest::newRow("the window is closed") << true;
}

// A sample held in the pool while the scale space it was for goes: its result is never shown,
// the newest request's is, and a window closed meanwhile is not touched by the late result.
void tst_WindowDial::changeWhileSampling()
{
    QFETCH(bool, closeWindow);
    const auto gate = std::make_shared<SampleGate>();
    // Declared after the gate and before any check, so that a failed check or the early return
    // below still opens it and no held sample is left in the pool.
    const auto release = openAtTheEnd(gate);
    MainWindow *window = fixture->window.get();
    // The new window may still be sampling for its own starting state. Letting that end first
    // keeps it out of the gate's list and the spy's count.
    QTRY_VERIFY(!window->dialEstimator()->isBusy());
    window->dialEstimator()->setSampler(gatedSampler(gate));
    QSignalSpy spy(window->dialEstimator(), &DialEstimator::estimated);
    QVERIFY(spy.isValid());
    tunercontrols::Settings settings;
    settings.scaleSpace = QStringLiteral("12edo");
    settings.range = 13;
    settings.weightFunction = 1;
    tunercontrols::applyToWindow(*window, settings);
    QTRY_COMPARE(gate->sampledNotes(), std::vector<int>{13});
    QDial *dial = fixture->child<QDial>("cutoffDial");

    if (closeWindow) {
        // The window has to go without waiting for its sample, since the gate opens only
        // afterwards; a destructor that waited would hang here.
        fixture.reset();
        gate->open = true;
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
        // Delivers whatever the late result may have posted. A call into the destroyed window
        // would show up here.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(gate->sampledNotes(), std::vector<int>{13});
        return;
    }
    settings.scaleSpace = QStringLiteral("19edo");
    settings.range = 20;
    tunercontrols::applyToWindow(*window, settings);
    // The newer request waits for the held one; the tooltip says the estimate is coming.
    QTRY_VERIFY(dial->toolTip().contains(QStringLiteral("for 20 notes")));
    QTRY_VERIFY2(dial->toolTip().contains(QStringLiteral("Estimating")),
                 qPrintable(dial->toolTip()));
    // The request for 20 notes is known to the tooltip but must not be sampled yet, because the
    // one for 13 still holds the gate.
    QCOMPARE(gate->sampledNotes(), std::vector<int>{13});
    gate->open = true;
    QTRY_VERIFY(!window->dialEstimator()->isBusy());
    QCOMPARE(gate->sampledNotes(), (std::vector<int>{13, 20}));
    // Two samples ran but only one was reported: the result for 13 notes belonged to a scale space
    // that is no longer loaded.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<TuningEstimate>().calls, 20.0);
    // The gated sampler gives 100 seconds per note, so 20 notes take 2000 seconds. That is long
    // enough for the label beside the tooltip's text to be shown as well.
    const QString time = TuningEstimate::durationText(2000);
    QVERIFY2(
        dial->toolTip().endsWith(QStringLiteral("A Make takes about %1 (estimated)").arg(time)),
        qPrintable(dial->toolTip()));
    QCOMPARE(window->makeEstimate()->text(), QStringLiteral("~%1").arg(time));
    QVERIFY(window->makeEstimate()->isVisible());
}

CORVANTH_TEST_CLASS(tst_WindowDial)
#include "tst_windowdial.moc"
