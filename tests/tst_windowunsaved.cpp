// Unsaved changes: the "*" in the title, the question before the shown scale space goes, and
// what a file keeps besides the sizes as the window saves and restores it.
#include "app/constants.h"
#include "audio/tuningplayer.h"
#include "db/dbmanager.h"
#include "db/scalespacefile.h"
#include "model/referencepitch.h"
#include "support/testsuite.h"
#include "support/testsupport.h"
#include "support/windowfixture.h"
#include "support/windowtesting.h"
#include "window/mainwindow.h"
#include "window/soundcontrols.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDial>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QSlider>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <functional>
#include <memory>

using testsupport::WindowFixture;
using windowtesting::child;

namespace {

using testsupport::sameBits;

// The ratios from one note up to the later ones of a scale 1, 1.25, 1.5, 2, one row a note: the
// second row is 1.5 / 1.25 = 1.2 and 2 / 1.25 = 1.6, the third 2 / 1.5 = 4/3. The L suffix keeps
// that division in long double.
const SizePattern triad = {{1.25L, 1.5L, 2}, {1.2L, 1.6L}, {4.0L / 3}};

// What the question about unsaved changes was answered with, once it came.
struct Question
{
    bool asked = false;
    QString text;
};

// Answers the question about unsaved changes with `button` when it comes; other dialogs
// (a file dialog before it) are left to their own answers; `afterwards` runs once it is
// answered, to arm the answer of a dialog that follows. Rejected after five seconds whatever
// happens, so that no test waits for ever.
std::shared_ptr<Question> answerQuestion(QMessageBox::StandardButton button,
                                         std::function<void()> afterwards = {})
{
    auto question = std::make_shared<Question>();
    // No parent owns the timer: the five-second callback below deletes it, so until then other
    // code may stop it but must not delete it.
    auto *poll = new QTimer;
    poll->setInterval(10);
    // Called off once the test lets go of the result: a later test's question is not ours.
    const std::weak_ptr<Question> wanted = question;
    // A modal question holds up the test inside its own event loop, where timers still fire, so
    // the answer has to come from here. Capturing a shared pointer instead of the weak one would
    // keep the result alive as long as the timer.
    QObject::connect(poll, &QTimer::timeout, [poll, wanted, button, afterwards] {
        const std::shared_ptr<Question> question = wanted.lock();
        if (!question) {
            poll->stop();
            return;
        }
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box->objectName() != QStringLiteral("unsavedChangesBox"))
            return;
        poll->stop();
        question->asked = true;
        question->text = box->text();
        box->button(button)->click();
        if (afterwards)
            afterwards();
    });
    poll->start();
    QTimer::singleShot(5000, [poll, wanted] {
        poll->stop();
        poll->deleteLater();
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!wanted.expired() && box && box->objectName() == QStringLiteral("unsavedChangesBox"))
            box->reject();
    });
    return question;
}

QString title(const QString &name, bool unsaved)
{
    return name + (unsaved ? QStringLiteral("*") : QString()) + QStringLiteral(" - ") +
           globals::appName;
}

// Tells whether the window took the drop, not whether the file has been opened: that may come
// after the return, so callers wait for its effect.
bool dropFile(QWidget *window, const QString &path)
{
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    const QPoint middle = window->rect().center();
    QDragEnterEvent enter(middle, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // QApplication passes a drop to the widget that accepted the drag before it, so the enter
    // event has to go first. sendEvent() delivers before it returns, which lets the local mime
    // data outlive both events.
    QCoreApplication::sendEvent(window, &enter);
    QDropEvent drop(QPointF(middle), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    return drop.isAccepted();
}

// QComboBox emits textActivated for a choice by the user but not for setCurrentText(), so it is
// emitted by hand once the text is set. The window reacts before this returns, a question it
// raises included.
void choose(MainWindow *window, const QString &entry)
{
    auto *combo = child<QComboBox>(window, "scaleSpaceCombo");
    combo->setCurrentText(entry);
    emit combo->textActivated(entry);
}

TuningPlayer *player(MainWindow *window)
{
    return window->findChild<SoundControls *>()->player();
}

} // namespace

// Drives real windows through their widgets and model, then compares titles, shown state and the
// files on disk. QTest calls init() before each data row as well as each plain test, so a test
// starts with the default reference pitch and a new folder. The answer to a question or file
// dialog is armed before the step that raises it, since that step may not return until the dialog
// is answered.
class tst_WindowUnsaved : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void changedAndBack_data();
    void changedAndBack();
    void question_data();
    void question();
    void builtInSavesAs_data();
    void builtInSavesAs();
    void nothingToLoseAsksNothing();
    void importedScaleIsUnsaved();
    void fileKeepsWhatTheWindowShows();
    void damagedExtrasOpenTheSizes();

private:
    QString writeFile(const QString &name, const SizePattern &pattern = triad);

    std::unique_ptr<QTemporaryDir> folder;
};

void tst_WindowUnsaved::init()
{
    dbManager::initialise();
    // The stored pitch outlives a window, and fileKeepsWhatTheWindowShows() stores 415.3, so it is
    // put back before a test and again in cleanup(), which QTest also runs after a failure.
    referencePitch::store(referencePitch::defaultHz);
    folder = std::make_unique<QTemporaryDir>();
    QVERIFY(folder->isValid());
}

void tst_WindowUnsaved::cleanup()
{
    referencePitch::store(referencePitch::defaultHz);
}

// Saves the sizes without extras, which question() relies on: an attenuation found in the file
// later must come from a save by the window. A failed save gives an empty path.
QString tst_WindowUnsaved::writeFile(const QString &name, const SizePattern &pattern)
{
    const QString path = folder->filePath(name);
    return scaleSpaceFile::save(path, pattern).ok() ? path : QString();
}

void tst_WindowUnsaved::changedAndBack_data()
{
    using Change = std::function<void(WindowFixture &, bool back)>;
    // Called with back false to make a change and with back true to undo it. The undo has to
    // restore exactly what a new 12edo window shows, or the star stays: 50 for the attenuation, 13
    // for the range.
    QTest::addColumn<Change>("change");

    QTest::newRow("attenuation") << Change([](WindowFixture &f, bool back) {
        f.child<QSlider>("attenuationSlider")->setValue(back ? 50 : 20);
    });
    QTest::newRow("weight function") << Change([](WindowFixture &f, bool back) {
        f.child<QComboBox>("weightFuncCombo")->setCurrentIndex(back ? 0 : 1);
    });
    QTest::newRow("precision dial") << Change([](WindowFixture &f, bool back) {
        auto *dial = f.child<QDial>("cutoffDial");
        dial->setValue(back ? dial->maximum() / 2 : 10);
    });
    QTest::newRow("range") << Change(
        [](WindowFixture &f, bool back) { f.rangeBox->setValue(back ? 13 : 20); });
    QTest::newRow("fixed note") << Change(
        [](WindowFixture &f, bool back) { f.window->fixNotes({4}, !back); });
    QTest::newRow("fix all") << Change([](WindowFixture &f, bool back) {
        if (back)
            f.model->setFixedNotes({});
        else
            emit f.horizontal->fillFixed();
    });
    QTest::newRow("size") << Change([](WindowFixture &f, bool back) {
        // The repetition interval is stored as typed, so typing the old one brings it back.
        f.model->setData(f.model->index(0, 12), back ? QStringLiteral("2") : QStringLiteral("2.01"),
                         Qt::EditRole);
    });
    QTest::newRow("weight by hand") << Change([](WindowFixture &f, bool back) {
        if (back) {
            // Choosing the first function again lays its weights over the typed one, which also
            // ends the state of weights set by hand.
            f.child<QComboBox>("weightFuncCombo")->setCurrentIndex(0);
            return;
        }
        // setData() takes the text for what the mode shows, so without Weight mode 0.25 would be
        // entered as a size. The mode goes back to Size so that the weight is the one difference
        // left.
        f.model->setIntervalMode(IntervalMode::Weight);
        f.model->setData(f.model->index(0, 7), QStringLiteral("0.25"), Qt::EditRole);
        f.model->setIntervalMode(IntervalMode::Size);
    });
    QTest::newRow("reference pitch") << Change([](WindowFixture &f, bool back) {
        player(f.window.get())->setReferencePitch(back ? referencePitch::defaultHz : 440);
    });
}

void tst_WindowUnsaved::changedAndBack()
{
    QFETCH(std::function<void(WindowFixture &, bool)>, change);
    WindowFixture f;
    QVERIFY(f.window);
    QCOMPARE(f.window->windowTitle(), title(QStringLiteral("12edo"), false));

    change(f, false);
    // The title may follow the change a little later, so it is waited for. The second half expects
    // the star to go without a save: unsaved means different from what was opened, not touched
    // since.
    QTRY_COMPARE(f.window->windowTitle(), title(QStringLiteral("12edo"), true));
    QVERIFY(f.window->hasUnsavedChanges());

    change(f, true);
    QTRY_COMPARE(f.window->windowTitle(), title(QStringLiteral("12edo"), false));
    QVERIFY(!f.window->hasUnsavedChanges());
}

void tst_WindowUnsaved::question_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("answer");

    for (const char *way : {"close", "library entry", "open dialog", "dropped file", "import"}) {
        for (const auto &[name, answer] :
             {std::pair{"save", QMessageBox::Save}, std::pair{"discard", QMessageBox::Discard},
              std::pair{"cancel", QMessageBox::Cancel}})
            QTest::addRow("%s, %s", way, name) << QString::fromLatin1(way) << int(answer);
    }
}

// A file of its own outside the library, changed: Save saves it in place.
void tst_WindowUnsaved::question()
{
    QFETCH(QString, way);
    QFETCH(int, answer);

    const QString mine = writeFile(QStringLiteral("mine.cvz"));
    const QString other = writeFile(QStringLiteral("other.cvz"), {{1.5L, 2}, {4.0L / 3}});
    const QString scala = folder->filePath(QStringLiteral("scale.scl"));
    {
        // The block ends the QFile, which writes out its buffer and closes, before the window
        // reads the path.
        QFile file(scala);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("! scale.scl\nthree notes\n3\n5/4\n3/2\n2/1\n");
    }
    WindowFixture f;
    QVERIFY(f.window);
    QVERIFY(f.window->changeScaleSpace(mine));
    QCOMPARE(f.window->windowTitle(), title(QStringLiteral("mine"), false));
    f.child<QSlider>("attenuationSlider")->setValue(71);
    QTRY_COMPARE(f.window->windowTitle(), title(QStringLiteral("mine"), true));

    const std::shared_ptr<Question> question = answerQuestion(QMessageBox::StandardButton(answer));
    QString next;
    if (way == QStringLiteral("close")) {
        f.window->close();
    } else if (way == QStringLiteral("library entry")) {
        choose(f.window.get(), QStringLiteral("19edo"));
        next = QStringLiteral("19edo");
    } else if (way == QStringLiteral("open dialog")) {
        // The file dialog comes before the question here, so both answers are armed when the
        // action is triggered.
        const auto picked = windowtesting::answerNextFileDialog(other);
        f.window->findChild<QAction *>(QStringLiteral("openAction"))->trigger();
        QVERIFY(*picked);
        next = QStringLiteral("other");
    } else if (way == QStringLiteral("dropped file")) {
        QVERIFY(dropFile(f.window.get(), other));
        next = QStringLiteral("other");
    } else {
        QVERIFY(dropFile(f.window.get(), scala));
        next = QStringLiteral("scale");
    }
    // A drop may be handled after its event returns, so the question is waited for here, unlike in
    // builtInSavesAs(), where the combo raises it at once.
    QTRY_VERIFY(question->asked);
    QVERIFY(question->text.contains(QStringLiteral("\"mine\"")));

    const bool goesOn = answer != QMessageBox::Cancel;
    // Read back from disk, not from the window: writeFile() left no attenuation in mine.cvz, so 71
    // after Save and no value after Discard or Cancel show whether the file was written.
    const std::optional<int> savedAttenuation = scaleSpaceFile::load(mine).extras.attenuation;
    QCOMPARE(savedAttenuation,
             answer == QMessageBox::Save ? std::optional<int>(71) : std::optional<int>());
    if (way == QStringLiteral("close")) {
        QCOMPARE(f.window->isVisible(), !goesOn);
        return;
    }
    if (goesOn) {
        QTRY_COMPARE(f.window->shownScaleSpace().getName(), next);
        return;
    }
    // Cancel changes nothing at all, the combo's entry included.
    QTest::qWait(50);
    // The wait gives a switch that was merely queued the time to run; compared at once, the old
    // scale space would be shown either way.
    QCOMPARE(f.window->shownScaleSpace().getName(), QStringLiteral("mine"));
    QCOMPARE(f.window->shownScaleSpace().getSizePattern(), triad);
    QCOMPARE(f.window->windowTitle(), title(QStringLiteral("mine"), true));
    QCOMPARE(f.child<QSlider>("attenuationSlider")->value(), 71);
    // choose() had already put the combo on 19edo in the library case, so the window must have set
    // it back to the entry for files outside the library.
    QCOMPARE(f.child<QComboBox>("scaleSpaceCombo")->currentText(), settings::customScaleSpaceName);
}

void tst_WindowUnsaved::builtInSavesAs_data()
{
    QTest::addColumn<bool>("saveAsAccepted");
    QTest::newRow("saved as a new file") << true;
    QTest::newRow("save as cancelled") << false;
}

// A built-in can only be saved elsewhere: Save means Save As, and a cancelled Save As stops
// the switch.
void tst_WindowUnsaved::builtInSavesAs()
{
    QFETCH(bool, saveAsAccepted);
    WindowFixture f;
    QVERIFY(f.window);
    f.child<QSlider>("attenuationSlider")->setValue(30);
    QTRY_VERIFY(f.window->hasUnsavedChanges());

    const QString target = folder->filePath(QStringLiteral("kept.cvz"));
    // Two levels, because the file dialog's answer is armed later: the outer pointer exists now
    // and is shared with the callback, which fills in the inner one. The check below covers both,
    // a dialog armed and a dialog that came.
    auto where = std::make_shared<std::shared_ptr<bool>>();
    const std::shared_ptr<Question> question =
        answerQuestion(QMessageBox::Save, [where, saveAsAccepted, target] {
            *where = windowtesting::answerNextFileDialog(saveAsAccepted ? target : QString());
        });
    choose(f.window.get(), QStringLiteral("19edo"));
    QVERIFY(question->asked);
    QVERIFY(*where && **where);

    QCOMPARE(QFile::exists(target), saveAsAccepted);
    if (saveAsAccepted) {
        QCOMPARE(scaleSpaceFile::load(target).extras.attenuation, std::optional<int>(30));
        QCOMPARE(f.window->shownScaleSpace().getName(), QStringLiteral("19edo"));
        QCOMPARE(f.window->windowTitle(), title(QStringLiteral("19edo"), false));
        QCOMPARE(f.child<QComboBox>("scaleSpaceCombo")->currentText(), QStringLiteral("19edo"));
    } else {
        // Cancelling the file dialog counts as cancelling the question: the attenuation is still
        // unsaved and the combo, moved by choose(), is back on 12edo.
        QCOMPARE(f.window->shownScaleSpace().getName(), QStringLiteral("12edo"));
        QCOMPARE(f.window->windowTitle(), title(QStringLiteral("12edo"), true));
        QCOMPARE(f.child<QComboBox>("scaleSpaceCombo")->currentText(), QStringLiteral("12edo"));
    }
    // The built-in itself is never written.
    QCOMPARE(scaleSpaceFile::load(
                 dbUtils::makeUrlString(QStringLiteral("12edo"), dbUtils::databaseDirectory))
                 .extras,
             ScaleSpaceExtras());
}

void tst_WindowUnsaved::nothingToLoseAsksNothing()
{
    WindowFixture f;
    QVERIFY(f.window);
    // Cancel is the answer that would be noticed: should the question come, the switch or the
    // close below would stop and its check fail.
    const std::shared_ptr<Question> question = answerQuestion(QMessageBox::Cancel);
    // Shown settings that a file does not keep are no change.
    f.window->findChild<QAbstractButton *>(QStringLiteral("centsRadioButton"))->click();
    f.window->selectNotes({2, 5}, true);
    choose(f.window.get(), QStringLiteral("19edo"));
    QCOMPARE(f.window->shownScaleSpace().getName(), QStringLiteral("19edo"));
    QVERIFY(dropFile(f.window.get(), writeFile(QStringLiteral("other.cvz"))));
    QTRY_COMPARE(f.window->shownScaleSpace().getName(), QStringLiteral("other"));
    f.window->close();
    QVERIFY(!f.window->isVisible());
    QVERIFY(!question->asked);
}

void tst_WindowUnsaved::importedScaleIsUnsaved()
{
    const QString scala = folder->filePath(QStringLiteral("imported.scl"));
    {
        QFile file(scala);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("! imported.scl\n\n2\n3/2\n2/1\n");
    }
    WindowFixture f;
    QVERIFY(f.window);
    QVERIFY(dropFile(f.window.get(), scala));
    QTRY_COMPARE(f.window->shownScaleSpace().getName(), QStringLiteral("imported"));
    QCOMPARE(f.window->windowTitle(), title(QStringLiteral("imported"), true));
    QVERIFY(f.window->hasUnsavedChanges());

    const std::shared_ptr<Question> question = answerQuestion(QMessageBox::Discard);
    choose(f.window.get(), QStringLiteral("5edo"));
    QVERIFY(question->asked);
    QCOMPARE(f.window->windowTitle(), title(QStringLiteral("5edo"), false));
}

// Everything a save keeps comes back in another window, bit for bit.
void tst_WindowUnsaved::fileKeepsWhatTheWindowShows()
{
    const QString path = folder->filePath(QStringLiteral("kept.cvz"));
    // Declared outside the block, so that it outlives the first window, which is gone before the
    // second opens: what the second shows has to come from the file.
    IntervalTable::State saved;
    {
        WindowFixture f;
        QVERIFY(f.window);
        f.child<QSlider>("attenuationSlider")->setValue(35);
        f.child<QComboBox>("weightFuncCombo")->setCurrentIndex(1);
        f.model->setIntervalMode(IntervalMode::Weight);
        // 0.125 is a power of two and exact in binary, 3e-7 is not, so a weight written with too
        // few digits would come back with other bits.
        QVERIFY(f.model->setData(f.model->index(2, 9), QStringLiteral("0.125"), Qt::EditRole));
        QVERIFY(f.model->setData(f.model->index(4, 11), QStringLiteral("3e-7"), Qt::EditRole));
        f.model->setIntervalMode(IntervalMode::Size);
        QCOMPARE(f.model->getWeightMode(), Arbitrary);
        f.window->fixNotes({3, 7}, true);
        f.child<QDial>("cutoffDial")->setValue(731);
        player(f.window.get())->setReferencePitch(referencePitch::store(415.3));
        saved = f.model->intervalTable().state();

        const auto where = windowtesting::answerNextFileDialog(path);
        f.window->findChild<QAction *>(QStringLiteral("saveAsAction"))->trigger();
        QVERIFY(*where);
        QCOMPARE(f.window->windowTitle(), title(QStringLiteral("kept"), false));
    }
    // Without this the second window could get 415.3 from the stored setting, and the check of its
    // pitch would pass with a file that lacks it.
    referencePitch::store(referencePitch::defaultHz);

    WindowFixture g;
    QVERIFY(g.window);
    QVERIFY(g.window->changeScaleSpace(path));
    QCOMPARE(g.window->windowTitle(), title(QStringLiteral("kept"), false));
    const IntervalTable::State &restored = g.model->intervalTable().state();
    QCOMPARE(restored.range, saved.range);
    QCOMPARE(restored.attenuation, 35);
    QCOMPARE(restored.weightMode, Arbitrary);
    QCOMPARE(restored.fixedNotes, (std::vector<int>{3, 7}));
    QCOMPARE(restored.cells.size(), saved.cells.size());
    for (std::size_t i = 0; i < saved.cells.size(); ++i) {
        // Compared by bits: a comparison with tolerance would let rounding in the file pass. The
        // message gives the index of the cell that differs.
        QVERIFY2(sameBits(restored.cells[i].size, saved.cells[i].size),
                 qPrintable(QString::number(i)));
        QVERIFY2(sameBits(restored.cells[i].weight, saved.cells[i].weight),
                 qPrintable(QString::number(i)));
    }
    // Function 1 was chosen first, but the weights typed after it made the mode Arbitrary, so the
    // combo shows the custom entry.
    QCOMPARE(g.child<QComboBox>("weightFuncCombo")->currentText(), settings::customWeightFuncName);
    QCOMPARE(g.child<QDial>("cutoffDial")->value(), 731);
    QCOMPARE(player(g.window.get())->referencePitch(), 415.3);
    QVERIFY(!g.window->hasUnsavedChanges());
}

void tst_WindowUnsaved::damagedExtrasOpenTheSizes()
{
    const QString path = folder->filePath(QStringLiteral("damaged.cvz"));
    ScaleSpaceExtras extras;
    extras.attenuation = 20;
    // The triad has notes 0 to 3, so 2 is valid; its absence at the end shows that one bad row
    // makes the whole table ignored.
    extras.fixedNotes = std::vector<int>{2};
    QVERIFY(scaleSpaceFile::save(path, triad, nullptr, extras).ok());
    // A fixed note that the sizes do not have.
    {
        const QString connection = QStringLiteral("damage");
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        database.setDatabaseName(path);
        QVERIFY(database.open());
        QVERIFY(QSqlQuery(database).exec(QStringLiteral("INSERT INTO fixed_notes VALUES (9)")));
        database.close();
        // removeDatabase() wants no QSqlDatabase or query still using the connection: the query
        // was a temporary, and assigning an empty object lets go of the last handle.
        database = QSqlDatabase();
        QSqlDatabase::removeDatabase(connection);
    }

    WindowFixture f;
    QVERIFY(f.window);
    QVERIFY(f.window->changeScaleSpace(path));
    QCOMPARE(f.window->shownScaleSpace().getSizePattern(), triad);
    QCOMPARE(f.window->statusBar()->currentMessage(),
             path +
                 QStringLiteral(": ignored the damaged table fixed_notes; the sizes are opened"));
    QCOMPARE(f.model->getFixedNotes(), std::vector<int>());
    // The damage costs the fixed notes alone: the attenuation is still read, and the loss does not
    // count as an unsaved change.
    QCOMPARE(f.child<QSlider>("attenuationSlider")->value(), 20);
    QVERIFY(!f.window->hasUnsavedChanges());
}

CORVANTH_TEST_CLASS(tst_WindowUnsaved)
#include "tst_windowunsaved.moc"
