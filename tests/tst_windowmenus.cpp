// The window's menu bar, Scala scales and dropped files, the header marks, the form's tooltips
// and the refused entries. Each menu entry is held against the button, key or header command
// it stands for: both run on fresh windows set up alike and must leave the same state.
#include "app/constants.h"
#include "db/dbcurrnet.h"
#include "db/dbmanager.h"
#include "model/numbertext.h"
#include "support/testsuite.h"
#include "support/testsupport.h"
#include "support/tunercontrols.h"
#include "support/windowfixture.h"
#include "support/windowtesting.h"
#include "window/mainwindowactions.h"
#include "window/recentfiles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDial>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using testsupport::WindowFixture;

namespace {

// Drives a real window through its menu entries, keys, drops and dialogs, then checks what each
// one leaves behind. MenuFixture adds a text snapshot to the shared fixture, and
// entryRunsItsCommand() compares the snapshot after a menu entry with the one after its
// counterpart, each taken on its own window. A test that opens a dialog has to arm onNextDialog()
// or a similar helper first, because a modal dialog can hold the call that opens it. Files go into
// one temporary folder shared by the tests, while init() resets the settings entry and the
// clipboard, which outlive a window.
QString joined(const std::vector<int> &notes)
{
    QStringList texts;
    for (const int note : notes)
        texts << QString::number(note);
    // {0, 4, 7} becomes "0,4,7", and an empty selection becomes an empty string.
    return texts.join(u',');
}

// Spells keys the way the platform shows them, so the result can be compared with texts meant for
// the user. A standard key the platform lacks gives an empty string.
QString keyText(const QKeySequence &keys)
{
    return keys.toString(QKeySequence::NativeText);
}

// Answers the next modal dialog: `answer` runs on it, and whatever is still open afterwards is
// rejected, so that no test waits for ever.
void onNextDialog(QObject *context, const std::function<void(QWidget *)> &answer)
{
    // The timer is a child of the context and the connection is bound to it, so the polling ends
    // if the context is destroyed first.
    auto *poll = new QTimer(context);
    // On the heap because the lambda runs long after this function has returned. The pass that
    // ends the polling deletes it.
    auto *deadline = new QElapsedTimer;
    deadline->start();
    // The timer also fires inside a dialog's own event loop, which is how a dialog that blocks its
    // opener can still be answered.
    QObject::connect(poll, &QTimer::timeout, context, [poll, deadline, answer] {
        if (QWidget *dialog = QApplication::activeModalWidget()) {
            // Stopped before the answer runs: an answer that processes events could otherwise let
            // the next tick answer the same dialog again.
            poll->stop();
            // Runs only when a dialog has appeared. After 5000 ms without one the polling ends
            // unanswered, so whatever the answer should have filled in stays empty and the test's
            // own check fails.
            answer(dialog);
        } else if (deadline->elapsed() < 5000) {
            return;
        }
        // A loop, because rejecting one dialog can uncover another beneath it, and an answer may
        // itself have raised a message box.
        while (auto *open = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            open->reject();
        // Needed for the timeout path, which gets here with the timer still running.
        poll->stop();
        // Deferred because this code runs inside the timer's own signal.
        poll->deleteLater();
        delete deadline;
    });
    poll->start(10);
}

// Holds one window together with the record of what happened to it. The comparison tests build one
// per run, so that nothing but the settings, the clipboard and the files passes from one window to
// the next.
struct MenuFixture : WindowFixture
{
    MenuFixture()
    {
        // Key presses and focus depend on the window being active. If the platform does not
        // activate it, a warning is printed and the tests that need no keys can still pass.
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get()))
            qWarning("window not active");
    }

    // Searches by ownership, at any depth below the menu bar. An action that is shown in a menu
    // but owned by another part of the window is not found here and gives null; menuBarEntry()
    // walks the menus for those.
    QAction *action(const QString &name) const
    {
        return window->menuBar()->findChild<QAction *>(name);
    }
    // Fails on a missing or disabled entry, which would otherwise look like a command without
    // effect. QVERIFY2 returns from this function only, so the calling test runs on after the
    // failure is recorded.
    void trigger(const QString &name)
    {
        QAction *entry = action(name);
        QVERIFY2(entry, qPrintable(name));
        QVERIFY2(entry->isEnabled(), qPrintable(name));
        entry->trigger();
    }
    // Sent to the native window and not to a chosen widget, so the key goes through the shortcut
    // lookup and then to whatever has the focus, as a typed key does.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(window->windowHandle(), Qt::Key(key), modifiers);
    }
    // One key click per character. Text has to be Latin-1, since toLatin1() turns other characters
    // into 0.
    void type(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(window->windowHandle(), c.toLatin1());
    }
    // Empty when no temporary message is showing.
    QString status() const { return window->statusBar()->currentMessage(); }
    // The next file dialog is described in `dialog` and cancelled.
    void recordFileDialog(QObject *context)
    {
        // The answer only takes notes; onNextDialog() rejects the dialog afterwards, so no file is
        // chosen. The note is written into this fixture, which therefore has to outlive the
        // polling. An open dialog with a single filter reads "0 Scala scales (*.scl) Import Scala
        // Scale", 0 being AcceptOpen.
        onNextDialog(context, [this](QWidget *widget) {
            auto *fileDialog = qobject_cast<QFileDialog *>(widget);
            dialog = fileDialog ? QStringLiteral("%1 %2 %3")
                                      .arg(fileDialog->acceptMode())
                                      .arg(fileDialog->nameFilters().join(u';'))
                                      .arg(fileDialog->windowTitle())
                                : QStringLiteral("not a file dialog");
        });
    }

    // Everything a command here can change.
    QStringList state() const
    {
        // One line for each aspect, so a failed comparison of two lists points at the aspect that
        // differs.
        QStringList lines;
        lines << QStringLiteral("display %1 interval %2 range %3")
                     .arg(model->getDisplayMode())
                     .arg(model->getIntervalMode())
                     .arg(model->getRange());
        lines << QStringLiteral("selected ") + joined(window->getSelectedNotes());
        lines << QStringLiteral("fixed ") + joined(model->getFixedNotes());
        lines << QStringLiteral("output ") + tunercontrols::outputText(*window) +
                     QStringLiteral(" progress ") +
                     QString::number(child<QProgressBar>("makeProgressBar")->value());
        // Two intervals stand for the whole table. They are written out exactly, so a difference
        // too small for the displayed digits still counts. The Paste row starts at cell (0, 1)
        // with two values, and this is where its effect shows.
        lines << QStringLiteral("cells ") +
                     QString::fromStdString(exactLongDoubleText(model->interval(0, 1).size)) +
                     u' ' + QString::fromStdString(exactLongDoubleText(model->interval(0, 2).size));
        lines << QStringLiteral("clipboard ") + QGuiApplication::clipboard()->text();
        lines << QStringLiteral("dialog ") + dialog;
        // Reads the pattern back from the disk, so saving is judged by what reached the file and
        // not by what the window believes. A file that cannot be opened counts as 0 notes.
        if (!file.isEmpty()) {
            const auto db = dbManager::openDatabase(QUrl::fromLocalFile(file));
            lines << QStringLiteral("file notes %1").arg(db ? db->loadPattern().size() : 0);
        }
        return lines;
    }

    // Filled by recordFileDialog(), and still empty if no dialog came up in time.
    QString dialog;
    // Set by a setup that works on its own file. Left empty, it keeps the disk out of state().
    QString file;
};

using Step = std::function<void(MenuFixture &)>;

// A scale-space file of the given built-in outside the library folder.
bool writeScaleSpace(const QString &path, const QString &builtIn)
{
    // entryRunsItsCommand() runs its setup twice with the same path, and both windows must start
    // from the same fresh file.
    QFile::remove(path);
    // An unknown built-in ends here with false, before any file is created.
    const std::optional<SizePattern> pattern = dbUtils::initialPattern(builtIn);
    if (!pattern || !dbManager::createDatabase(QUrl::fromLocalFile(path)))
        return false;
    // Creating only tells whether it worked, so the file is opened again to store the pattern in
    // it.
    const auto db = dbManager::openDatabase(QUrl::fromLocalFile(path));
    return db && db->savePattern(*pattern);
}

// The test data folder is a macro that is joined to "/scl/" at compile time, so it has to be a
// string literal.
QString scl(const char *name)
{
    return QStringLiteral(CORVANTH_TEST_DATA "/scl/") + QString::fromLatin1(name);
}

// Sends a drag of the file over the window and drops it; whether the window took it.
bool dropFile(QWidget *window, const QString &path)
{
    // The events keep only a pointer to this object. It can live on the stack because sendEvent()
    // delivers both events before it returns.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    const QPoint middle = window->rect().center();
    QDragEnterEvent enter(middle, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    // A widget that refuses the drag is never offered the drop, so none is sent to it here either.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(middle), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    // Anything the drop has queued runs here, before the caller looks at the window.
    QCoreApplication::processEvents();
    return drop.isAccepted();
}

// The pixels of one header section.
QImage sectionImage(CustomHeaderView *header, int section)
{
    // Lets pending layout and update events run first, so that the positions read below are
    // current.
    QCoreApplication::processEvents();
    // The viewport is grabbed and not the whole header, because sectionViewportPosition() counts
    // from the viewport's edge.
    const QImage whole = header->viewport()->grab().toImage();
    const int start = header->sectionViewportPosition(section);
    const int size = header->sectionSize(section);
    // A section covers the full height of a horizontal header and the full width of a vertical
    // one; only the other direction depends on the section.
    const QRect rect = header->orientation() == Qt::Horizontal
                           ? QRect(start, 0, size, whole.height())
                           : QRect(0, start, whole.width(), size);
    return whole.copy(rect);
}

// A single matching pixel is enough, so thin or small marks are found too. An empty image holds no
// colour.
bool holdsColour(const QImage &image, const std::function<bool(QColor)> &wanted)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (wanted(image.pixelColor(x, y)))
                return true;
        }
    }
    return false;
}

// A range and not one exact colour, since smoothed edges blend the mark with its background. The
// limits are exclusive: (200, 40, 40) counts as red, (200, 120, 40) does not.
bool isPinRed(QColor colour)
{
    return colour.red() > 150 && colour.green() < 90 && colour.blue() < 90;
}

} // namespace

// Lets the test tables carry a std::function through addColumn() and QFETCH. The macro has to
// stand at global scope, hence outside the unnamed namespace.
Q_DECLARE_METATYPE(Step)

class tst_WindowMenus : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before everything else, and init() before each row of each test.
    void initTestCase();
    void init();

    void entryRunsItsCommand_data();
    void entryRunsItsCommand();
    void entriesFollowTheirControls();
    void entriesOfTheDocksAndOutputs_data();
    void entriesOfTheDocksAndOutputs();
    void shadingEntryIsThePanelsSwitch();
    void shownKeysAreHandledOnce();
    void menuShortcuts();
    void shortcutsDialogListsEveryBinding();
    void aboutNamesVersionAndLicence();
    void recentFiles();
    void recentFileGoneMeanwhile();
    void recentFilesFromAHandEditedSettingsFile();

    void importScalaScale();
    void importOfABadFileChangesNothing_data();
    void importOfABadFileChangesNothing();
    void openDialogImportsScala();
    void droppedFiles_data();
    void droppedFiles();

    void refusedEntries_data();
    void refusedEntries();
    void loadClearsTheMessage();

    void headerMarks();
    void controlTooltips_data();
    void controlTooltips();

private:
    // Shared by all tests and deleted with this object. Tests either use file names of their own
    // or remove an old file before writing.
    QTemporaryDir folder;
};

void tst_WindowMenus::initTestCase()
{
    // Checked before anything else because the tests write scale spaces. If it fails, Qt Test runs
    // none of the test functions, and the user's own library is left alone.
    QVERIFY(testsupport::libraryFolderIsIsolated());
    QVERIFY(folder.isValid());
}

void tst_WindowMenus::init()
{
    dbManager::initialise();
    // The list is kept in the settings and would carry over from one test to the next;
    // recentFiles() relies on starting with an empty one.
    QSettings(globals::appName, globals::appName).remove(QStringLiteral("recentFiles"));
    // The clipboard belongs to the application, not to a window, and is part of state().
    QGuiApplication::clipboard()->clear();
}

void tst_WindowMenus::entryRunsItsCommand_data()
{
    // The setup runs on both windows, the entry only on the first and the reference only on the
    // second. "makes" marks commands that start a tuning, which has to be awaited before the state
    // is read.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<Step>("setup");
    QTest::addColumn<Step>("reference");
    QTest::addColumn<bool>("makes");

    const Step none = [](MenuFixture &) {
    };
    // The captures are by value because the rows run after this function has returned.
    const auto key = [](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        return Step([key, modifiers](MenuFixture &f) { f.press(key, modifiers); });
    };
    const auto standardKey = [](QKeySequence::StandardKey standard) {
        return Step([standard](MenuFixture &f) {
            // Takes the platform's first binding for the key. It needs a key that exists there,
            // which is why the Save As row asks isEmpty() before it uses this.
            const QKeySequence sequence(standard);
            f.press(sequence[0].key(), sequence[0].keyboardModifiers());
        });
    };
    // Wraps a step that opens a file dialog. The recorder has to be armed before the step runs,
    // since the dialog may keep the step from returning.
    const auto recordingDialog = [](const Step &step) {
        return Step([step](MenuFixture &f) {
            f.recordFileDialog(f.window.get());
            step(f);
            QTRY_VERIFY(!QApplication::activeModalWidget());
        });
    };
    const auto click = [](const char *button) {
        return Step([button](MenuFixture &f) { f.child<QAbstractButton>(button)->click(); });
    };
    // The setup for commands that need a finished tuning, such as Clear and the Scala export.
    const auto made = [](MenuFixture &f) {
        f.child<QAbstractButton>("makeButton")->click();
        QVERIFY(windowtesting::waitForTuning(f.window.get()));
    };
    const QString customFile = folder.filePath(QStringLiteral("mine.cvz"));
    // Saving needs a file outside the library: at start, on a library file, Save is off, as
    // entriesFollowTheirControls() checks.
    const Step custom = [customFile](MenuFixture &f) {
        QVERIFY(writeScaleSpace(customFile, QStringLiteral("12edo")));
        f.window->changeScaleSpace(customFile);
        f.window->selectNotes({0, 4, 7}, true);
        // From here on state() also reads this file back from the disk.
        f.file = customFile;
    };

    // The dialog is cancelled, so its recorded mode, filters and title are what the two routes are
    // compared by.
    QTest::newRow("Open... is the Open key")
        << "openAction" << none << recordingDialog(standardKey(QKeySequence::Open)) << false;
    QTest::newRow("Save is the Save key")
        << "saveAction" << custom << standardKey(QKeySequence::Save) << false;
    // Not every platform has a Save As key.
    QTest::newRow("Save As... is the Save As key or button")
        << "saveAsAction" << none
        << recordingDialog(QKeySequence(QKeySequence::SaveAs).isEmpty()
                               ? click("saveAsButton")
                               : standardKey(QKeySequence::SaveAs))
        << false;
    // The menu has an entry of its own next to the output box's action, so the two object names
    // differ.
    QTest::newRow("Export > Scala Scale... is the output box's entry")
        << "exportScalaEntry" << Step(made) << recordingDialog([](MenuFixture &f) {
               f.window->findChild<QAction *>(QStringLiteral("exportScala"))->trigger();
           })
        << false;
    QTest::newRow("Copy is Ctrl+C in the table")
        << "copyAction" << Step([](MenuFixture &f) { QVERIFY(f.clickCell(0, 7)); })
        << standardKey(QKeySequence::Copy) << false;
    // Two values separated by a tab fill neighbouring cells of one row, from the clicked cell
    // onwards.
    QTest::newRow("Paste is Ctrl+V in the table") << "pasteAction" << Step([](MenuFixture &f) {
        QVERIFY(f.clickCell(0, 1));
        QGuiApplication::clipboard()->setText(QStringLiteral("17/16\t7/6"));
    }) << standardKey(QKeySequence::Paste) << false;
    // The header's command is raised through its signal, without opening a context menu.
    QTest::newRow("Select All Notes is the header's Select all")
        << "selectAllNotesAction" << none
        << Step([](MenuFixture &f) { emit f.horizontal->fillSelection(); }) << false;
    // The clearing rows go through the vertical header and the filling rows through the horizontal
    // one, so the wiring of both is used.
    QTest::newRow("Clear Selection is the header's Deselect all")
        << "clearSelectionAction" << Step([](MenuFixture &f) {
               f.window->selectNotes({1, 3}, true);
           })
        << Step([](MenuFixture &f) { emit f.vertical->clearSelection(); }) << false;
    // A new window starts in Decimal, where this entry would change nothing. The setup moves to
    // Cents first, and Tab then leads back.
    QTest::newRow("Decimal is Tab in Cents")
        << "decimalAction" << click("centsRadioButton") << key(Qt::Key_Tab) << false;
    QTest::newRow("Cents is Tab in Decimal") << "centsAction" << none << key(Qt::Key_Tab) << false;
    // Starts from Weight for the same reason: Size is what a new window shows.
    QTest::newRow("Size is Space in Weight")
        << "sizeAction" << click("weightRadioButton") << key(Qt::Key_Space) << false;
    QTest::newRow("Weight is Space in Size")
        << "weightAction" << none << key(Qt::Key_Space) << false;
    // The only row that waits for a tuning after the command itself; the others that need one make
    // it in their setup.
    QTest::newRow("Make is Ctrl+Return")
        << "makeAction" << none << key(Qt::Key_Return, Qt::ControlModifier) << true;
    QTest::newRow("Clear is Ctrl+Backspace")
        << "clearAction" << Step(made) << key(Qt::Key_Backspace, Qt::ControlModifier) << false;
    QTest::newRow("Fix All is the header's Fix all")
        << "fixAllAction" << none << Step([](MenuFixture &f) { emit f.horizontal->fillFixed(); })
        << false;
    QTest::newRow("Unfix All is the header's Unfix all")
        << "unfixAllAction" << Step([](MenuFixture &f) {
               f.window->fixNotes({3, 5}, true);
           })
        << Step([](MenuFixture &f) { emit f.vertical->clearFixed(); }) << false;
}

void tst_WindowMenus::entryRunsItsCommand()
{
    QFETCH(QString, entry);
    QFETCH(Step, setup);
    QFETCH(Step, reference);
    QFETCH(bool, makes);

    QStringList throughTheMenu;
    {
        // The first window lives in its own block, so it is gone before the second one opens and
        // cannot take the focus or the keys from it.
        MenuFixture f;
        setup(f);
        const QStringList before = f.state();
        // These entries open a file dialog, so the recorder is armed before the trigger. The
        // matching reference steps arm theirs through recordingDialog.
        if (entry == QLatin1String("openAction") || entry == QLatin1String("saveAsAction") ||
            entry == QLatin1String("exportScalaEntry"))
            f.recordFileDialog(f.window.get());
        f.trigger(entry);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        if (makes)
            QVERIFY(windowtesting::waitForTuning(f.window.get()));
        throughTheMenu = f.state();
        // A command that changed nothing would agree with any other.
        QVERIFY(throughTheMenu != before);
    }
    // Without this, text copied by the first window would still be there, and a reference that
    // copied nothing would appear to agree.
    QGuiApplication::clipboard()->clear();
    MenuFixture f;
    setup(f);
    reference(f);
    if (makes)
        QVERIFY(windowtesting::waitForTuning(f.window.get()));
    QCOMPARE(f.state(), throughTheMenu);
}

void tst_WindowMenus::entriesFollowTheirControls()
{
    MenuFixture f;
    // A missing action reads as disabled. Each name that is expected off in this test is also
    // expected on at some point, which shows that the action exists.
    const auto enabled = [&f](const char *name) {
        QAction *action = f.action(QString::fromLatin1(name));
        return action && action->isEnabled();
    };
    // At start: a library file, no tuning, no cell.
    QVERIFY(!enabled("saveAction"));
    QVERIFY(enabled("saveAsAction"));
    QVERIFY(!enabled("cancelAction"));
    QVERIFY(!enabled("exportScalaEntry"));
    QVERIFY(!enabled("copyAction") && !enabled("pasteAction"));

    const QString file = folder.filePath(QStringLiteral("follow.cvz"));
    QVERIFY(writeScaleSpace(file, QStringLiteral("12edo")));
    f.window->changeScaleSpace(file);
    QVERIFY(enabled("saveAction"));
    // Qt emits textActivated only when a user picks an entry, so setting the combo's text would
    // not do the same. Back on a built-in, Save has to go off again.
    emit f.child<QComboBox>("scaleSpaceCombo")->textActivated(QStringLiteral("19edo"));
    QVERIFY(!enabled("saveAction"));

    QVERIFY(f.clickCell(0, 3));
    QVERIFY(enabled("copyAction") && enabled("pasteAction"));
    // Escape takes the frame off the cell, and Copy and Paste have nothing left to act on.
    f.press(Qt::Key_Escape);
    QVERIFY(!enabled("copyAction") && !enabled("pasteAction"));

    // A small range keeps the tuning short.
    f.rangeBox->setValue(8);
    f.trigger(QStringLiteral("makeAction"));
    QVERIFY(windowtesting::waitForTuning(f.window.get()));
    QVERIFY(enabled("exportScalaEntry"));
    f.trigger(QStringLiteral("clearAction"));
    QVERIFY(!enabled("exportScalaEntry"));

    // A tuning long enough to be seen running: 19 notes over two repetitions, fully exact.
    f.rangeBox->setValue(39);
    // The range of 39 is 2 * 19 + 1: it counts the closing note as well, just as 12 notes give a
    // range of 13 in importScalaScale().
    f.child<QDial>("cutoffDial")->setValue(1000);
    f.trigger(QStringLiteral("makeAction"));
    // Checked straight after the trigger, without waiting: the tuning runs on after the command
    // has returned.
    QVERIFY(enabled("cancelAction"));
    QVERIFY(!enabled("clearAction"));
    // Cancelled, or finished first on a fast machine: either way Cancel goes, Clear comes back.
    f.trigger(QStringLiteral("cancelAction"));
    // The end of a tuning arrives through the event loop, so the button is polled. Once it is off,
    // the menu entries are checked without further waiting and must already agree with it.
    QTRY_VERIFY(!f.child<QPushButton>("cancelButton")->isEnabled());
    QVERIFY(!enabled("cancelAction"));
    QVERIFY(enabled("clearAction"));
}

namespace {

// The entry of the menu bar, in any menu or submenu, that is the given action or runs it.
QAction *menuBarEntry(QMenuBar *bar, const QString &objectName)
{
    // Follows the menus' lists of entries and not object ownership, so it also finds actions that
    // a dock or a panel owns. Top-level entries without a menu are skipped, and submenus are put
    // on the stack as they turn up.
    std::vector<QMenu *> menus;
    for (QAction *top : bar->actions()) {
        if (top->menu())
            menus.push_back(top->menu());
    }
    while (!menus.empty()) {
        QMenu *menu = menus.back();
        menus.pop_back();
        for (QAction *entry : menu->actions()) {
            // An entry is matched by its own name before its submenu is queued, so a submenu's
            // entry can be found as well.
            if (entry->objectName() == objectName)
                return entry;
            if (entry->menu())
                menus.push_back(entry->menu());
        }
    }
    return nullptr;
}

} // namespace

void tst_WindowMenus::entriesOfTheDocksAndOutputs_data()
{
    // Rows with false check only that the menu bar offers the entry. Rows with true also follow
    // its enabled state through a tuning.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("needsTuning");
    QTest::newRow("View: the Tuning panel") << QStringLiteral("showTuningPanel") << false;
    QTest::newRow("View: table shading") << QStringLiteral("shadeTableAction") << false;
    QTest::newRow("Export: keyboard mapping")
        << QStringLiteral("exportKeyboardMappingEntry") << true;
    QTest::newRow("Export: Scala scale and mapping")
        << QStringLiteral("exportScalaAndMappingEntry") << true;
    QTest::newRow("Export: AnaMark tuning") << QStringLiteral("exportAnamarkTuningEntry") << true;
    QTest::newRow("Export: MIDI tuning dump") << QStringLiteral("exportMidiDumpEntry") << true;
    QTest::newRow("Tuning: play the cell's interval")
        << QStringLiteral("playIntervalAction") << false;
    QTest::newRow("Tuning: reference pitch") << QStringLiteral("referencePitchAction") << false;
    QTest::newRow("Tuning: keyboard settings") << QStringLiteral("keyboardSettings") << false;
    QTest::newRow("Tuning: MIDI output") << QStringLiteral("midiSendAutomatically") << false;
}

void tst_WindowMenus::entriesOfTheDocksAndOutputs()
{
    QFETCH(QString, entry);
    QFETCH(bool, needsTuning);
    MenuFixture f;
    QMenuBar *bar = f.window->menuBar();
    QAction *found = menuBarEntry(bar, entry);
    QVERIFY2(found, qPrintable(entry));
    if (!needsTuning)
        return;
    // The exports follow the output box's actions: off without a tuning, on with one.
    QVERIFY(!found->isEnabled());
    f.rangeBox->setValue(8);
    f.trigger(QStringLiteral("makeAction"));
    QVERIFY(windowtesting::waitForTuning(f.window.get()));
    // Polled, because the entry may be switched on by an event that comes after the tuning's end.
    QTRY_VERIFY(found->isEnabled());
}

void tst_WindowMenus::shadingEntryIsThePanelsSwitch()
{
    MenuFixture f;
    // Checks both directions of the link: the entry must set the box, and the box must clear the
    // entry. A connection in one direction alone would pass only half of it.
    QAction *shading = menuBarEntry(f.window->menuBar(), QStringLiteral("shadeTableAction"));
    QVERIFY(shading);
    auto *box = f.window->findChild<QCheckBox *>(QStringLiteral("shadeTable"));
    QVERIFY(box);
    QVERIFY(!shading->isChecked() && !box->isChecked());
    shading->trigger();
    QVERIFY(box->isChecked());
    box->setChecked(false);
    QVERIFY(!shading->isChecked());
}

void tst_WindowMenus::shownKeysAreHandledOnce()
{
    MenuFixture f;
    const QList<QAction *> actions = f.window->menuBar()->findChildren<QAction *>();
    int shown = 0;
    for (const QAction *action : actions) {
        // Qt shows the text after a tab in the shortcut column without registering a shortcut.
        // Such entries are the ones of interest here.
        if (!action->text().contains(u'\t'))
            continue;
        ++shown;
        // The window's key handling owns these keys; a shortcut would take them from it.
        QVERIFY2(action->shortcut().isEmpty(), qPrintable(action->objectName()));
    }
    // Guards against a loop that found no such entry and so checked nothing.
    QVERIFY(shown > 0);

    // Each key once more through the window: handled twice, a swap would undo itself.
    f.press(Qt::Key_Tab);
    // From Decimal, one swap gives Cents; a key handled twice would be back at Decimal. The same
    // holds for Size and Weight below.
    QCOMPARE(f.model->getDisplayMode(), Cents);
    QVERIFY(f.action(QStringLiteral("centsAction"))->isChecked());
    f.press(Qt::Key_Space);
    QCOMPARE(f.model->getIntervalMode(), Weight);
    QVERIFY(f.action(QStringLiteral("weightAction"))->isChecked());
    // Counts clicks of the button itself, so it also shows that the key goes through Make.
    QSignalSpy makes(f.child<QAbstractButton>("makeButton"), &QAbstractButton::clicked);
    QVERIFY(makes.isValid());
    f.rangeBox->setValue(6);
    f.press(Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(makes.count(), 1);
    // Lets the tuning end before the fixture takes the window down.
    QVERIFY(windowtesting::waitForTuning(f.window.get()));
}

void tst_WindowMenus::menuShortcuts()
{
    MenuFixture f;
    const auto press = [&f](QKeySequence::StandardKey standard) {
        const QKeySequence sequence(standard);
        f.press(sequence[0].key(), sequence[0].keyboardModifiers());
    };
    press(QKeySequence::SelectAll);
    // A new window holds the 12-note built-in, and the closing octave is a section of its own: 12
    // + 1 = 13.
    QCOMPARE(f.window->getSelectedNotes().size(), std::size_t(13));
    // Some platforms define no Deselect key; the menu entry stands in for it there.
    if (!QKeySequence(QKeySequence::Deselect).isEmpty())
        press(QKeySequence::Deselect);
    else
        f.trigger(QStringLiteral("clearSelectionAction"));
    QVERIFY(f.window->getSelectedNotes().empty());

    // In a cell's editor Ctrl+A selects the typed text, not the notes.
    QVERIFY(f.clickCell(0, 7));
    // Typing on the framed cell opens its editor, which is found below as the table's line edit.
    f.type(QStringLiteral("12"));
    auto *editor = f.table->findChild<QLineEdit *>();
    QVERIFY(editor);
    press(QKeySequence::SelectAll);
    QVERIFY(f.window->getSelectedNotes().empty());
    QCOMPARE(editor->selectedText(), QStringLiteral("12"));
    // Leaves the editor without entering the typed 12.
    f.press(Qt::Key_Escape);

    QString title;
    onNextDialog(this, [&title](QWidget *dialog) { title = dialog->windowTitle(); });
    press(QKeySequence::HelpContents);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(title, QStringLiteral("Keyboard Shortcuts"));

    // Quit comes last because it closes the window. A platform without a Quit key is done at this
    // point.
    if (QKeySequence(QKeySequence::Quit).isEmpty())
        return;
    press(QKeySequence::Quit);
    QTRY_VERIFY(!f.window->isVisible());
}

void tst_WindowMenus::shortcutsDialogListsEveryBinding()
{
    MenuFixture f;
    QStringList keys;
    onNextDialog(this, [&keys](QWidget *dialog) {
        auto *table = dialog->findChild<QTableWidget *>(QStringLiteral("shortcutsTable"));
        // Without the table the list stays empty, and the check at the end fails on the first
        // expected key.
        for (int row = 0; table && row < table->rowCount(); ++row) {
            // One row can list several keys for a command, separated by a comma and a space.
            keys << table->item(row, 0)->text().split(QStringLiteral(", "));
            QVERIFY(!table->item(row, 1)->text().isEmpty());
        }
    });
    f.trigger(QStringLiteral("shortcutsAction"));
    QTRY_VERIFY(!QApplication::activeModalWidget());

    QStringList expected;
    // The menus' keys, registered or only shown.
    for (const QAction *action : f.window->menuBar()->findChildren<QAction *>()) {
        // Takes all of an action's shortcuts and not just the first, as one standard key can have
        // several bindings.
        for (const QKeySequence &shortcut : action->shortcuts())
            expected << keyText(shortcut);
        // An action with a registered shortcut has been covered by the loop above; the rest may
        // carry their key in the text.
        if (!action->shortcut().isEmpty())
            continue;
        // From a text such as "Weight\tSpace" this takes "Space". An entry without a tab has no
        // key to list.
        if (const qsizetype tab = action->text().indexOf(u'\t'); tab >= 0)
            expected << action->text().mid(tab + 1);
    }
    // The window's own key bindings.
    for (const QKeyCombination combination :
         {QKeyCombination(Qt::Key_Equal), QKeyCombination(Qt::Key_Underscore),
          QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::Key_Backspace),
          QKeyCombination(Qt::Key_Delete), Qt::ControlModifier | Qt::Key_Up,
          Qt::ControlModifier | Qt::Key_Down, Qt::ControlModifier | Qt::Key_Left,
          Qt::ControlModifier | Qt::Key_Right, Qt::ControlModifier | Qt::Key_Plus,
          Qt::ControlModifier | Qt::Key_Minus, Qt::ShiftModifier | Qt::Key_Plus,
          Qt::ShiftModifier | Qt::Key_Minus, Qt::ControlModifier | Qt::Key_Enter})
        expected << keyText(QKeySequence(combination));
    // Checked in one direction only: the dialog may list more than is expected here, but nothing
    // less.
    for (const QString &key : expected)
        QVERIFY2(keys.contains(key), qPrintable(key));
}

void tst_WindowMenus::aboutNamesVersionAndLicence()
{
    MenuFixture f;
    QString text;
    onNextDialog(this, [&text](QWidget *dialog) {
        // For any other kind of dialog the text stays empty, and the checks below fail.
        if (auto *box = qobject_cast<QMessageBox *>(dialog))
            text = box->text();
    });
    f.trigger(QStringLiteral("aboutAction"));
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QVERIFY2(text.contains(QStringLiteral("Corvanth " CORVANTH_VERSION)), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Licence")));
}

void tst_WindowMenus::recentFiles()
{
    MenuFixture f;
    auto *recentMenu = f.window->menuBar()->findChild<QMenu *>(QStringLiteral("recentMenu"));
    QVERIFY(recentMenu);
    // With no files to offer, the whole submenu is off.
    QVERIFY(!recentMenu->isEnabled());

    QStringList files;
    // Eleven files for a list that keeps ten, so recent0 has to fall off the end.
    for (int i = 0; i < 11; ++i) {
        files << folder.filePath(QStringLiteral("recent%1.cvz").arg(i));
        QVERIFY(writeScaleSpace(files.last(), QStringLiteral("7edo")));
        f.window->changeScaleSpace(files.last());
    }
    // A built-in is one click away in the combo, not a recent file.
    emit f.child<QComboBox>("scaleSpaceCombo")->textActivated(QStringLiteral("19edo"));

    // Holds the menu pointer by reference. Once that variable is pointed at the second window's
    // menu, the same helper reads the new one.
    const auto entries = [&recentMenu] {
        QStringList paths;
        for (const QAction *action : recentMenu->actions())
            paths << action->data().toString();
        return paths;
    };
    QStringList newestFirst;
    // Counts from 10 down to 1: the newest comes first, and the oldest, 0, is left out.
    for (int i = 10; i > 0; --i)
        newestFirst << files.at(i);
    QCOMPARE(entries(), newestFirst);

    // Kept between runs; a missing file leaves the list when the menu is shown.
    f.window.reset();
    // A second window has only the stored settings to take its list from.
    MenuFixture again;
    recentMenu = again.window->menuBar()->findChild<QMenu *>(QStringLiteral("recentMenu"));
    QCOMPARE(entries(), newestFirst);
    QVERIFY(QFile::remove(files.at(5)));
    // Raised by hand, so the menu does its tidying without being popped up.
    emit recentMenu->aboutToShow();
    newestFirst.removeAll(files.at(5));
    QCOMPARE(entries(), newestFirst);
    QVERIFY2(again.status().contains(QStringLiteral("recent5.cvz")), qPrintable(again.status()));

    // The list now runs 10, 9, 8, 7, 6, 4 and so on, so index 2 is recent8. Opening it moves it to
    // the front.
    recentMenu->actions().at(2)->trigger();
    QCOMPARE(again.window->windowTitle(), QStringLiteral("recent8 - Corvanth"));
    QCOMPARE(entries().first(), files.at(8));
}

void tst_WindowMenus::recentFileGoneMeanwhile()
{
    MenuFixture f;
    const QString file = folder.filePath(QStringLiteral("gone.cvz"));
    QVERIFY(writeScaleSpace(file, QStringLiteral("5edo")));
    f.window->changeScaleSpace(file);
    // Moves away from the file first, so the title at the end can tell whether the vanished file
    // was opened.
    emit f.child<QComboBox>("scaleSpaceCombo")->textActivated(QStringLiteral("12edo"));
    auto *recentMenu = f.window->menuBar()->findChild<QMenu *>(QStringLiteral("recentMenu"));
    QCOMPARE(recentMenu->actions().size(), 1);

    QVERIFY(QFile::remove(file));
    // Triggered without the menu's aboutToShow, so nothing has tidied the list yet, and the
    // command itself meets the missing file.
    recentMenu->actions().first()->trigger();
    QCoreApplication::processEvents();
    QCOMPARE(f.window->windowTitle(), QStringLiteral("12edo - Corvanth"));
    QVERIFY(recentMenu->actions().isEmpty());
    QVERIFY(f.status().contains(QStringLiteral("gone.cvz")));
    // Trying to open the path must not have created a new file there.
    QVERIFY(!QFileInfo::exists(file));
}

void tst_WindowMenus::recentFilesFromAHandEditedSettingsFile()
{
    // An empty path, a duplicate and far more entries than the list keeps: 43 in all.
    QStringList stored = {QString(), QStringLiteral("/a.cvz"), QStringLiteral("/a.cvz")};
    for (int i = 0; i < 40; ++i)
        stored << QStringLiteral("/f%1.cvz").arg(i);
    QSettings(globals::appName, globals::appName).setValue(QStringLiteral("recentFiles"), stored);

    RecentFiles recent;
    // What should remain is /a.cvz once, followed by the first /f entries up to the limit: /f0 to
    // /f8 when the list holds ten. None of the files exists, so reading the list must not drop
    // missing ones.
    QStringList expected = {QStringLiteral("/a.cvz")};
    for (int i = 0; i < RecentFiles::maxFiles - 1; ++i)
        expected << QStringLiteral("/f%1.cvz").arg(i);
    QCOMPARE(recent.paths(), expected);
    // Adding a path that is already listed moves it to the front and leaves the length as it was.
    recent.add(QStringLiteral("/f3.cvz"));
    expected.removeAll(QStringLiteral("/f3.cvz"));
    expected.prepend(QStringLiteral("/f3.cvz"));
    QCOMPARE(recent.paths(), expected);
    // A window still starts with such a list.
    MenuFixture f;
    QCOMPARE(
        f.window->menuBar()->findChild<QMenu *>(QStringLiteral("recentMenu"))->actions().size(),
        RecentFiles::maxFiles);
}

void tst_WindowMenus::importScalaScale()
{
    MenuFixture f;
    // A framed cell and a selection are set up first, so the checks below can show that the import
    // drops both.
    QVERIFY(f.clickCell(0, 3));
    f.window->selectNotes({2}, true);
    auto *actions = f.window->findChild<MainWindowActions *>();
    QVERIFY(actions);
    QVERIFY(actions->importScalaScale(scl("just12.scl")));

    // The asterisk marks a scale that has not been saved.
    QCOMPARE(f.window->windowTitle(), QStringLiteral("just12* - Corvanth"));
    QCOMPARE(f.window->shownScaleSpace().getName(), QStringLiteral("just12"));
    QCOMPARE(f.notes(), 12);
    QCOMPARE(f.rangeBox->value(), 13);
    // 3/2 from note 1 to note 8, 5/4 from note 1 to note 5, the octave 2/1.
    QCOMPARE(f.model->interval(0, 7).size, 1.5L);
    QCOMPARE(f.model->interval(0, 4).size, 1.25L);
    QCOMPARE(f.model->interval(0, 12).size, 2.0L);
    QVERIFY(f.window->getSelectedNotes().empty());
    QVERIFY(!f.framed());
    // The scale is none of the combo's own entries, so the combo shows the custom name.
    QCOMPARE(f.child<QComboBox>("scaleSpaceCombo")->currentText(), settings::customScaleSpaceName);
    // No file yet: Save asks where, like Save As.
    QVERIFY(!f.child<QPushButton>("saveButton")->isEnabled());
    QVERIFY(f.status().contains(QStringLiteral("just12.scl")));

    const QString saved = folder.filePath(QStringLiteral("just12.cvz"));
    // An old file at this path could make the dialog ask about overwriting.
    QFile::remove(saved);
    const auto answered = windowtesting::answerNextFileDialog(saved);
    f.trigger(QStringLiteral("saveAsAction"));
    // Waits for the answer as well, because before the dialog opens there is no modal widget
    // either.
    QTRY_VERIFY(*answered && !QApplication::activeModalWidget());
    const auto db = dbManager::openDatabase(QUrl::fromLocalFile(saved));
    QVERIFY(db);
    // The pattern read back from the file has to equal the one shown, so neither storing nor
    // loading may change it.
    QCOMPARE(db->loadPattern(), f.window->shownScaleSpace().getSizePattern());
    QVERIFY(f.child<QPushButton>("saveButton")->isEnabled());
}

void tst_WindowMenus::importOfABadFileChangesNothing_data()
{
    // The message column holds a part that the shown text must contain. It is the full complaint
    // for the zero denominator and little more than the file name for the others.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");

    QTest::newRow("zero denominator")
        << scl("zero_denominator.scl") << "zero_denominator.scl: line 5: \"3/0\": zero denominator";
    QTest::newRow("junk pitch") << scl("junk_pitch.scl") << "junk_pitch.scl: line ";
    QTest::newRow("empty file") << scl("empty.scl") << "empty.scl";
    QTest::newRow("too many notes") << scl("count_too_large.scl") << "count_too_large.scl";
    QTest::newRow("missing file") << folder.filePath(QStringLiteral("none.scl")) << "none.scl";
    QTest::newRow("a folder") << folder.path() + QStringLiteral("/folder.scl") << "folder.scl";
}

void tst_WindowMenus::importOfABadFileChangesNothing()
{
    QFETCH(QString, path);
    QFETCH(QString, message);
    // Makes a folder whose name looks like a scale file: the path exists but cannot be read as a
    // file.
    if (path.endsWith(QStringLiteral("/folder.scl")))
        QVERIFY(QDir().mkpath(path));

    MenuFixture f;
    // The same frame and selection as in importScalaScale(), but here both must survive.
    QVERIFY(f.clickCell(0, 3));
    f.window->selectNotes({2}, true);
    const QStringList before = f.state();
    const QString title = f.window->windowTitle();
    QString shown;
    onNextDialog(this, [&shown](QWidget *dialog) {
        if (auto *box = qobject_cast<QMessageBox *>(dialog))
            shown = box->text();
    });
    QVERIFY(!f.window->findChild<MainWindowActions *>()->importScalaScale(path));
    // Checked without waiting: the message has to have been shown and answered by the time the
    // import returns.
    QVERIFY2(shown.contains(message), qPrintable(shown));
    QCOMPARE(f.state(), before);
    QCOMPARE(f.window->windowTitle(), title);
    // The frame and the title are not part of state(), so they are compared separately.
    QCOMPARE(f.framed(), f.model->index(0, 3));
}

void tst_WindowMenus::openDialogImportsScala()
{
    MenuFixture f;
    QString filters;
    onNextDialog(this, [&filters](QWidget *widget) {
        auto *dialog = qobject_cast<QFileDialog *>(widget);
        // For any other dialog the filters stay empty, which fails the check below.
        if (!dialog)
            return;
        filters = dialog->nameFilters().join(u';');
        dialog->selectNameFilter(MainWindowActions::scalaFilter());
        // Typed into the name field, as a user does.
        if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            name->setText(scl("labels.scl"));
        // QFileDialog narrows accept() to protected, while QDialog has it public. The call is
        // virtual, so the file dialog's own version still runs.
        static_cast<QDialog *>(dialog)->accept();
    });
    f.trigger(QStringLiteral("openAction"));
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QVERIFY2(filters.contains(QStringLiteral("Scala scales (*.scl)")), qPrintable(filters));
    QVERIFY(filters.contains(QStringLiteral("Scale Spaces (*.cvz)")));
    QCOMPARE(f.window->shownScaleSpace().getName(), QStringLiteral("labels"));
    QCOMPARE(f.child<QComboBox>("scaleSpaceCombo")->currentText(), settings::customScaleSpaceName);

    // File > Import Scala Scale... offers Scala scales alone.
    f.recordFileDialog(this);
    // Recorded and cancelled, so the window still shows the scale imported above.
    f.trigger(QStringLiteral("importScalaAction"));
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(f.dialog, QStringLiteral("%1 Scala scales (*.scl) Import Scala Scale")
                           .arg(int(QFileDialog::AcceptOpen)));
    // Prepared before the trigger, so that the dialog finds its answer waiting.
    const auto answered = windowtesting::answerNextFileDialog(scl("just12.scl"));
    // The imported scale was never saved.
    windowtesting::discardUnsavedChanges(f.window.get());
    f.trigger(QStringLiteral("importScalaAction"));
    QTRY_VERIFY(*answered && !QApplication::activeModalWidget());
    QCOMPARE(f.window->shownScaleSpace().getName(), QStringLiteral("just12"));
}

void tst_WindowMenus::droppedFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("status");

    // A built-in's name as the source means that the file is written fresh; any other source is a
    // path to copy from.
    const QString builtIn = QStringLiteral("17edo");
    const QString just = scl("just12.scl");
    QTest::newRow("scale-space file") << "dropped.cvz" << builtIn << true << "dropped - Corvanth"
                                      << "";
    QTest::newRow("Scala scale") << "just12.scl" << just << true << "just12* - Corvanth"
                                 << "Imported just12.scl: not saved yet, Save As gives it a file";
    // The suffix is matched without regard to case, while the name keeps the spelling it has on
    // the disk.
    QTest::newRow("Scala scale, upper-case suffix")
        << "JUST.SCL" << just << true << "JUST* - Corvanth"
        << "Imported JUST.SCL: not saved yet, Save As gives it a file";
    // Taken because of its suffix. The contents are read only after the drop, so the failure
    // appears as a message and the old scale stays.
    QTest::newRow("damaged scale-space file")
        << "damaged.cvz" << QStringLiteral(CORVANTH_TEST_DATA "/bad-files/not-sqlite.cvz") << true
        << "12edo - Corvanth"
        << "Could not open damaged.cvz: no scale space in it";
    // A valid scale under another suffix: the drag is judged by the name and refused.
    QTest::newRow("any other file") << "notes.txt" << just << false << "12edo - Corvanth"
                                    << "";
}

void tst_WindowMenus::droppedFiles()
{
    QFETCH(QString, file);
    QFETCH(QString, source);
    QFETCH(bool, taken);
    QFETCH(QString, title);
    QFETCH(QString, status);

    const QString path = folder.filePath(file);
    // QFile::copy() does not overwrite an existing file.
    QFile::remove(path);
    if (source == QLatin1String("17edo"))
        QVERIFY(writeScaleSpace(path, source));
    else
        QVERIFY(QFile::copy(source, path));

    MenuFixture f;
    QCOMPARE(dropFile(f.window.get(), path), taken);
    QCoreApplication::processEvents();
    QCOMPARE(f.window->windowTitle(), title);
    // Compared in full, so an empty expectation means that no message may be showing.
    QCOMPARE(f.status(), status);
}

void tst_WindowMenus::refusedEntries_data()
{
    // An empty message stands for an entry that is accepted.
    QTest::addColumn<bool>("pasted");
    QTest::addColumn<bool>("cents");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("message");

    QTest::newRow("negative ratio typed") << false << false << "-3"
                                          << "\"-3\": a ratio must be above 0";
    QTest::newRow("zero typed") << false << false << "0"
                                << "\"0\": a ratio must be above 0";
    QTest::newRow("negative fraction pasted") << true << false << "-3/2"
                                              << "\"-3/2\": a ratio must be above 0";
    QTest::newRow("zero denominator typed") << false << false << "1/0"
                                            << "\"1/0\": zero denominator";
    QTest::newRow("words pasted") << true << false << "fifth"
                                  << "\"fifth\": not a number";
    // In cents, -3 means 2^(-3/1200), about 0.9983, which is still above 0. The same text read as
    // a ratio is refused in the first row.
    QTest::newRow("negative cents are a ratio below 1") << false << true << "-3"
                                                        << "";
}

void tst_WindowMenus::refusedEntries()
{
    QFETCH(bool, pasted);
    QFETCH(bool, cents);
    QFETCH(QString, entry);
    QFETCH(QString, message);

    MenuFixture f;
    if (cents)
        f.child<QAbstractButton>("centsRadioButton")->click();
    // Taken after the switch to cents, so only the entry itself can make a difference.
    const SizePattern before = f.window->shownScaleSpace().getSizePattern();
    QVERIFY(f.clickCell(0, 7));
    if (pasted) {
        QGuiApplication::clipboard()->setText(entry);
        f.press(Qt::Key_V, Qt::ControlModifier);
    } else {
        f.type(entry);
        // Typed text is entered by Return, whereas a paste takes effect at once.
        f.press(Qt::Key_Return);
    }
    QCOMPARE(f.status(), message);
    const bool changed = f.window->shownScaleSpace().getSizePattern() != before;
    // Ties the two results together: a refusal changes nothing, and an entry without a message has
    // to arrive in the pattern.
    QCOMPARE(changed, message.isEmpty());
}

void tst_WindowMenus::loadClearsTheMessage()
{
    MenuFixture f;
    QVERIFY(f.clickCell(0, 7));
    f.type(QStringLiteral("-3"));
    f.press(Qt::Key_Return);
    // Makes sure there is a message to clear; otherwise the last check would prove nothing.
    QVERIFY(!f.status().isEmpty());
    emit f.child<QComboBox>("scaleSpaceCombo")->textActivated(QStringLiteral("19edo"));
    QCOMPARE(f.status(), QString());
}

void tst_WindowMenus::headerMarks()
{
    MenuFixture f;
    const QColor highlight = f.horizontal->palette().color(QPalette::Highlight);
    const auto highlighted = [highlight](const QImage &image) {
        // An exact match is enough here, as the highlight fills an area in the palette's own
        // colour.
        return holdsColour(image, [highlight](QColor c) { return c == highlight; });
    };
    // The colour must be absent from an unmarked section, or finding it later would say nothing.
    QVERIFY(!highlighted(sectionImage(f.horizontal, 3)));

    f.clickSection(f.horizontal, 3);
    // A click on one header has to mark the note on both. Section 4 shows that the mark stops at
    // its neighbour, and the last check that selecting is not fixing.
    for (CustomHeaderView *header : {f.horizontal, f.vertical}) {
        QVERIFY(highlighted(sectionImage(header, 3)));
        QVERIFY(!highlighted(sectionImage(header, 4)));
        QVERIFY(!holdsColour(sectionImage(header, 3), isPinRed));
    }

    // With Shift a click fixes the note instead of selecting it. It is made on the vertical header
    // and looked for on the horizontal one.
    f.clickSection(f.vertical, 5, Qt::ShiftModifier);
    QVERIFY(holdsColour(sectionImage(f.horizontal, 5), isPinRed));
    QVERIFY(!holdsColour(sectionImage(f.horizontal, 4), isPinRed));
    f.trigger(QStringLiteral("fixAllAction"));
    // Section 12 is the last one, the octave of the 12-note scale.
    QVERIFY(holdsColour(sectionImage(f.vertical, 12), isPinRed));
    // Note 0 is the reference of every tuning, never fixed.
    QVERIFY(!holdsColour(sectionImage(f.vertical, 0), isPinRed));
    f.trigger(QStringLiteral("unfixAllAction"));
    QVERIFY(!holdsColour(sectionImage(f.vertical, 5), isPinRed));

    f.trigger(QStringLiteral("clearSelectionAction"));
    QVERIFY(!highlighted(sectionImage(f.horizontal, 3)));
    // The tooltip has to explain both marks, the pin and the highlight.
    QVERIFY(f.horizontal->toolTip().contains(QStringLiteral("Pin")));
    QVERIFY(f.horizontal->toolTip().contains(QStringLiteral("Highlighted")));
}

void tst_WindowMenus::controlTooltips_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("key");

    const auto ctrl = [](Qt::Key key) {
        return keyText(QKeySequence(QKeyCombination(Qt::ControlModifier, key)));
    };
    // Every text contains an empty key, so a row without one only asks for a tooltip. The same
    // happens to a standard key the platform does not define.
    QTest::newRow("scale spaces") << "scaleSpaceCombo" << keyText(QKeySequence::Open);
    QTest::newRow("range") << "rangeSpinBox" << ctrl(Qt::Key_Plus);
    QTest::newRow("size") << "sizeRadioButton" << keyText(QKeySequence(Qt::Key_Space));
    QTest::newRow("weight") << "weightRadioButton" << keyText(QKeySequence(Qt::Key_Space));
    QTest::newRow("weight function") << "weightFuncCombo"
                                     << "";
    // One key of a pair is enough here; its opposite is not checked.
    QTest::newRow("attenuation") << "attenuationSlider" << ctrl(Qt::Key_Left);
    QTest::newRow("precision") << "precisionSpinBox"
                               << "";
    QTest::newRow("decimal") << "ratioRadioButton" << keyText(QKeySequence(Qt::Key_Tab));
    QTest::newRow("cents") << "centsRadioButton" << keyText(QKeySequence(Qt::Key_Tab));
    QTest::newRow("save") << "saveButton" << keyText(QKeySequence::Save);
    QTest::newRow("save as") << "saveAsButton" << keyText(QKeySequence::SaveAs);
    QTest::newRow("selection") << "selectionBox"
                               << "";
    QTest::newRow("maker precision") << "cutoffDial" << ctrl(Qt::Key_Up);
    QTest::newRow("make") << "makeButton" << ctrl(Qt::Key_Return);
    QTest::newRow("clear") << "clearButton" << ctrl(Qt::Key_Backspace);
    QTest::newRow("cancel") << "cancelButton" << ctrl(Qt::Key_Delete);
    QTest::newRow("output") << "temperamentBox"
                            << "";
    QTest::newRow("progress") << "makeProgressBar"
                              << "";
}

void tst_WindowMenus::controlTooltips()
{
    QFETCH(QString, control);
    QFETCH(QString, key);

    MenuFixture f;
    const auto *widget = f.window->findChild<QWidget *>(control);
    QVERIFY(widget);
    QVERIFY(!widget->toolTip().isEmpty());
    // Looks for the key in the platform's spelling, anywhere in the tooltip.
    QVERIFY2(widget->toolTip().contains(key), qPrintable(widget->toolTip()));
    // A standard key the platform lacks leaves no empty brackets behind.
    QVERIFY2(!widget->toolTip().contains(QStringLiteral("()")), qPrintable(widget->toolTip()));
}

// The include that follows supplies the meta-object code, which a Q_OBJECT class defined in a
// source file needs after its definition.
CORVANTH_TEST_CLASS(tst_WindowMenus)
#include "tst_windowmenus.moc"
