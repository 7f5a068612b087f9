#include "db/dbmanager.h"
#include "model/tuningrequest.h"
#include "support/testsuite.h"
#include "support/testsupport.h"
#include "support/tunercontrols.h"
#include "support/windowfixture.h"
#include "support/windowtesting.h"
#include "window/tuningpanel.h"

#include <QAction>
#include <QCheckBox>
#include <QDial>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <atomic>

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
    void autoMakesTheTuningOfTheDialItChose();
    void settingsDialogSetsThresholdAndTime_data();
    void settingsDialogSetsThresholdAndTime();

private:
    std::unique_ptr<testsupport::WindowFixture> fixture;
};

void tst_WindowDial::initTestCase()
{
    QVERIFY(testsupport::libraryFolderIsIsolated());
    dbManager::initialise();
}

void tst_WindowDial::init()
{
    fixture = std::make_unique<testsupport::WindowFixture>();
    QVERIFY(fixture->window);
}

void tst_WindowDial::cleanup()
{
    fixture.reset();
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
    QVERIFY(boxRect.top() < dialRect.bottom() && boxRect.bottom() > dialRect.top());
    // The Parts' texts stay as they were.
    QCOMPARE(fixture->child<QLabel>("cuttoffLabel")->text(), QStringLiteral("Maker Precision"));
}

void tst_WindowDial::tooltipNamesCutoffAndEstimate_data()
{
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("weightFunction");
    QTest::addColumn<int>("dialValue");
    QTest::addColumn<QString>("estimateLine");
    QTest::addColumn<bool>("labelShown");

    QTest::newRow("13 notes, Benedetti, 500: quick")
        << 13 << 1 << 500 << "A Make takes about" << false;
    // Minutes on any machine: the estimate shows before Make is pressed.
    QTest::newRow("25 notes, Benedetti, 1000: slow")
        << 25 << 1 << 1000 << "A Make takes about" << true;
}

void tst_WindowDial::tooltipNamesCutoffAndEstimate()
{
    QFETCH(int, range);
    QFETCH(int, weightFunction);
    QFETCH(int, dialValue);
    QFETCH(QString, estimateLine);
    QFETCH(bool, labelShown);
    tunercontrols::Settings settings;
    settings.scaleSpace = QStringLiteral("12edo");
    settings.range = range;
    settings.weightFunction = weightFunction;
    settings.dial = dialValue;
    tunercontrols::applyToWindow(*fixture->window, settings);
    QDial *dial = fixture->child<QDial>("cutoffDial");
    const QString cutoff = QStringLiteral("Cutoff %1 for %2 notes")
                               .arg(double(cutoffFromDial(dialValue, 1000, range)), 0, 'g', 3)
                               .arg(range);
    QTRY_VERIFY2(dial->toolTip().contains(cutoff), qPrintable(dial->toolTip()));
    QVERIFY(dial->toolTip().startsWith(QStringLiteral("Maker Precision")));
    QVERIFY2(dial->toolTip().contains(estimateLine), qPrintable(dial->toolTip()));
    QLabel *estimate = fixture->window->makeEstimate();
    QCOMPARE(estimate->objectName(), QStringLiteral("makeEstimateLabel"));
    QCOMPARE(estimate->isVisible(), labelShown);
    if (labelShown)
        QVERIFY2(estimate->text().startsWith(u'~'), qPrintable(estimate->text()));
}

// Auto against Makes at fixed dials: the window shows the tuning of the dial Auto chose, the
// panel names that dial and what its last step changed, and the dial itself stays put.
void tst_WindowDial::autoMakesTheTuningOfTheDialItChose()
{
    tunercontrols::Settings settings;
    settings.scaleSpace = QStringLiteral("12edo");
    settings.range = 9;
    settings.weightFunction = 1;
    settings.dial = 500;
    tunercontrols::applyToWindow(*fixture->window, settings);
    MainWindow *window = fixture->window.get();
    window->autoDialCheckBox()->setChecked(true);
    tunercontrols::pressMake(*window);
    QVERIFY(tunercontrols::waitForTuning(*window));
    auto *workBar = window->panel()->findChild<QWidget *>(QStringLiteral("tuningWorkBar"));
    QVERIFY(workBar && !workBar->isVisible());
    const AutoDialOutcome outcome = window->runner().autoDialOutcome();
    QVERIFY(outcome.dial >= 550);
    QVERIFY(outcome.steps.size() >= 2);
    QCOMPARE(fixture->child<QDial>("cutoffDial")->value(), 500);
    const QString autoOutput = tunercontrols::outputText(*window);

    QCOMPARE(window->panel()->shownRecord()->dial, outcome.dial);
    auto *stepLabel = window->panel()->findChild<QLabel *>(QStringLiteral("tuningDialStep"));
    QVERIFY(stepLabel && stepLabel->isVisible());
    QVERIFY2(stepLabel->text().contains(
                 QStringLiteral("to %1 changed no note by more than").arg(outcome.dial)),
             qPrintable(stepLabel->text()));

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

void tst_WindowDial::settingsDialogSetsThresholdAndTime()
{
    QFETCH(bool, accept);
    MainWindow *window = fixture->window.get();
    auto *entry = window->findChild<QAction *>(QStringLiteral("autoDialSettingsAction"));
    QVERIFY(entry);
    const std::shared_ptr<bool> seen = windowtesting::answerNextDialog([accept](QWidget *dialog) {
        auto *threshold = dialog->findChild<QDoubleSpinBox *>(QStringLiteral("autoThresholdBox"));
        auto *time = dialog->findChild<QSpinBox *>(QStringLiteral("autoTimeBox"));
        if (threshold && time) {
            threshold->setValue(0.25);
            time->setValue(7);
        }
        QMetaObject::invokeMethod(static_cast<QDialog *>(dialog),
                                  accept ? &QDialog::accept : &QDialog::reject,
                                  Qt::QueuedConnection);
    });
    entry->trigger();
    QVERIFY(*seen);
    QCOMPARE(window->autoDial().thresholdCents,
             accept ? 0.25 : AutoDialSettings::defaultThresholdCents);
    QCOMPARE(window->autoDial().timeBudgetSeconds,
             accept ? 7.0 : AutoDialSettings::defaultTimeBudgetSeconds);
}

CORVANTH_TEST_CLASS(tst_WindowDial)
#include "tst_windowdial.moc"
