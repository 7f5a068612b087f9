// Which scale space the window shows, and saving scale spaces: the combo box, the Open dialog,
// the command line, Save and Save As.
#include "app/constants.h"
#include "db/dbcurrnet.h"
#include "db/dbmanager.h"
#include "support/testsuite.h"
#include "support/testsupport.h"
#include "support/windowtesting.h"
#include "table/scalespacedelegate.h"
#include "table/scalespacemodel.h"
#include "window/mainwindow.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using windowtesting::child;

namespace {

// Row i holds the ratios from note i up to the later notes, so the rows shrink by one. The values
// agree with each other: 1.5 / 1.25 = 1.2, 2 / 1.25 = 1.6 and 2 / 1.5 = 4/3. It stands for three
// notes and the repetition at 2.
const SizePattern triad = {{1.25L, 1.5L, 2}, {1.2L, 1.6L}, {4.0L / 3}};

// What the window saves of the default scale space for the given notes.
SizePattern savedOfTwelve(const std::vector<int> &notes)
{
    // The notes count from 0, and K of them give K - 1 rows. For {0, 4, 7} the result is {{1.25,
    // 1.5}, {1.2}}: 0 to 4, 0 to 7, then 4 to 7.
    return ScaleSpace(QStringLiteral("12edo"), testsupport::builtInPattern("12edo"))
        .makeSubSizePattern(notes);
}

// Gives the path back so that a call can stand directly as the argument of changeScaleSpace.
QString write(const QString &path, const SizePattern &pattern)
{
    dbManager::openDatabase(QUrl::fromLocalFile(path))->savePattern(pattern);
    return path;
}

SizePattern read(const QString &path)
{
    auto file = dbManager::openDatabase(QUrl::fromLocalFile(path));
    // A file that can not be opened gives a pattern holding -1, which is no valid ratio, so the
    // comparison in the calling test fails instead of matching by chance.
    return file ? file->loadPattern() : SizePattern{{-1}};
}

// The user picks an entry of the scale-space combo.
void choose(MainWindow *window, const QString &entry)
{
    auto *combo = child<QComboBox>(window, "scaleSpaceCombo");
    combo->setCurrentText(entry);
    // Setting the text from code does not emit textActivated, which Qt keeps for choices made by
    // the user, so it is emitted by hand. It also goes out when the entry was already the current
    // one, which sameEntryAgainDoesNotReload needs.
    emit combo->textActivated(entry);
}

bool deleteEntryEnabled(MainWindow *window, Qt::Orientation orientation)
{
    auto *table = child<QTableView>(window, "scaleSpaceTable");
    QHeaderView *header =
        orientation == Qt::Horizontal ? table->horizontalHeader() : table->verticalHeader();
    const auto *action = header->findChild<QAction *>(QStringLiteral("delNote"));
    // A missing action counts as disabled. A test that expects false therefore needs a check that
    // expects true as well, to prove that the action can be found.
    return action && action->isEnabled();
}

// Everything a failed load must leave as it was.
struct Shown
{
    QString title;
    int range;
    QString selection;
    std::vector<int> fixed;
    // The text of cell (0, 7), which in a twelve-note space is the step from the first note to its
    // fifth. It stands in for the table's content.
    QString fifth;
    bool saveEnabled;
    QString comboText;
    // The defaulted comparison goes through all the members, so a field added here is compared in
    // the tests without further changes.
    bool operator==(const Shown &) const = default;
};

Shown shown(MainWindow *window)
{
    ScaleSpaceModel *model = windowtesting::tableModel(window);
    // The values are matched to the fields of Shown by position: keep both in the same order.
    return {window->windowTitle(),
            model->getRange(),
            child<QPlainTextEdit>(window, "selectionBox")->toPlainText(),
            model->getFixedNotes(),
            model->data(model->index(0, 7)).toString(),
            child<QPushButton>(window, "saveButton")->isEnabled(),
            child<QComboBox>(window, "scaleSpaceCombo")->currentText()};
}

} // namespace

// A test gets a window of its own, but the files in the library and in the folder member outlast
// it. A test that needs a certain file makes or removes it first, instead of relying on the order
// of the tests.
class tst_WindowFiles : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before the first test. The isolation check has to come first, because the tests
    // below write, damage and remove files in the library folder.
    void initTestCase();
    void init();

    void libraryEntry();
    void sameEntryAgainDoesNotReload();
    void customFileThroughTheOpenDialog();
    void openDialogCancelled();
    void commandLine_data();
    void commandLine();
    void failedLoadChangesNothing_data();
    void failedLoadChangesNothing();
    void failedLibraryEntryChangesNothing();
    void oneNoteSpaceKeepsItsNote();

    void saveOfLibraryFileAsksWhere();
    void saveWritesTheSelectedNotes();
    void saveAs_data();
    void saveAs();
    void saveAsOverwrites();
    void failedSaveSaysSo();
    void failedSaveAsChangesNothing();

    void destroyedWithOpenEditor();

private:
    // One folder for the whole run: a file written by one test or data row is still there in the
    // next.
    QTemporaryDir folder;
};

void tst_WindowFiles::initTestCase()
{
    QVERIFY(testsupport::libraryFolderIsIsolated());
    QVERIFY(folder.isValid());
}

void tst_WindowFiles::init()
{
    // Qt Test calls init before each test function and also before each data row, so the library
    // is initialised again ahead of every window.
    dbManager::initialise();
}

void tst_WindowFiles::libraryEntry()
{
    const auto window = windowtesting::shownWindow();
    QVERIFY(window);
    QSignalSpy urls(window.get(), &MainWindow::currentUrlChanged);
    choose(window.get(), "19edo");

    QCOMPARE(window->windowTitle(), QStringLiteral("19edo - Corvanth"));
    // The range counts the repetition too: 19 notes and the octave make 20, as 12edo makes 13.
    QCOMPARE(windowtesting::tableModel(window.get())->getRange(), 20);
    QCOMPARE(child<QSpinBox>(window.get(), "rangeSpinBox")->value(), 20);
    QVERIFY(!child<QPushButton>(window.get(), "saveButton")->isEnabled());
    QCOMPARE(urls.count(), 1);
    QCOMPARE(urls.at(0).at(0).toUrl().toLocalFile(),
             dbUtils::makeUrlString("19edo", dbUtils::databaseDirectory));
    QCOMPARE(windowtesting::tableModel(window.get())->getFixedNotes(), std::vector<int>{});
}

void tst_WindowFiles::sameEntryAgainDoesNotReload()
{
    const auto window = windowtesting::shownWindow();
    QVERIFY(window);
    auto *table = child<QTableView>(window.get(), "scaleSpaceTable");
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(table->model()->index(2, 6)).center());
    // The delegate may learn of the click only once events have run, so this polls with the event
    // loop running. Without a remembered index there would be nothing for the second choice to
    // select again.
    QTRY_VERIFY(window->tableDelegate()->getLastSelectedIndex().has_value());
    // With the selection emptied here, the last check of this test can pass only if choosing the
    // entry again brings it back.
    table->clearSelection();
    // The spies start after the click, so they count what the repeated choice causes and nothing
    // from the setup.
    QSignalSpy resets(table->model(), &QAbstractItemModel::modelReset);
    QSignalSpy urls(window.get(), &MainWindow::currentUrlChanged);

    choose(window.get(), "12edo");

    QCOMPARE(resets.count(), 0);
    QCOMPARE(urls.count(), 0);
    QVERIFY(table->selectionModel()->isSelected(table->model()->index(2, 6)));
}

void tst_WindowFiles::customFileThroughTheOpenDialog()
{
    const auto window = windowtesting::shownWindow();
    QVERIFY(window);
    const QString path = write(folder.filePath("mine.cvz"), triad);
    // The answer is prepared before the entry is chosen, because the dialog opens and ends within
    // choose(). That is also why seen can be checked right after it.
    const auto seen = windowtesting::answerNextFileDialog(path);
    choose(window.get(), "Custom...");

    QVERIFY(*seen);
    QCOMPARE(window->windowTitle(), QStringLiteral("mine - Corvanth"));
    QVERIFY(child<QPushButton>(window.get(), "saveButton")->isEnabled());
    QCOMPARE(child<QComboBox>(window.get(), "scaleSpaceCombo")->currentText(),
             QStringLiteral("Custom..."));
    // Three notes in place of twelve: one repetition and a note again.
    QCOMPARE(windowtesting::tableModel(window.get())->getRange(), 4);
    // Column j of row i shows entry j - i - 1 of the pattern's row i. Column 2 of row 0 is entry 1
    // of {1.25, 1.5, 2}, so 1.5.
    QCOMPARE(windowtesting::tableModel(window.get())
                 ->data(windowtesting::tableModel(window.get())->index(0, 2))
                 .toString(),
             QStringLiteral("1.5"));
}

void tst_WindowFiles::openDialogCancelled()
{
    const auto window = windowtesting::shownWindow();
    QVERIFY(window);
    // Taken before the choice, since choose() itself already sets the combo to "Custom...".
    // Equality afterwards proves that the window has set it back.
    const Shown before = shown(window.get());
    const auto seen = windowtesting::answerNextFileDialog(QString());
    choose(window.get(), "Custom...");
    QVERIFY(*seen);
    // The combo goes back to what is shown.
    QCOMPARE(shown(window.get()), before);
}

// Whether Save is enabled depends on the folder and not on the name: off for both library files,
// on for the files elsewhere.
void tst_WindowFiles::commandLine_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("comboText");
    QTest::addColumn<bool>("saveEnabled");
    QTest::newRow("library file of a combo entry") << "library"
                                                   << "7edo.cvz"
                                                   << "7edo"
                                                   << "7edo" << false;
    // The name has no entry in the combo, which therefore keeps the text it had at the start,
    // while the title does follow the file.
    QTest::newRow("library file of another name") << "library"
                                                  << "own.cvz"
                                                  << "own"
                                                  << "12edo" << false;
    QTest::newRow("file elsewhere") << "elsewhere"
                                    << "mine.cvz"
                                    << "mine"
                                    << "Custom..." << true;
    // The title ends at the first dot, so "a.b.cvz" is shown as "a" and not as "a.b".
    QTest::newRow("several dots") << "elsewhere"
                                  << "a.b.cvz"
                                  << "a"
                                  << "Custom..." << true;
    QTest::newRow("another extension") << "elsewhere"
                                       << "plain.db"
                                       << "plain"
                                       << "Custom..." << true;
}

void tst_WindowFiles::commandLine()
{
    QFETCH(QString, where);
    QFETCH(QString, fileName);
    QFETCH(QString, title);
    QFETCH(QString, comboText);
    QFETCH(bool, saveEnabled);
    const QDir directory(where == "library" ? dbUtils::databaseDirectory : folder.path());
    const QString path = directory.filePath(fileName);
    // Only a missing file is made. A library file that is already there, such as a built-in one,
    // must not be overwritten with the triad.
    if (!QFileInfo::exists(path))
        write(path, triad);

    const auto window = windowtesting::shownWindow();
    QVERIFY(window);
    window->changeScaleSpace(path);

    QCOMPARE(window->windowTitle(), title + QStringLiteral(" - Corvanth"));
    QCOMPARE(child<QComboBox>(window.get(), "scaleSpaceCombo")->currentText(), comboText);
    QCOMPARE(child<QPushButton>(window.get(), "saveButton")->isEnabled(), saveEnabled);
}

void tst_WindowFiles::failedLoadChangesNothing_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::newRow("missing") << "absent.cvz";
    QTest::newRow("not SQLite") << "not-sqlite.cvz";
    QTest::newRow("no notes") << "empty.cvz";
    QTest::newRow("not triangular") << "row-missing-in-the-middle.cvz";
    QTest::newRow("unreadable value") << "text-value.cvz";
    QTest::newRow("a folder") << "folder.cvz";
}

// The bad file comes about in one of four ways: copied from the test data, created as a database
// without notes, made as a folder, or left absent.
void tst_WindowFiles::failedLoadChangesNothing()
{
    QFETCH(QString, fileName);
    const QString path = folder.filePath(fileName);
    // QFile::copy does not replace an existing file, so a leftover at this path would make the
    // copy below fail.
    QFile::remove(path);
    const QString bad = QStringLiteral(CORVANTH_TEST_DATA "/bad-files/") + fileName;
    if (QFileInfo::exists(bad))
        QVERIFY(QFile::copy(bad, path));
    else if (fileName == "empty.cvz")
        QVERIFY(dbManager::createDatabase(QUrl::fromLocalFile(path)));
    else if (fileName == "folder.cvz")
        QDir(folder.path()).mkpath(fileName);

    const auto window = windowtesting::shownWindow();
    QVERIFY(window);
    // Selected and fixed notes make the window differ from a fresh one. A failed load that fell
    // back to the starting state would otherwise go unnoticed.
    window->selectNotes({1, 5}, true);
    window->fixNotes({3}, true);
    // The fixed note is a change a save would keep: the title says so once it is compared.
    QVERIFY(window->hasUnsavedChanges());
    // The snapshot has to follow hasUnsavedChanges(), which can change the title. Taken earlier,
    // it would differ from the later ones for a reason that has nothing to do with loading.
    const Shown before = shown(window.get());
    QSignalSpy urls(window.get(), &MainWindow::currentUrlChanged);

    window->changeScaleSpace(path);
    QCOMPARE(shown(window.get()), before);
    // One line says what went wrong, naming the file.
    QVERIFY2(window->statusBar()->currentMessage().startsWith(path + ": "),
             qPrintable(window->statusBar()->currentMessage()));
    // The Open dialog itself refuses what is not a file.
    if (QFileInfo(path).isFile()) {
        // Without this, the message of the first attempt would still be there and satisfy the
        // check after the second one.
        window->statusBar()->clearMessage();
        const auto seen = windowtesting::answerNextFileDialog(path);
        choose(window.get(), "Custom...");
        QVERIFY(*seen);
        QCOMPARE(shown(window.get()), before);
        QVERIFY(window->statusBar()->currentMessage().startsWith(path + ": "));
    }
    QCOMPARE(urls.count(), 0);
    if (fileName == "absent.cvz")
        QVERIFY(!QFileInfo::exists(path));

    // The current file is still the library's "12edo": Save As is what Save does there.
    const auto asked = windowtesting::answerNextFileDialog(QString());
    // The slot is called by name because the Save button is disabled for a library file, where a
    // click would do nothing. The call is direct within one thread, so the dialog is over when it
    // returns.
    QMetaObject::invokeMethod(window.get(), "handleSaveSubScaleSpace");
    QVERIFY(*asked);
}

void tst_WindowFiles::failedLibraryEntryChangesNothing()
{
    const QString path = dbUtils::makeUrlString("17edo", dbUtils::databaseDirectory);
    QVERIFY(QFile::remove(path));
    QFile junk(path);
    QVERIFY(junk.open(QIODevice::WriteOnly));
    // 1200 bytes without the SQLite header. An empty file would not do, since SQLite takes that
    // for a new, empty database.
    junk.write(QByteArray("junk").repeated(300));
    junk.close();

    const auto window = windowtesting::shownWindow();
    QVERIFY(window);
    const Shown before = shown(window.get());
    QSignalSpy urls(window.get(), &MainWindow::currentUrlChanged);
    choose(window.get(), "17edo");
    QCOMPARE(shown(window.get()), before);
    QCOMPARE(urls.count(), 0);
    QCOMPARE(window->statusBar()->currentMessage(), path + ": not a scale-space file");
}

void tst_WindowFiles::oneNoteSpaceKeepsItsNote()
{
    const auto window = windowtesting::shownWindow();
    QVERIFY(window);
    // Checked while 12edo is shown, so that the disabled entries below can be put down to the
    // one-note space.
    QVERIFY(deleteEntryEnabled(window.get(), Qt::Horizontal));
    // The pattern {{2}} is a single size: one note and its repetition at 2. Deleting that note
    // would leave no scale space.
    window->changeScaleSpace(write(folder.filePath("single.cvz"), {{2}}));
    QCOMPARE(window->windowTitle(), QStringLiteral("single - Corvanth"));
    QVERIFY(!deleteEntryEnabled(window.get(), Qt::Horizontal));
    QVERIFY(!deleteEntryEnabled(window.get(), Qt::Vertical));

    // The command itself holds too, however it arrives.
    QMetaObject::invokeMethod(window.get(), "handleDeleteNote", Q_ARG(int, 0));
    QCOMPARE(windowtesting::tableModel(window.get())
                 ->data(windowtesting::tableModel(window.get())->index(0, 1))
                 .toString(),
             QStringLiteral("2"));

    // The entries must also come back: disabling them belongs to the shown space and does not last
    // beyond it.
    choose(window.get(), "12edo");
    QVERIFY(deleteEntryEnabled(window.get(), Qt::Horizontal));
    QVERIFY(deleteEntryEnabled(window.get(), Qt::Vertical));
}

void tst_WindowFiles::saveOfLibraryFileAsksWhere()
{
    const auto window = windowtesting::shownWindow();
    QVERIFY(window);
    QVERIFY(!child<QPushButton>(window.get(), "saveButton")->isEnabled());
    const auto asked = windowtesting::answerNextFileDialog(QString());
    QMetaObject::invokeMethod(window.get(), "handleSaveSubScaleSpace");
    QVERIFY(*asked);
    // Reading the file again shows that asking for a place, and being refused one, has not touched
    // the library's copy.
    QCOMPARE(read(dbUtils::makeUrlString("12edo", dbUtils::databaseDirectory)),
             testsupport::builtInPattern("12edo"));
}

void tst_WindowFiles::saveWritesTheSelectedNotes()
{
    // A copy outside the library, because Save writes in place only there.
    const QString path = write(folder.filePath("twelve.cvz"), testsupport::builtInPattern("12edo"));
    const auto window = windowtesting::shownWindow();
    QVERIFY(window);
    window->changeScaleSpace(path);
    window->selectNotes({0, 4, 7}, true);
    child<QPushButton>(window.get(), "saveButton")->click();

    QCOMPARE(read(path), savedOfTwelve({0, 4, 7}));
    // The same file against written-out numbers, so that an error in makeSubSizePattern, on which
    // savedOfTwelve relies, can not hide on both sides of the comparison.
    QCOMPARE(read(path), (SizePattern{{1.25L, 1.5L}, {1.2L}}));
    // The file now holds three notes, but the window goes on showing all 13: saving does not load
    // the reduced pattern.
    QCOMPARE(windowtesting::tableModel(window.get())->getRange(), 13);
    QCOMPARE(window->windowTitle(), QStringLiteral("twelve - Corvanth"));
    QVERIFY(window->statusBar()->currentMessage().isEmpty());
}

void tst_WindowFiles::saveAs_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::addColumn<bool>("inLibrary");
    QTest::newRow("without extension") << "fresh"
                                       << "fresh.cvz" << false;
    QTest::newRow("with extension") << "other.cvz"
                                    << "other.cvz" << false;
    QTest::newRow("into the library") << "kept"
                                      << "kept.cvz" << true;
}

void tst_WindowFiles::saveAs()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QFETCH(bool, inLibrary);
    const QDir directory(inLibrary ? dbUtils::databaseDirectory : folder.path());
    // A file left at this place would make the dialog ask whether to replace it, which is the
    // subject of saveAsOverwrites.
    QFile::remove(directory.filePath(written));
    const auto window = windowtesting::shownWindow();
    QVERIFY(window);
    QSignalSpy urls(window.get(), &MainWindow::currentUrlChanged);

    const auto seen = windowtesting::answerNextFileDialog(directory.filePath(typed));
    child<QPushButton>(window.get(), "saveAsButton")->click();
    QVERIFY(*seen);

    // No notes selected: every note of the range, the twelve notes and the octave.
    QCOMPARE(read(directory.filePath(written)),
             savedOfTwelve({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    const QString name = QFileInfo(written).baseName();
    QCOMPARE(window->windowTitle(), name + QStringLiteral(" - Corvanth"));
    QCOMPARE(child<QComboBox>(window.get(), "scaleSpaceCombo")->currentText(),
             QStringLiteral("Custom..."));
    // The saved file becomes the current one, so Save follows its folder: on after saving
    // elsewhere, off after saving into the library.
    QCOMPARE(child<QPushButton>(window.get(), "saveButton")->isEnabled(), !inLibrary);
    QCOMPARE(urls.count(), 1);
    // The signal carries the name with its extension, also when the typed name had none.
    QCOMPARE(urls.at(0).at(0).toUrl().toLocalFile(), directory.filePath(written));
}

void tst_WindowFiles::saveAsOverwrites()
{
    const QString path = write(folder.filePath("replaced.cvz"), triad);
    const auto window = windowtesting::shownWindow();
    QVERIFY(window);
    window->selectNotes({0, 7, 12}, true);
    const auto seen = windowtesting::answerNextFileDialog(path, true);
    child<QPushButton>(window.get(), "saveAsButton")->click();
    QVERIFY(*seen);
    QCOMPARE(read(path), savedOfTwelve({0, 7, 12}));
    // Three notes give two rows, while the triad had three. A size of 2 shows that no row of the
    // old file is left.
    QCOMPARE(read(path).size(), std::size_t(2));
}

namespace {

// Makes a database that can still be read but not saved to: a trigger aborts any insert into its
// matrix table. Call it after the file has been written, since writing needs those inserts.
void refuseInserts(const QString &path)
{
    // Qt keeps its connections under names for the whole program, and adding one under a used name
    // replaces it. A fresh UUID keeps clear of the others.
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(path);
        QVERIFY(database.open());
        QSqlQuery query(database);
        QVERIFY(query.exec(QStringLiteral(
            "CREATE TRIGGER no BEFORE INSERT ON matrix BEGIN SELECT RAISE(ABORT, 'no'); END")));
    }
    // The database and query objects went out of scope above. Removing a connection that such
    // objects still use makes Qt warn and leaves them unusable.
    QSqlDatabase::removeDatabase(name);
}

} // namespace

void tst_WindowFiles::failedSaveSaysSo()
{
    const QString path =
        write(folder.filePath("guarded.cvz"), testsupport::builtInPattern("12edo"));
    refuseInserts(path);
    const auto window = windowtesting::shownWindow();
    QVERIFY(window);
    window->changeScaleSpace(path);
    window->selectNotes({0, 4, 7}, true);
    const Shown before = shown(window.get());

    child<QPushButton>(window.get(), "saveButton")->click();

    QVERIFY2(window->statusBar()->currentMessage().contains(QStringLiteral("guarded.cvz")),
             qPrintable(window->statusBar()->currentMessage()));
    // RAISE(ABORT) undoes just the statement that set it off. The full pattern is still there only
    // if whatever the save did before the refused insert was undone too.
    QCOMPARE(read(path), testsupport::builtInPattern("12edo"));
    QCOMPARE(shown(window.get()), before);
}

void tst_WindowFiles::failedSaveAsChangesNothing()
{
    QFile plain(folder.filePath("plain-file"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    const auto window = windowtesting::shownWindow();
    QVERIFY(window);
    const Shown before = shown(window.get());
    QSignalSpy urls(window.get(), &MainWindow::currentUrlChanged);

    // "plain-file" is a regular file, so nothing can be created below it and the save fails
    // whatever rights the user has.
    const auto seen = windowtesting::answerNextFileDialog(folder.filePath("plain-file/inside.cvz"));
    child<QPushButton>(window.get(), "saveAsButton")->click();
    QVERIFY(*seen);

    QCOMPARE(shown(window.get()), before);
    QCOMPARE(urls.count(), 0);
    QVERIFY(window->statusBar()->currentMessage().contains(QStringLiteral("inside.cvz")));
}

// Closing the window while a cell is being edited: the editor's text is never committed to a
// scale space that is already gone.
void tst_WindowFiles::destroyedWithOpenEditor()
{
    auto window = windowtesting::shownWindow();
    QVERIFY(window);
    auto *table = child<QTableView>(window.get(), "scaleSpaceTable");
    ScaleSpaceModel *model = windowtesting::tableModel(window.get());
    const QModelIndex cell = model->index(0, 7);
    table->setFocus();
    table->setCurrentIndex(cell);
    table->edit(cell);
    QWidget *editor = table->indexWidget(cell);
    QVERIFY(editor);
    // Delegate editors commonly commit when they lose the focus, and destroying the window takes
    // it away. Holding it here brings about that late commit if it can happen.
    editor->setFocus();
    // The text is typed without Enter, so it is still pending in the editor when the window goes.
    QTest::keyClicks(editor, QStringLiteral("3/2"));

    bool scaleSpaceGone = false;
    bool editedAfterwards = false;
    connect(&window->shownScaleSpace(), &QObject::destroyed, [&] { scaleSpaceGone = true; });
    // A change that comes while the scale space still exists leaves the flag false, since false |=
    // false. One that comes after its destruction sets it for good.
    connect(model, &QAbstractItemModel::dataChanged, [&] { editedAfterwards |= scaleSpaceGone; });
    // The lambdas above refer to local variables, so the window has to be destroyed here, while
    // those still exist.
    window.reset();
    // Guards the next check, which would also hold if the scale space had outlived the window.
    QVERIFY(scaleSpaceGone);
    QVERIFY(!editedAfterwards);
}

CORVANTH_TEST_CLASS(tst_WindowFiles)
#include "tst_windowfiles.moc"
