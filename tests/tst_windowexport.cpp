#include "cli/commandlinetuner.h"
#include "db/dbmanager.h"
#include "model/numbertext.h"
#include "model/scalascale.h"
#include "support/clirun.h"
#include "support/testsuite.h"
#include "support/testsupport.h"
#include "support/tunercontrols.h"
#include "support/windowtesting.h"
#include "window/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <functional>
#include <memory>

Q_DECLARE_METATYPE(tunercontrols::Settings)

namespace {

using tunercontrols::Settings;

// Types the name into the dialog's file-name field, as a user does, and accepts it. The export
// dialog offers a name of its own, which selectFile does not replace while the field has the
// focus.
void typeFileName(QWidget *widget, const QString &path)
{
    auto *dialog = qobject_cast<QFileDialog *>(widget);
    auto *field = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
    if (!field)
        return; // left to the answer's timeout, which rejects it
    field->setText(path);
    static_cast<QDialog *>(dialog)->accept();
}

// Answers the save dialog with a file name, or cancels it for an empty one.
std::shared_ptr<bool> answerSaveDialog(const QString &path, int timeoutMs = 5000)
{
    return windowtesting::answerNextDialog(
        [path](QWidget *dialog) {
            if (path.isEmpty())
                static_cast<QDialog *>(dialog)->reject();
            else
                typeFileName(dialog, path);
        },
        timeoutMs);
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList folderEntries(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// The cents values the output box shows.
std::vector<long double> shownCents(MainWindow &window)
{
    const QStringList lines = tunercontrols::outputText(window).split(u'\n');
    std::vector<long double> cents;
    for (qsizetype i = lines.indexOf(QStringLiteral("Cents tuning")) + 1; i > 0 && i < lines.size();
         ++i)
        cents.push_back(readLongDouble(lines.at(i).toStdString()).value);
    return cents;
}

// What corvanth-cli writes for the same settings, into a file of the same name.
QByteArray cliScalaFile(const Settings &settings, const QString &path)
{
    const QStringList option{QStringLiteral("--scl"), path};
    if (clirun::runCli(settings.cliArguments() + option).exitCode != 0)
        return {};
    return fileBytes(path);
}

} // namespace

class tst_WindowExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void actionFollowsTheShownTuning();
    void oneTunedNoteGivesNoScale();
    void contextMenuOffersExport();
    void exportWritesTheShownTuning_data();
    void exportWritesTheShownTuning();
    void overwriteAsksFirst_data();
    void overwriteAsksFirst();
    void failedExportLeavesNothing_data();
    void failedExportLeavesNothing();
    void cancelledDialogWritesNothing();

private:
    QAction *exportAction() const
    {
        return window->findChild<QAction *>(QStringLiteral("exportScala"));
    }
    QPushButton *button(const char *name) const
    {
        return window->findChild<QPushButton *>(QLatin1String(name));
    }
    // Makes a tuning with the settings and waits for it to be shown.
    bool makeTuning(const Settings &settings);
    // Triggers the export and answers the dialog; false when no dialog came.
    bool exportTo(const QString &path);

    std::unique_ptr<MainWindow> window;
    std::unique_ptr<QTemporaryDir> folder;
    QString workingFolder;
};

void tst_WindowExport::initTestCase()
{
    QVERIFY(testsupport::libraryFolderIsIsolated());
    dbManager::initialise();
}

void tst_WindowExport::init()
{
    folder = std::make_unique<QTemporaryDir>();
    QVERIFY(folder->isValid());
    // The dialog opens in the working folder: an empty one of the test's own, so that what it
    // holds asks no question and anything written by mistake shows in the folder checks.
    workingFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder->path()));
    window = windowtesting::shownWindow();
    QVERIFY(window);
    QVERIFY(exportAction());
}

void tst_WindowExport::cleanup()
{
    window.reset();
    QDir::setCurrent(workingFolder);
}

bool tst_WindowExport::makeTuning(const Settings &settings)
{
    tunercontrols::applyToWindow(*window, settings);
    tunercontrols::pressMake(*window);
    return tunercontrols::waitForTuning(*window);
}

bool tst_WindowExport::exportTo(const QString &path)
{
    const std::shared_ptr<bool> answered = answerSaveDialog(path);
    exportAction()->trigger();
    return *answered;
}

// Enabled exactly while the box shows a finished tuning: not at the start, not while a tuning
// is made, not after Cancel or Clear.
void tst_WindowExport::actionFollowsTheShownTuning()
{
    QVERIFY(!exportAction()->isEnabled());

    // Every path through 45 notes: it runs until cancelled.
    tunercontrols::applyToWindow(*window, Settings{"22edo", 45, {}, {}, 1, 50, 1000});
    tunercontrols::pressMake(*window);
    QVERIFY(!exportAction()->isEnabled());
    QTest::mouseClick(button("cancelButton"), Qt::LeftButton);
    QVERIFY(!exportAction()->isEnabled());
    // The cancelled task ends later and shows nothing.
    QTest::qWait(300);
    QVERIFY(!exportAction()->isEnabled());

    QVERIFY(makeTuning(Settings{"12edo"}));
    QVERIFY(exportAction()->isEnabled());
    QTest::mouseClick(button("clearButton"), Qt::LeftButton);
    QVERIFY(!exportAction()->isEnabled());

    QVERIFY(makeTuning(Settings{"12edo"}));
    QVERIFY(exportAction()->isEnabled());
    // A new tuning replaces the shown one: nothing to export until it is done.
    tunercontrols::pressMake(*window);
    QVERIFY(!exportAction()->isEnabled());
    QVERIFY(tunercontrols::waitForTuning(*window));
    QVERIFY(exportAction()->isEnabled());

    // Cancel after a finished tuning empties the box; the old tuning is not exported.
    tunercontrols::applyToWindow(*window, Settings{"22edo", 45, {}, {}, 1, 50, 1000});
    tunercontrols::pressMake(*window);
    QTest::mouseClick(button("cancelButton"), Qt::LeftButton);
    QTest::qWait(300);
    QVERIFY(!exportAction()->isEnabled());
    // Were a dialog to come, it would be cancelled; the answer is over before the test ends.
    const std::shared_ptr<bool> opened = answerSaveDialog(QString(), 200);
    exportAction()->trigger();
    QTest::qWait(300);
    QVERIFY(!*opened);
}

// One tuned note has no pitch above 1/1 to write.
void tst_WindowExport::oneTunedNoteGivesNoScale()
{
    QVERIFY(makeTuning(Settings{"12edo", 0, {5}}));
    QVERIFY(!exportAction()->isEnabled());
}

void tst_WindowExport::contextMenuOffersExport()
{
    QVERIFY(makeTuning(Settings{"12edo"}));
    auto *box = window->findChild<QPlainTextEdit *>(QStringLiteral("temperamentBox"));
    const QPoint position(10, 10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, position,
                            box->viewport()->mapToGlobal(position));
    QApplication::sendEvent(box->viewport(), &event);

    QMenu *menu = nullptr;
    QVERIFY(QTest::qWaitFor([&menu] {
        menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        return menu != nullptr;
    }));
    const bool offered = menu->actions().contains(exportAction());
    menu->close();
    QVERIFY(offered);
    QCOMPARE(exportAction()->text(), QStringLiteral("Export as Scala scale..."));
    QVERIFY(exportAction()->isEnabled());
}

// K tuned notes give K - 1 pitches in cents, the last one the period; the description names
// the scale space and the notes; and the file is what corvanth-cli writes for the same
// settings.
void tst_WindowExport::exportWritesTheShownTuning_data()
{
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<QString>("typedName");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("description");

    QTest::newRow("every note, name with suffix") << Settings{"12edo"} << "twelve.scl"
                                                  << "twelve.scl"
                                                  << "12edo, notes 1-13, tuned by Corvanth";
    QTest::newRow("selected notes, suffix added")
        << Settings{"19edo", 0, {1, 3, 5, 6, 7, 8, 9, 20}, {}, 1} << "selection"
        << "selection.scl"
        << "19edo, notes 1 3 5-9 20, tuned by Corvanth";
    QTest::newRow("two repetitions, fixed notes, Benedetti")
        << Settings{"5edo", 11, {}, {4}, 1, 30, 800} << "five.scl"
        << "five.scl"
        << "5edo, notes 1-11, tuned by Corvanth";
    QTest::newRow("two notes") << Settings{"7edo", 0, {1, 5}} << "fifth"
                               << "fifth.scl"
                               << "7edo, notes 1 5, tuned by Corvanth";
}

void tst_WindowExport::exportWritesTheShownTuning()
{
    QFETCH(Settings, settings);
    QFETCH(QString, typedName);
    QFETCH(QString, fileName);
    QFETCH(QString, description);

    QVERIFY(makeTuning(settings));
    QVERIFY(exportTo(folder->filePath(typedName)));
    const QString file = folder->filePath(fileName);
    QCOMPARE(folderEntries(folder->path()), QStringList{fileName});
    QCOMPARE(window->statusBar()->currentMessage(), QString());

    const ScalaReading reading = ScalaScale::fromFile(file);
    QVERIFY2(reading.ok(), qPrintable(reading.error.message()));
    QCOMPARE(reading.scale.description, description);
    const std::vector<long double> cents = shownCents(*window);
    QCOMPARE(reading.scale.pitches.size() + 1, cents.size());
    for (std::size_t k = 1; k < cents.size(); ++k) {
        const ScalaScale::Pitch &pitch = reading.scale.pitches[k - 1];
        QCOMPARE(pitch.form(), ScalaScale::Pitch::Form::Cents);
        QVERIFY(std::fabs(pitch.cents() - cents[k]) < 1e-6L);
    }

    QTemporaryDir cliFolder;
    QCOMPARE(fileBytes(file), cliScalaFile(settings, cliFolder.filePath(fileName)));
}

// The dialog asks before it replaces a file; No keeps the old one and leaves the dialog open
// until cancelled.
void tst_WindowExport::overwriteAsksFirst_data()
{
    QTest::addColumn<bool>("replace");

    QTest::newRow("yes replaces") << true;
    QTest::newRow("no keeps the old file") << false;
}

void tst_WindowExport::overwriteAsksFirst()
{
    QFETCH(bool, replace);

    QVERIFY(makeTuning(Settings{"12edo"}));
    const QString file = folder->filePath(QStringLiteral("old.scl"));
    {
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old\n");
    }

    const auto asked = std::make_shared<bool>(false);
    const std::shared_ptr<bool> answered =
        windowtesting::answerNextDialog([asked, file, replace](QWidget *dialog) {
            windowtesting::answerNextDialog([asked, dialog, replace](QWidget *widget) {
                auto *question = qobject_cast<QMessageBox *>(widget);
                if (!question)
                    return;
                *asked = true;
                question->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
                // No leaves the file dialog open for another name.
                if (!replace)
                    QTimer::singleShot(0, dialog,
                                       [dialog] { static_cast<QDialog *>(dialog)->reject(); });
            });
            typeFileName(dialog, file);
        });
    exportAction()->trigger();
    QVERIFY(*answered);
    QVERIFY(*asked);
    QCOMPARE(fileBytes(file) == "old\n", !replace);
    if (replace)
        QVERIFY(ScalaScale::fromFile(file).ok());
    QCOMPARE(folderEntries(folder->path()), QStringList{QStringLiteral("old.scl")});
}

// A file that can not be written leaves nothing behind, half-written or temporary, and says so
// in the status bar.
void tst_WindowExport::failedExportLeavesNothing_data()
{
    QTest::addColumn<QString>("target");

    QTest::newRow("below a regular file") << "blocker/out.scl";
    QTest::newRow("in a missing folder") << "missing/out.scl";
}

void tst_WindowExport::failedExportLeavesNothing()
{
    QFETCH(QString, target);

    QVERIFY(makeTuning(Settings{"12edo"}));
    {
        QFile blocker(folder->filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.write("a file, not a folder\n");
    }
    QVERIFY(exportTo(folder->filePath(target)));
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Could not export out.scl"));
    QCOMPARE(folderEntries(folder->path()), QStringList{QStringLiteral("blocker")});
    QCOMPARE(fileBytes(folder->filePath(QStringLiteral("blocker"))), "a file, not a folder\n");

    // The next export that works clears the message.
    QVERIFY(exportTo(folder->filePath(QStringLiteral("out.scl"))));
    QCOMPARE(window->statusBar()->currentMessage(), QString());
    QVERIFY(ScalaScale::fromFile(folder->filePath(QStringLiteral("out.scl"))).ok());
}

void tst_WindowExport::cancelledDialogWritesNothing()
{
    QVERIFY(makeTuning(Settings{"12edo"}));
    QVERIFY(exportTo(QString()));
    QCOMPARE(folderEntries(folder->path()), QStringList());
    QCOMPARE(window->statusBar()->currentMessage(), QString());
    QVERIFY(exportAction()->isEnabled());
}

CORVANTH_TEST_CLASS(tst_WindowExport)
#include "tst_windowexport.moc"
