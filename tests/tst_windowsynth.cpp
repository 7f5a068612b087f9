/*
 * Drives the real main window through its menu actions and dialogs, then checks the tuning files
 * that come out. A test makes a tuning, arms an answer for the next dialog, triggers the action
 * and inspects the folder, the status bar and the bytes. Most content checks run the command line
 * program with the same settings and compare its file byte for byte, so window and command line
 * must agree. The window, a fresh temporary folder and the stored reference pitch are set up again
 * for each run, so no run depends on another.
 */
#include "cli/commandlinetuner.h"
#include "db/dbmanager.h"
#include "model/referencepitch.h"
#include "support/clirun.h"
#include "support/synthfilereading.h"
#include "support/testsuite.h"
#include "support/testsupport.h"
#include "support/tunercontrols.h"
#include "support/windowtesting.h"
#include "window/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Needed for Settings to travel as a test data column and through QFETCH, and it has to stand at
// global scope, outside the namespace below.
Q_DECLARE_METATYPE(tunercontrols::Settings)

namespace {

using tunercontrols::Settings;

// A file that cannot be opened gives the same empty array as a file with nothing in it.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden entries are included so that a leftover temporary file shows up in the comparisons.
QStringList folderEntries(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// What corvanth-cli writes for the same settings with the given option, into a file of the
// same name elsewhere.
QByteArray cliFile(const Settings &settings, const QString &option, const QString &path)
{
    // A failed run gives an empty array, which cannot equal an export that has contents.
    if (clirun::runCli(settings.cliArguments() + QStringList{option, path}).exitCode != 0)
        return {};
    return fileBytes(path);
}

} // namespace

// Qt Test runs the private slots in order, with init() and cleanup() around each test, and around
// each data row where a test has a _data slot.
class tst_WindowSynth : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void actionsFollowTheShownTuning();
    void exportsWriteWhatTheCommandLineWrites_data();
    void exportsWriteWhatTheCommandLineWrites();
    void scalaAndMappingTogether_data();
    void scalaAndMappingTogether();
    void failedExportSaysSo();
    void keyboardSettingsShapeTheFiles();

private:
    // Finds the action by object name and gives null for an unknown one; most callers dereference
    // the result at once.
    QAction *action(const char *name) const
    {
        return window->findChild<QAction *>(QLatin1String(name));
    }
    // Waits for the calculation to finish, because the export actions stay disabled until a tuning
    // is shown.
    bool makeTuning(const Settings &settings)
    {
        tunercontrols::applyToWindow(*window, settings);
        tunercontrols::pressMake(*window);
        return tunercontrols::waitForTuning(*window);
    }
    // The answer is armed before the trigger, and the flag is read as soon as trigger() returns,
    // so the dialog has to open and close within that call. True means only that the dialog was
    // answered, not that a file was written: the failing export also returns true.
    bool exportTo(const char *actionName, const QString &path)
    {
        const std::shared_ptr<bool> answered = windowtesting::answerNextFileDialog(path);
        action(actionName)->trigger();
        return *answered;
    }

    std::unique_ptr<MainWindow> window;
    // Kept after cleanup() and deleted when the next init() replaces it, by which time the current
    // folder has moved out of it.
    std::unique_ptr<QTemporaryDir> folder;
    QString workingFolder;
};

void tst_WindowSynth::initTestCase()
{
    // Comes first because a failing QVERIFY returns at once, leaving the database uninitialised
    // and the tests unrun.
    QVERIFY(testsupport::libraryFolderIsIsolated());
    dbManager::initialise();
}

void tst_WindowSynth::init()
{
    // The reference pitch is kept in the settings, so it is removed before the window is created;
    // a value stored by an earlier run would change the frequencies.
    QSettings().remove(QStringLiteral("tuning/referencePitchHz"));
    folder = std::make_unique<QTemporaryDir>();
    QVERIFY(folder->isValid());
    workingFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder->path()));
    window = windowtesting::shownWindow();
    QVERIFY(window);
}

void tst_WindowSynth::cleanup()
{
    // The window goes first, so that a pitch it might store while closing is still removed below.
    window.reset();
    QDir::setCurrent(workingFolder);
    QSettings().remove(QStringLiteral("tuning/referencePitchHz"));
}

void tst_WindowSynth::actionsFollowTheShownTuning()
{
    const char *const exports[] = {"exportKeyboardMapping", "exportScalaAndMapping",
                                   "exportAnamarkTuning", "exportMidiDump"};
    for (const char *name : exports) {
        // Checks that the action exists before the next line dereferences it.
        QVERIFY2(action(name), name);
        QVERIFY2(!action(name)->isEnabled(), name);
    }
    // The keyboard settings can be opened before there is any tuning.
    QVERIFY(action("keyboardSettings")->isEnabled());

    QVERIFY(makeTuning(Settings{"12edo"}));
    for (const char *name : exports)
        QVERIFY2(action(name)->isEnabled(), name);

    // Every path through 45 notes runs until cancelled: nothing to export meanwhile.
    tunercontrols::applyToWindow(*window, Settings{"22edo", 45, {}, {}, 1, 50, 1000});
    // Pressed directly rather than through makeTuning(), which would wait for a result that does
    // not come.
    tunercontrols::pressMake(*window);
    for (const char *name : exports)
        QVERIFY2(!action(name)->isEnabled(), name);
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("cancelButton")),
                      Qt::LeftButton);
    // Gives the event loop time to handle the cancellation. The exports must stay disabled
    // afterwards: the earlier 12edo tuning does not become exportable again.
    QTest::qWait(300);
    for (const char *name : exports)
        QVERIFY2(!action(name)->isEnabled(), name);

    // The context menu holds them beside the Scala export, and the MIDI Output menu.
    QVERIFY(makeTuning(Settings{"12edo"}));
    auto *box = window->findChild<QWidget *>(QStringLiteral("temperamentBox"));
    // The signal is emitted directly instead of simulating a right click, and the menu is then
    // found by polling for the active popup.
    emit box->customContextMenuRequested(QPoint(10, 10));
    QMenu *menu = nullptr;
    QVERIFY(QTest::qWaitFor([&menu] {
        menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        return menu != nullptr;
    }));
    // The texts are copied before the menu is closed, since closing may delete it.
    QStringList texts;
    for (QAction *entry : menu->actions())
        texts.append(entry->text());
    menu->close();
    const QStringList expected{"Export as Scala scale...",
                               "Export keyboard mapping (.kbm)...",
                               "Export Scala scale and mapping...",
                               "Export AnaMark tuning (.tun)...",
                               "Export MIDI tuning dump (.syx)...",
                               "Keyboard settings...",
                               "",
                               "MIDI Output"};
    // Compares only the run of eight entries starting at the Scala export, so entries before or
    // after it do not matter, but order and gaps within it do.
    QCOMPARE(texts.mid(texts.indexOf(expected.first()), expected.size()), expected);
}

// Values must follow the order of the columns. Where typedName has no suffix, the export has to
// add it: "map" becomes "map.kbm" and "seven" becomes "seven.syx".
void tst_WindowSynth::exportsWriteWhatTheCommandLineWrites_data()
{
    QTest::addColumn<QString>("actionName");
    QTest::addColumn<QString>("option");
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<QString>("typedName");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("clamps");

    // A mapping carries no frequencies of its own, so nothing is clamped in it.
    QTest::newRow("keyboard mapping, suffix added")
        << "exportKeyboardMapping"
        << "--kbm" << Settings{"12edo", 0, {1, 4, 7}} << "map"
        << "map.kbm" << false;
    QTest::newRow("AnaMark, 12edo") << "exportAnamarkTuning"
                                    << "--tun" << Settings{"12edo"} << "twelve.tun"
                                    << "twelve.tun" << false;
    // Eight notes on twelve keys an octave climb beyond the top and fall below the bottom.
    QTest::newRow("AnaMark, selected notes, clamped")
        << "exportAnamarkTuning"
        << "--tun" << Settings{"19edo", 0, {1, 3, 5, 6, 7, 8, 9, 20}} << "nine.tun"
        << "nine.tun" << true;
    QTest::newRow("MIDI dump, Benedetti, clamped")
        << "exportMidiDump"
        << "--syx" << Settings{"7edo", 0, {}, {}, 1, 30, 800} << "seven"
        << "seven.syx" << true;
}

void tst_WindowSynth::exportsWriteWhatTheCommandLineWrites()
{
    QFETCH(QString, actionName);
    QFETCH(QString, option);
    QFETCH(Settings, settings);
    QFETCH(QString, typedName);
    QFETCH(QString, fileName);
    QFETCH(bool, clamps);

    QVERIFY(makeTuning(settings));
    QVERIFY(exportTo(qPrintable(actionName), folder->filePath(typedName)));
    // Exactly one entry may exist, which rules out both a temporary file left behind and a second
    // file under the name without its suffix.
    QCOMPARE(folderEntries(folder->path()), QStringList{fileName});
    const QString message = window->statusBar()->currentMessage();
    // The pattern is anchored at both ends and the count cannot start with 0, so "0 of the 128
    // keys" would fail. The file name is escaped because its dot would otherwise match any
    // character.
    if (clamps)
        QVERIFY2(QRegularExpression(QStringLiteral("^[1-9][0-9]* of the 128 keys lie beyond MIDI "
                                                   "tuning's range and were clamped in ") +
                                    QRegularExpression::escape(fileName) + u'$')
                     .match(message)
                     .hasMatch(),
                 qPrintable(message));
    else
        QCOMPARE(message, QString());
    QTemporaryDir cliFolder;
    const QByteArray written = fileBytes(folder->filePath(fileName));
    // Without this check, a missing export and a failed command line run would both be empty and
    // compare equal.
    QVERIFY(!written.isEmpty());
    QCOMPARE(written, cliFile(settings, option, cliFolder.filePath(fileName)));
}

// The .scl and a .kbm of its name; a .kbm already there is replaced only when the user says so.
void tst_WindowSynth::scalaAndMappingTogether_data()
{
    QTest::addColumn<bool>("mappingThere");
    QTest::addColumn<bool>("replace");

    // The replace value has no effect in this row, as no question is expected.
    QTest::newRow("new pair") << false << false;
    QTest::newRow("mapping there, replaced") << true << true;
    QTest::newRow("mapping there, kept") << true << false;
}

void tst_WindowSynth::scalaAndMappingTogether()
{
    QFETCH(bool, mappingThere);
    QFETCH(bool, replace);

    QVERIFY(makeTuning(Settings{"12edo"}));
    const QString kbm = folder->filePath(QStringLiteral("pair.kbm"));
    // The inner scope closes the old file, so its contents are on disk before the export looks at
    // it.
    if (mappingThere) {
        QFile old(kbm);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old\n");
    }
    // Shared and captured by value in the inner handler, which is armed even when no question
    // appears and so must not refer to this function's locals.
    auto asked = std::make_shared<bool>(false);
    const std::shared_ptr<bool> answered = windowtesting::answerNextDialog([&](QWidget *dialog) {
        // The file dialog first, then, from inside its accept, the question on the .kbm.
        windowtesting::answerNextDialog([asked, replace](QWidget *question) {
            if (auto *box = qobject_cast<QMessageBox *>(question)) {
                *asked = true;
                box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
            }
        });
        // The name is given without a suffix, so both "pair.scl" and "pair.kbm" have to be derived
        // from it.
        if (auto *name = dialog->findChild<QWidget *>(QStringLiteral("fileNameEdit")))
            name->setProperty("text", folder->filePath(QStringLiteral("pair")));
        static_cast<QDialog *>(dialog)->accept();
    });
    action("exportScalaAndMapping")->trigger();
    QVERIFY(*answered);
    // The question must appear exactly when a mapping was there beforehand.
    QCOMPARE(*asked, mappingThere);

    // Refusing the replacement cancels the whole pair: with mappingThere true and replace false,
    // no .scl may appear and the old .kbm keeps its bytes.
    const bool written = !mappingThere || replace;
    QCOMPARE(QFile::exists(folder->filePath(QStringLiteral("pair.scl"))), written);
    if (!written) {
        QCOMPARE(fileBytes(kbm), QByteArray("old\n"));
        return;
    }
    QTemporaryDir cliFolder;
    QCOMPARE(fileBytes(kbm), cliFile(Settings{"12edo"}, QStringLiteral("--kbm"),
                                     cliFolder.filePath(QStringLiteral("pair.kbm"))));
    QCOMPARE(fileBytes(folder->filePath(QStringLiteral("pair.scl"))),
             cliFile(Settings{"12edo"}, QStringLiteral("--scl"),
                     cliFolder.filePath(QStringLiteral("pair.scl"))));
}

void tst_WindowSynth::failedExportSaysSo()
{
    QVERIFY(makeTuning(Settings{"12edo"}));
    {
        // An ordinary file stands where the export path needs a folder, so writing fails without
        // relying on permissions.
        QFile blocker(folder->filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.write("a file, not a folder\n");
    }
    QVERIFY(exportTo("exportMidiDump", folder->filePath(QStringLiteral("blocker/out.syx"))));
    // Only the start of the message is compared; the reason after the last colon is left open.
    QVERIFY2(window->statusBar()->currentMessage().startsWith(
                 QStringLiteral("Could not export out.syx: cannot write \"out.syx\": ")),
             qPrintable(window->statusBar()->currentMessage()));
    QCOMPARE(folderEntries(folder->path()), QStringList{QStringLiteral("blocker")});
}

// The dialog's settings reach the files, it tells what the period is and how many keys are
// clamped, and its reference frequency is the program's one reference pitch.
void tst_WindowSynth::keyboardSettingsShapeTheFiles()
{
    QVERIFY(makeTuning(Settings{"12edo"}));
    QString summaryBefore;
    QString summaryAfter;
    // Capturing by reference works because the handler runs while trigger() is still executing.
    // The summary is read before accept(), so it has to follow the boxes as they change.
    const std::shared_ptr<bool> answered = windowtesting::answerNextDialog([&](QWidget *dialog) {
        auto *summary = dialog->findChild<QLabel *>(QStringLiteral("keyboardSummary"));
        summaryBefore = summary->text();
        dialog->findChild<QSpinBox *>(QStringLiteral("keyOfNote1Box"))->setValue(57);
        dialog->findChild<QSpinBox *>(QStringLiteral("referenceKeyBox"))->setValue(69);
        dialog->findChild<QDoubleSpinBox *>(QStringLiteral("referenceHzBox"))->setValue(440);
        // Note 8, the fifth, as the period: seven degrees.
        auto *period = dialog->findChild<QComboBox *>(QStringLiteral("periodBox"));
        // Looks the entry up by its stored degree, not its position. Notes count from 1 and
        // degrees from 0, so note 8 is degree 8 - 1 = 7.
        period->setCurrentIndex(period->findData(7));
        dialog->findChild<QSpinBox *>(QStringLiteral("programBox"))->setValue(3);
        summaryAfter = summary->text();
        static_cast<QDialog *>(dialog)->accept();
    });
    action("keyboardSettings")->trigger();
    QVERIFY(*answered);
    QCOMPARE(summaryBefore, QStringLiteral("Period: note 13, 1200.000 cents, the last tuned note "
                                           "(as the Scala scale has it). Every key lies within "
                                           "MIDI tuning's range."));
    QVERIFY2(summaryAfter.startsWith(QStringLiteral("Period: note 8, 700.")),
             qPrintable(summaryAfter));
    QVERIFY2(summaryAfter.contains(QStringLiteral(": tuned notes 1 to 7 repeat with it. ")),
             qPrintable(summaryAfter));
    QVERIFY2(
        summaryAfter.contains(QStringLiteral(" of the 128 keys lie beyond MIDI tuning's range")),
        qPrintable(summaryAfter));
    QCOMPARE(referencePitch::load(), 440.0);

    QVERIFY(exportTo("exportKeyboardMapping", folder->filePath(QStringLiteral("a.kbm"))));
    const std::optional<synthfilereading::KeyboardMappingFile> kbm =
        synthfilereading::readKeyboardMapping(fileBytes(folder->filePath(QStringLiteral("a.kbm"))));
    // The file must parse before the optional is dereferenced below.
    QVERIFY(kbm);
    QCOMPARE(kbm->middleKey, 57);
    QCOMPARE(kbm->referenceKey, 69);
    QCOMPARE(kbm->referenceHz, 440.0);
    // With note 8 as the period, seven keys carry notes 1 to 7 and the eighth starts the next
    // round, so map size and formal octave are both 7, not the 12 of the full tuning.
    QCOMPARE(kbm->mapSize, 7);
    QCOMPARE(kbm->formalOctave, 7);

    QVERIFY(exportTo("exportMidiDump", folder->filePath(QStringLiteral("a.syx"))));
    const QByteArray dump = fileBytes(folder->filePath(QStringLiteral("a.syx")));
    // A bulk tuning dump has 6 bytes up to and including the program number, 16 of name, 128 keys
    // of 3 bytes, a checksum and an end byte: 6 + 16 + 384 + 1 + 1 = 408. Byte 5 is therefore the
    // program set in the dialog.
    QCOMPARE(dump.size(), 408);
    QCOMPARE(int(dump[5]), 3);
    // Clamped keys are said in the status bar.
    QVERIFY2(window->statusBar()->currentMessage().contains(
                 QStringLiteral("keys lie beyond MIDI tuning's range and were clamped in a.syx")),
             qPrintable(window->statusBar()->currentMessage()));
}

// The Q_OBJECT class is defined in a .cpp file, so moc's output is included here, after the
// definition.
CORVANTH_TEST_CLASS(tst_WindowSynth)
#include "tst_windowsynth.moc"
