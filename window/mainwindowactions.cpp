/*
 * Builds the menu bar of the main window and keeps its entries in step with the form. Most entries
 * do no work of their own: they click a button, trigger another action or call the window, so a
 * command runs the same way from either place. Enabled states and check marks flow back through
 * signals and through the event filter, which also takes file drops. Opened, dropped and recent
 * files all go through openFile, which sends Scala files to the import and the rest to the window.
 * The menus must be built before the window adds its late entries to them.
 */
#include "window/mainwindowactions.h"

#include "ui_mainwindow.h"

#include "app/constants.h"
#include "db/dbmanager.h"
#include "model/scalascale.h"
#include "table/customheaderview.h"
#include "window/mainwindow.h"
#include "window/tuningmemorydialog.h"
#include "window/unsavedchanges.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QUndoStack>

namespace {

// The licence the About box names.
const QString licenceText = QStringLiteral("GNU General Public License, version 3 or later");

// NativeText spells keys as the platform does, with symbols on macOS for example, so this text is
// for showing and comparing, not for storing.
QString keyText(const QKeySequence &keys)
{
    return keys.toString(QKeySequence::NativeText);
}

// A standard key with no binding on this platform gives an empty string, which the callers test
// for.
QString keyText(QKeySequence::StandardKey key)
{
    return keyText(QKeySequence(key));
}

// The key as the menu shows it, right-aligned after a tab, without a shortcut behind it: the
// window's key handling owns the key, and a registered shortcut would take it away from there.
QString withShownKey(const QString &text, const QString &keys)
{
    // Some platforms have no standard key for a command (Save As, for one).
    return keys.isEmpty() ? text : text + u'\t' + keys;
}

// The keys an entry runs on: its shortcuts (Redo has two), or the key its text shows.
QString entryKey(const QAction *action)
{
    // A real shortcut wins over a key shown in the text. Redo's two shortcuts come out as one
    // string, such as "Ctrl+Shift+Z, Ctrl+Y".
    if (!action->shortcut().isEmpty()) {
        QStringList keys;
        for (const QKeySequence &shortcut : action->shortcuts())
            keys << keyText(shortcut);
        return keys.join(QStringLiteral(", "));
    }
    // The tab is the one withShownKey puts in, so "&Save", a tab and "Ctrl+S" yield "Ctrl+S".
    // Without a tab the entry has no key and the result is empty.
    const qsizetype tab = action->text().indexOf(u'\t');
    return tab < 0 ? QString() : action->text().mid(tab + 1);
}

// Reduces a menu text to its words for the shortcuts list: "&Save" followed by a tab and its key
// becomes "Save".
QString plainText(const QAction *action)
{
    QString text = action->text();
    text.truncate(text.indexOf(u'\t') < 0 ? text.size() : text.indexOf(u'\t'));
    return text.remove(u'&');
}

// Theme icon names with a style icon for desktops without that theme entry.
QIcon themeIcon(const char *name, const QStyle *style)
{
    // Static, so the table is built on the first call alone. The names here must match those
    // passed to addEntry letter for letter, as they are compared with qstrcmp.
    static const std::vector<std::pair<const char *, QStyle::StandardPixmap>> fallbacks = {
        {"document-open", QStyle::SP_DialogOpenButton},
        {"document-open-recent", QStyle::SP_DirOpenIcon},
        {"document-import", QStyle::SP_FileIcon},
        {"document-save", QStyle::SP_DialogSaveButton},
        {"document-save-as", QStyle::SP_DialogSaveButton},
        {"document-export", QStyle::SP_FileIcon},
        {"application-exit", QStyle::SP_DialogCloseButton},
        {"media-playback-start", QStyle::SP_MediaPlay},
        {"process-stop", QStyle::SP_BrowserStop},
        {"edit-clear", QStyle::SP_DialogResetButton},
        {"help-about", QStyle::SP_MessageBoxInformation},
        {"help-contents", QStyle::SP_DialogHelpButton},
        {"edit-undo", QStyle::SP_ArrowBack},
        {"edit-redo", QStyle::SP_ArrowForward},
    };
    // Stays a null icon for names without a row, such as "edit-copy"; such an entry has an icon
    // only if the theme supplies one.
    QIcon fallback;
    for (const auto &[theme, pixmap] : fallbacks) {
        if (qstrcmp(theme, name) == 0)
            fallback = style->standardIcon(pixmap);
    }
    return QIcon::fromTheme(QString::fromLatin1(name), fallback);
}

// Both tests must hold: a file of the user's own in the database directory is not built in, nor is
// a file elsewhere that happens to bear a library name.
bool isBuiltIn(const QString &path)
{
    return dbUtils::isFileInDatabaseDirectory(QUrl::fromLocalFile(path)) &&
           settings::scaleSpaceNames.contains(QFileInfo(path).baseName());
}

bool isScaleSpaceFile(const QString &path)
{
    return QFileInfo(path).suffix().compare(dbUtils::filetypeName, Qt::CaseInsensitive) == 0;
}

// The first local .cvz or .scl file a drag carries.
QString droppedFile(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls())
        return {};
    const QList<QUrl> urls = mime->urls();
    // The first match wins: of notes.txt, a.SCL and b.scl, the drop opens a.SCL and ignores the
    // last. Remote URLs are skipped whatever their ending.
    for (const QUrl &url : urls) {
        const QString path = url.toLocalFile();
        if (url.isLocalFile() && (isScaleSpaceFile(path) || MainWindowActions::isScalaFile(path)))
            return path;
    }
    return {};
}

} // namespace

// Reads the form, the undo stack and the Scala export action of the window, so the window must
// have made these before it creates this object. As a child of the window it is deleted with it.
MainWindowActions::MainWindowActions(MainWindow *mainWindow)
    : QObject(mainWindow), window(mainWindow), ui(mainWindow->ui)
{
    setObjectName(QStringLiteral("windowActions"));
    // The order of these calls is the order of the menus in the bar. They also have to precede the
    // update calls below, which use the Copy and Paste entries made by buildEditMenu.
    buildFileMenu();
    buildEditMenu();
    buildViewMenu();
    buildTuningMenu();
    buildHelpMenu();
    setControlTooltips();

    window->setAcceptDrops(true);
    // Drags and drops sent to the window reach eventFilter through this; setAcceptDrops alone
    // would not open anything.
    window->installEventFilter(this);

    // A scale space opened or saved under a file name is one to come back to.
    connect(window, &MainWindow::currentUrlChanged, this, [this](const QUrl &url) {
        // Library files are not remembered, and neither is the empty URL that importScalaScale
        // emits, since that is no local file.
        if (url.isLocalFile() && !isBuiltIn(url.toLocalFile()))
            rememberFile(url.toLocalFile());
    });

    QTableView *table = ui->scaleSpaceTable;
    // The table must have its model by now. A later setModel would give the view a new selection
    // model, and this connection would stay with the old one.
    connect(table->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &MainWindowActions::updateCellEntries);
    // A reset clears the current cell without currentChanged being emitted, so the entries need
    // this second signal.
    connect(table->model(), &QAbstractItemModel::modelReset, this,
            &MainWindowActions::updateCellEntries);
    updateCellEntries();

    // The header marks follow the selection box, which every change of the note selection
    // rewrites, and the fixed notes, which change with a model reset or "Fix all".
    connect(ui->selectionBox, &QPlainTextEdit::textChanged, this,
            &MainWindowActions::updateHeaderMarks);
    connect(table->model(), &QAbstractItemModel::modelReset, this,
            &MainWindowActions::updateHeaderMarks);
    for (QHeaderView *header : {table->horizontalHeader(), table->verticalHeader()}) {
        // A header of another class has no note marks and is passed over, here and in
        // updateHeaderMarks.
        if (auto *noteHeader = qobject_cast<CustomHeaderView *>(header))
            connect(noteHeader, &CustomHeaderView::fillFixed, this,
                    &MainWindowActions::updateHeaderMarks);
    }
    updateHeaderMarks();
}

// The object name lets other code and style sheets find the entry; a null icon name leaves it
// without an icon.
QAction *MainWindowActions::addEntry(QMenu *menu, const char *objectName, const QString &text,
                                     const char *iconName)
{
    QAction *action = menu->addAction(text);
    action->setObjectName(QString::fromLatin1(objectName));
    if (iconName)
        action->setIcon(themeIcon(iconName, window->style()));
    return action;
}

// Ties an entry's enabled state to a widget's. The state is copied once now, and eventFilter
// repeats that on the widget's EnabledChange events, as QWidget has no signal for it.
void MainWindowActions::followEnabled(QAction *action, QWidget *widget)
{
    action->setEnabled(widget->isEnabled());
    // The filter is installed with a widget's first follower. The search has to run before the new
    // pair is stored: afterwards it would find that pair and no filter would ever be installed.
    if (followers.empty() ||
        std::none_of(followers.begin(), followers.end(),
                     [widget](const auto &follower) { return follower.first == widget; }))
        widget->installEventFilter(this);
    followers.emplace_back(widget, action);
}

void MainWindowActions::buildFileMenu()
{
    fileMenu = ui->menubar->addMenu(tr("&File"));
    fileMenu->setObjectName(QStringLiteral("fileMenu"));

    QAction *open =
        addEntry(fileMenu, "openAction", withShownKey(tr("&Open..."), keyText(QKeySequence::Open)),
                 "document-open");
    // The Open key's own path: the combo's "Custom..." branch.
    connect(open, &QAction::triggered, this,
            [this] { emit ui->scaleSpaceCombo->textActivated(settings::customScaleSpaceName); });

    recentMenu =
        fileMenu->addMenu(themeIcon("document-open-recent", window->style()), tr("Open &Recent"));
    recentMenu->setObjectName(QStringLiteral("recentMenu"));
    // Files that have vanished are weeded out as the submenu is about to open, so the user sees
    // the shortened list at once. The status bar names what was dropped, and the entries are
    // rebuilt only if something was.
    connect(recentMenu, &QMenu::aboutToShow, this, [this] {
        const QStringList dropped = recent.dropMissing();
        if (!dropped.isEmpty()) {
            QStringList names;
            for (const QString &path : dropped)
                names << QFileInfo(path).fileName();
            window->statusBar()->showMessage(
                tr("No longer there, removed from Open Recent: %1").arg(names.join(u", ")));
            rebuildRecentMenu();
        }
    });
    rebuildRecentMenu();

    QAction *import =
        addEntry(fileMenu, "importScalaAction", tr("&Import Scala Scale..."), "document-import");
    connect(import, &QAction::triggered, this, [this] {
        const QString path = QFileDialog::getOpenFileName(window, tr("Import Scala Scale"),
                                                          QDir::currentPath(), scalaFilter());
        // The path is empty when the file dialog is cancelled.
        if (!path.isEmpty())
            importScalaScale(path);
    });
    fileMenu->addSeparator();

    QAction *save =
        addEntry(fileMenu, "saveAction", withShownKey(tr("&Save"), keyText(QKeySequence::Save)),
                 "document-save");
    // Going through the button's click keeps one path for saving: whatever is connected to the
    // button runs for the entry too, and click does nothing while the button is disabled.
    connect(save, &QAction::triggered, ui->saveButton, &QAbstractButton::click);
    followEnabled(save, ui->saveButton);
    QAction *saveAs = addEntry(fileMenu, "saveAsAction",
                               withShownKey(tr("Save &As..."), keyText(QKeySequence::SaveAs)),
                               "document-save-as");
    connect(saveAs, &QAction::triggered, ui->saveAsButton, &QAbstractButton::click);
    followEnabled(saveAs, ui->saveAsButton);

    exportMenu = fileMenu->addMenu(themeIcon("document-export", window->style()), tr("&Export"));
    exportMenu->setObjectName(QStringLiteral("exportMenu"));
    // addExport appends to exportMenu, so the submenu has to be assigned before this call.
    addExport(window->exportScalaAction, tr("&Scala Scale..."));
    fileMenu->addSeparator();

    QAction *quit = addEntry(fileMenu, "quitAction", tr("&Quit"), "application-exit");
    // A registered shortcut, unlike the keys merely shown for Save and Open. Closing the window
    // leads through closeEvent, so quitting asks about unsaved changes as well.
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, window, &QWidget::close);
}

// Makes a second action with its own, shorter text instead of adding the source itself. Triggering
// runs from the entry to the source, the enabled state from the source to the entry. The source's
// object name with "Entry" appended names the new one.
QAction *MainWindowActions::addExport(QAction *source, const QString &text)
{
    QAction *entry = exportMenu->addAction(text);
    entry->setObjectName(source->objectName() + QStringLiteral("Entry"));
    entry->setEnabled(source->isEnabled());
    connect(entry, &QAction::triggered, source, &QAction::trigger);
    connect(source, &QAction::enabledChanged, entry, &QAction::setEnabled);
    return entry;
}

void MainWindowActions::addViewEntry(QAction *action)
{
    // The given action itself goes into the menu, so its text, check mark and enabled state need
    // no mirroring. The menu does not take ownership of it.
    viewMenu->addAction(action);
}

void MainWindowActions::addTuningEntries(const QList<QAction *> &actions)
{
    // Each call starts a group of its own: the window calls this twice, for the sound entries and
    // for the keyboard settings, and gets two separated blocks.
    tuningMenu->addSeparator();
    tuningMenu->addActions(actions);
}

void MainWindowActions::addTuningSubmenu(QMenu *submenu)
{
    // No separator here, so the submenu joins the group added last. The caller keeps ownership of
    // the menu.
    tuningMenu->addMenu(submenu);
}

void MainWindowActions::buildEditMenu()
{
    QMenu *menu = ui->menubar->addMenu(tr("&Edit"));
    menu->setObjectName(QStringLiteral("editMenu"));

    // No binding of the window owns these keys; a cell's editor takes them for its own text
    // first, as text fields do.
    QUndoStack *stack = window->undoStack();
    QAction *undo = addEntry(menu, "undoAction", tr("&Undo"), "edit-undo");
    undo->setShortcuts(QKeySequence::Undo);
    connect(undo, &QAction::triggered, stack, &QUndoStack::undo);
    QAction *redo = addEntry(menu, "redoAction", tr("&Redo"), "edit-redo");
    // Set by hand, so both keys work on every platform; the bindings of QKeySequence::Redo differ
    // between them.
    redo->setShortcuts({QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Z),
                        QKeySequence(Qt::ControlModifier | Qt::Key_Y)});
    connect(redo, &QAction::triggered, stack, &QUndoStack::redo);
    // Captures by value, because the connections call it long after this function has returned.
    // With an undo text of "Edit Size" the entry reads "Undo Edit Size"; with nothing to undo it
    // falls back to the plain word and is disabled.
    const auto followStack = [stack, undo, redo] {
        undo->setEnabled(stack->canUndo());
        undo->setText(stack->canUndo() ? tr("&Undo %1").arg(stack->undoText()) : tr("&Undo"));
        redo->setEnabled(stack->canRedo());
        redo->setText(stack->canRedo() ? tr("&Redo %1").arg(stack->redoText()) : tr("&Redo"));
    };
    // indexChanged is needed beside the other two: stepping from one undoable command to the next
    // changes the text while canUndo stays true.
    connect(stack, &QUndoStack::indexChanged, this, followStack);
    connect(stack, &QUndoStack::canUndoChanged, this, followStack);
    connect(stack, &QUndoStack::canRedoChanged, this, followStack);
    // Brings the entries in line with the stack as it is now, before any signal has come.
    followStack();
    menu->addSeparator();
    copyAction = addEntry(menu, "copyAction",
                          withShownKey(tr("&Copy"), keyText(QKeySequence::Copy)), "edit-copy");
    connect(copyAction, &QAction::triggered, this, [this] {
        // The cell is tested at the moment of the command, so this does not depend on
        // updateCellEntries having disabled the entry.
        if (ui->scaleSpaceTable->currentIndex().isValid())
            window->copyCurrentValue();
    });
    pasteAction = addEntry(menu, "pasteAction",
                           withShownKey(tr("&Paste"), keyText(QKeySequence::Paste)), "edit-paste");
    connect(pasteAction, &QAction::triggered, this, [this] {
        if (ui->scaleSpaceTable->currentIndex().isValid())
            window->pasteAtCurrentCell();
    });
    menu->addSeparator();

    // The headers' "Select all" and "Deselect all"; no binding of the window owns these keys.
    QAction *selectAll =
        addEntry(menu, "selectAllNotesAction", tr("Select &All Notes"), "edit-select-all");
    selectAll->setShortcut(QKeySequence::SelectAll);
    connect(selectAll, &QAction::triggered, window, &MainWindow::handleFillSelection);
    QAction *clear = addEntry(menu, "clearSelectionAction", tr("C&lear Selection"));
    clear->setShortcut(QKeySequence::Deselect);
    connect(clear, &QAction::triggered, window, &MainWindow::handleClearSelection);
}

// Mirrors one radio button of the form as a checkable View entry. viewMenu must be set, and the
// widget must be a QAbstractButton, as the cast's result is used directly.
void MainWindowActions::addChoice(QActionGroup *group, QWidget *button, const char *objectName,
                                  const QString &text)
{
    auto *radio = qobject_cast<QAbstractButton *>(button);
    QAction *action = addEntry(viewMenu, objectName, text);
    action->setCheckable(true);
    action->setChecked(radio->isChecked());
    // The group makes its entries exclusive, as the radio buttons are among themselves.
    group->addAction(action);
    // Clicking the radio button is what the form does; its check mark comes back from it.
    connect(action, &QAction::triggered, radio, &QAbstractButton::click);
    // This cannot run in circles: setChecked emits toggled on the action, while the click above
    // hangs on triggered, which comes from the user's choice.
    connect(radio, &QAbstractButton::toggled, action, &QAction::setChecked);
    followEnabled(action, button);
}

void MainWindowActions::buildViewMenu()
{
    viewMenu = ui->menubar->addMenu(tr("&View"));
    viewMenu->setObjectName(QStringLiteral("viewMenu"));
    // Both entries of a pair show the same key, because that key swaps the two instead of choosing
    // one.
    const QString tab = keyText(QKeySequence(Qt::Key_Tab));
    const QString space = keyText(QKeySequence(Qt::Key_Space));
    // Two groups, so that choosing Decimal or Cents leaves Size or Weight alone.
    auto *display = new QActionGroup(this);
    addChoice(display, ui->ratioRadioButton, "decimalAction", withShownKey(tr("&Decimal"), tab));
    addChoice(display, ui->centsRadioButton, "centsAction", withShownKey(tr("&Cents"), tab));
    viewMenu->addSeparator();
    auto *interval = new QActionGroup(this);
    addChoice(interval, ui->sizeRadioButton, "sizeAction", withShownKey(tr("&Size"), space));
    addChoice(interval, ui->weightRadioButton, "weightAction", withShownKey(tr("&Weight"), space));
    // Sets the choices apart from what the window appends later through addViewEntry.
    viewMenu->addSeparator();
}

void MainWindowActions::buildTuningMenu()
{
    QMenu *menu = ui->menubar->addMenu(tr("&Tuning"));
    menu->setObjectName(QStringLiteral("tuningMenu"));
    // Kept as a member for addTuningEntries and addTuningSubmenu, which the window calls after
    // construction.
    tuningMenu = menu;
    // Capturing by reference is fine here, since the lambda is called within this function only.
    // The key passed is the bare one and Ctrl is added for the shown text, so Key_Return shows as
    // Ctrl+Return; no shortcut is registered.
    const auto addButtonEntry = [&](const char *objectName, const QString &text, int key,
                                    QPushButton *button, const char *icon) {
        QAction *action = addEntry(
            menu, objectName,
            withShownKey(text,
                         keyText(QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key(key))))),
            icon);
        connect(action, &QAction::triggered, button, &QAbstractButton::click);
        followEnabled(action, button);
    };
    addButtonEntry("makeAction", tr("&Make"), Qt::Key_Return, ui->makeButton,
                   "media-playback-start");
    addButtonEntry("cancelAction", tr("C&ancel"), Qt::Key_Delete, ui->cancelButton, "process-stop");
    addButtonEntry("clearAction", tr("&Clear"), Qt::Key_Backspace, ui->clearButton, "edit-clear");
    menu->addSeparator();
    // The headers' "Fix all" and "Unfix all".
    QAction *fixAll = addEntry(menu, "fixAllAction", tr("&Fix All"));
    // The marks are read from the model, so they are refreshed after handleFixAll has changed it.
    // Unfix All is connected without this step, and its marks depend on the signals the
    // constructor listens to.
    connect(fixAll, &QAction::triggered, this, [this] {
        window->handleFixAll();
        updateHeaderMarks();
    });
    QAction *unfixAll = addEntry(menu, "unfixAllAction", tr("&Unfix All"));
    connect(unfixAll, &QAction::triggered, window, &MainWindow::handleUnfixAll);
    menu->addSeparator();
    QAction *memory = addEntry(menu, "tuningMemoryAction", tr("Tuning &Memory..."));
    connect(memory, &QAction::triggered, window,
            [this] { TuningMemoryDialog::askAndStore(window); });
}

void MainWindowActions::buildHelpMenu()
{
    QMenu *menu = ui->menubar->addMenu(tr("&Help"));
    menu->setObjectName(QStringLiteral("helpMenu"));
    QAction *shortcuts =
        addEntry(menu, "shortcutsAction", tr("&Keyboard Shortcuts"), "help-contents");
    shortcuts->setShortcut(QKeySequence::HelpContents);
    connect(shortcuts, &QAction::triggered, this, &MainWindowActions::showShortcuts);
    QAction *about = addEntry(menu, "aboutAction", tr("&About Corvanth"), "help-about");
    connect(about, &QAction::triggered, this, &MainWindowActions::showAbout);
}

void MainWindowActions::updateCellEntries()
{
    // What the Copy and Paste keys need: a current cell.
    const bool hasCell = ui->scaleSpaceTable->currentIndex().isValid();
    // Called from the constructor too, where no signal has come yet, so the entries start out
    // right.
    copyAction->setEnabled(hasCell);
    pasteAction->setEnabled(hasCell);
}

void MainWindowActions::updateHeaderMarks()
{
    // This is a copy: dropping note 0 from it leaves the model's own fixed notes untouched.
    std::vector<int> fixed = window->model->getFixedNotes();
    // Note 0 is the reference of every tuning, never a fixed note.
    fixed.erase(std::remove(fixed.begin(), fixed.end(), 0), fixed.end());
    QTableView *table = ui->scaleSpaceTable;
    for (QHeaderView *header : {table->horizontalHeader(), table->verticalHeader()}) {
        if (auto *noteHeader = qobject_cast<CustomHeaderView *>(header))
            noteHeader->setNoteMarks(window->selectedNotes, fixed);
    }
}

// Runs an action for a standard key pressed outside text input and returns true if the key has
// been used up, so that eventFilter stops it there.
bool MainWindowActions::takeKeyOutsideText(QObject *watched, QKeyEvent *event)
{
    // Each key comes once to the window's QWindow and once to the focused widget: only the
    // widget says whether a text field has it.
    auto *widget = qobject_cast<QWidget *>(watched);
    // Keys meant for another window, for an open modal dialog or for a field that edits text are
    // left alone, so Copy in a spin box, say, keeps its usual meaning there.
    if (!widget || widget->window() != window || QApplication::activeModalWidget() ||
        qobject_cast<QLineEdit *>(widget) || qobject_cast<QAbstractSpinBox *>(widget) ||
        qobject_cast<QPlainTextEdit *>(widget))
        return false;
    // The first match ends the search. The key counts as taken even if the action is disabled and
    // trigger has no effect.
    for (const auto &[key, action] : keysOutsideText) {
        if (event->matches(key)) {
            action->trigger();
            return true;
        }
    }
    return false;
}

// Returning true swallows the event; every break goes on to the base class, which lets it through
// to the widget.
bool MainWindowActions::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (takeKeyOutsideText(watched, static_cast<QKeyEvent *>(event)))
            return true;
        break;
    case QEvent::EnabledChange:
        // No early exit, because one widget may have several entries following it. Qt sends
        // EnabledChange after the state has changed, so isEnabled already gives the new value.
        for (const auto &[widget, action] : followers) {
            if (widget == watched)
                action->setEnabled(widget->isEnabled());
        }
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
        if (watched == window) {
            // Drag enter and drag move events both derive from QDropEvent, so one cast serves the
            // two. Accepting the moves as well keeps the drop allowed while the pointer travels
            // over the window.
            auto *drag = static_cast<QDropEvent *>(event);
            if (droppedFile(drag->mimeData()).isEmpty())
                break;
            drag->acceptProposedAction();
            return true;
        }
        break;
    case QEvent::Drop:
        if (watched == window) {
            auto *drop = static_cast<QDropEvent *>(event);
            // The path is taken out now and copied into the queued call, since the event and its
            // mime data are gone when openFile runs.
            const QString path = droppedFile(drop->mimeData());
            if (path.isEmpty())
                break;
            drop->acceptProposedAction();
            // Not inside the drop: a message box there would hold the file manager too.
            QMetaObject::invokeMethod(
                this, [this, path] { openFile(path); }, Qt::QueuedConnection);
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

QString MainWindowActions::scalaFilter()
{
    return QStringLiteral("Scala scales (*.scl)");
}

bool MainWindowActions::isScalaFile(const QString &path)
{
    return QFileInfo(path).suffix().compare(QStringLiteral("scl"), Qt::CaseInsensitive) == 0;
}

// Reads, converts, asks about unsaved changes and then shows the scale, in that order. Returns
// true only if the scale is shown; a failure or a cancelled question leaves the window's scale
// space as it was.
bool MainWindowActions::importScalaScale(const QString &path)
{
    const QFileInfo file(path);
    QString problem;
    // Declared out here because a condition further down fills it and showScaleSpace uses it after
    // the checks.
    ScalaSizePattern pattern;
    const ScalaReading reading = ScalaScale::fromFile(path);
    if (!reading.ok()) {
        // Errors about the file itself name it; errors about its content give only the line.
        problem = reading.error.line == 0
                      ? reading.error.message()
                      : file.fileName() + QStringLiteral(": ") + reading.error.message();
    } else if (pattern = reading.scale.toSizePattern(); !pattern.ok()) {
        problem = file.fileName() + QStringLiteral(": ") + pattern.error.message();
    } else if (pattern.sizePattern.empty()) {
        // The conversion can succeed and still yield nothing: without a single interval the table
        // would have no content.
        problem = file.fileName() + tr(": a single pitch makes no interval to show");
    }
    // An empty text is the mark of success. The three kinds of failure meet here, in one message
    // box, before anything in the window has been touched.
    if (!problem.isEmpty()) {
        QMessageBox::warning(window, tr("Import Scala Scale"),
                             tr("Could not import the Scala scale.\n%1").arg(problem));
        return false;
    }
    // Only a scale that can be shown asks what becomes of the one shown now.
    if (!window->maybeSaveChanges())
        return false;
    // baseName stops at the first dot, so "slendro.old.scl" is shown as "slendro".
    window->showScaleSpace(file.baseName(), pattern.sizePattern, true);
    // No file holds it: unsaved from the start.
    window->unsaved->markUnsaved();

    // A new scale space: no file of its own until Save As gives it one.
    emit window->currentUrlChanged(QUrl());
    {
        // The scale is already on display, so moving the combo to its custom entry must not send
        // out change signals as if another one had been picked.
        const QSignalBlocker blocker(ui->scaleSpaceCombo);
        ui->scaleSpaceCombo->setCurrentText(settings::customScaleSpaceName);
    }
    // The empty URL emitted above is not remembered by the constructor's connection, so the Scala
    // file is put on the list here.
    rememberFile(file.absoluteFilePath());
    window->statusBar()->showMessage(
        tr("Imported %1: not saved yet, Save As gives it a file").arg(file.fileName()));
    return true;
}

// The common way in for dropped and recent files. A Scala file reports its own problems in a
// message box, so its result is not needed here; for the rest, a failed change is told in the
// status bar.
void MainWindowActions::openFile(const QString &path)
{
    if (isScalaFile(path)) {
        importScalaScale(path);
        return;
    }
    if (!window->changeScaleSpace(path))
        window->statusBar()->showMessage(
            tr("Could not open %1: no scale space in it").arg(QFileInfo(path).fileName()));
}

void MainWindowActions::rememberFile(const QString &path)
{
    // The absolute path gives one spelling to a file however it was named, and keeps the entry
    // valid if the working directory changes.
    recent.add(QFileInfo(path).absoluteFilePath());
    rebuildRecentMenu();
}

void MainWindowActions::rebuildRecentMenu()
{
    // Clearing deletes the entries the menu owns. That is why openRecent, which runs inside such
    // an entry's signal, has the rebuild queued.
    recentMenu->clear();
    const QStringList paths = recent.paths();
    // The first entry, i = 0, gets 1, and the tenth, i = 9, gets (9 + 1) % 10 = 0. The ampersand
    // before the digit makes it the entry's mnemonic.
    for (int i = 0; i < paths.size(); ++i) {
        const QString &path = paths.at(i);
        // Numbered 1 ... 9, then 0, as the digit keys lie.
        QAction *entry = recentMenu->addAction(
            QStringLiteral("&%1 %2").arg((i + 1) % 10).arg(QFileInfo(path).fileName()));
        entry->setData(path);
        entry->setToolTip(path);
        // The lambda holds its own copy of the path, as the list it comes from ends with this
        // function.
        connect(entry, &QAction::triggered, this, [this, path] { openRecent(path); });
    }
    // With nothing to reopen the submenu is greyed out and does not open empty.
    recentMenu->setEnabled(!paths.isEmpty());
}

void MainWindowActions::openRecent(const QString &path)
{
    // Looked at again although the menu weeds out missing files when it opens: the file may have
    // gone since then.
    if (!QFileInfo(path).isFile()) {
        recent.remove(path);
        // Not from inside the menu's own action.
        QMetaObject::invokeMethod(this, &MainWindowActions::rebuildRecentMenu,
                                  Qt::QueuedConnection);
        window->statusBar()->showMessage(
            tr("%1 is no longer there: removed from Open Recent").arg(QFileInfo(path).fileName()));
        return;
    }
    openFile(path);
}

// Starts from a written list of keys, most of which belong to no menu action, and adds the keys
// found in the menus. The written keys are descriptions only: changing one here rebinds nothing,
// and a rebound key has to be changed here by hand.
ShortcutsDialog::Bindings MainWindowActions::bindings() const
{
    const auto keys = [](QKeyCombination combination) {
        return keyText(QKeySequence(combination));
    };
    const auto either = [](const QString &one, const QString &other) {
        return one + QStringLiteral(", ") + other;
    };
    ShortcutsDialog::Bindings list = {
        {keys(Qt::Key_Tab), tr("Swap Decimal and Cents, anywhere, even while typing in a cell")},
        {keys(Qt::Key_Space), tr("Swap Size and Weight, anywhere, even while typing in a cell")},
        {keyText(QKeySequence::Open), tr("Open a scale-space file")},
        {keyText(QKeySequence::Save),
         tr("Save into the current file (Save As for a library scale space)")},
        {keyText(QKeySequence::SaveAs), tr("Save As a new scale-space file")},
        {either(keys(Qt::ControlModifier | Qt::Key_Return),
                keys(Qt::ControlModifier | Qt::Key_Enter)),
         tr("Make a tuning")},
        {keys(Qt::ControlModifier | Qt::Key_Delete), tr("Cancel the tuning being made")},
        {keys(Qt::ControlModifier | Qt::Key_Backspace), tr("Clear the output")},
        {either(keys(Qt::ControlModifier | Qt::Key_Up), keys(Qt::ControlModifier | Qt::Key_Down)),
         tr("Maker Precision up, down by one")},
        {either(keys(Qt::ControlModifier | Qt::Key_Left),
                keys(Qt::ControlModifier | Qt::Key_Right)),
         tr("Weight Attenuation down, up by one")},
        {either(keys(QKeyCombination(Qt::Key_Equal)), keys(Qt::ControlModifier | Qt::Key_Plus)),
         tr("Scale Range one note more")},
        {keys(Qt::ControlModifier | Qt::Key_Minus), tr("Scale Range one note less")},
        {keys(Qt::ShiftModifier | Qt::Key_Plus), tr("Scale Range one repetition more")},
        {either(keys(Qt::ShiftModifier | Qt::Key_Minus), keys(QKeyCombination(Qt::Key_Underscore))),
         tr("Scale Range one repetition less")},
        {keys(QKeyCombination(Qt::Key_Escape)), tr("Forget the selected cell and its frame")},
        {tr("Arrows"), tr("Move between cells, once a cell has been selected")},
        {tr("Shift+Arrows"), tr("In the table: the same interval one repetition away")},
        {either(keys(QKeyCombination(Qt::Key_Backspace)), keys(QKeyCombination(Qt::Key_Delete))),
         tr("In the table: reset the cell (1, or 0 cents)")},
        {keyText(QKeySequence::Copy), tr("In the table: copy the cell's value, 22 digits")},
        {keyText(QKeySequence::Paste), tr("In the table: paste tab-separated text at the cell")},
        {tr("Click a header"), tr("Select or deselect the note")},
        {tr("Ctrl+Click a header"), tr("Select or deselect the note in every repetition")},
        {tr("Shift+Click a header"), tr("Fix or unfix the note")},
        {tr("Shift+Ctrl+Click a header"), tr("Fix or unfix the note in every repetition")},
        {tr("Right-click a header"), tr("Insert, delete, select and fix notes")},
    };
    // A standard key this platform does not have.
    std::erase_if(list, [](const auto &binding) { return binding.first.isEmpty(); });
    // The menus' own keys, those no binding above owns.
    const QList<QMenu *> menus = ui->menubar->findChildren<QMenu *>();
    // findChildren searches all levels, so the entries of submenus are listed too. Separators and
    // entries without a key give an empty key and drop out.
    for (const QMenu *menu : menus) {
        for (const QAction *action : menu->actions()) {
            const QString key = entryKey(action);
            // Listed keys are split at the comma, so "Ctrl+Return" from the Make entry is found
            // within "Ctrl+Return, Ctrl+Enter" and not listed twice. An entry's own pair of
            // shortcuts is not split: Redo is compared, and then added, as one string.
            if (!key.isEmpty() && std::none_of(list.begin(), list.end(), [&key](const auto &b) {
                    return b.first.split(QStringLiteral(", ")).contains(key);
                }))
                list.emplace_back(key, plainText(action));
        }
    }
    return list;
}

void MainWindowActions::showShortcuts()
{
    // The list is built anew at each opening, so it shows texts that change while the program
    // runs, such as the one of Undo. exec blocks until the dialog closes, so it can live on the
    // stack.
    ShortcutsDialog dialog(bindings(), window);
    dialog.exec();
}

void MainWindowActions::showAbout()
{
    QMessageBox::about(
        window, tr("About Corvanth"),
        tr("<h3>Corvanth %1</h3>"
           "<p>Irregular tunings from weighted interval sizes: the sizes you ask for, reconciled "
           "into one tuning by weighted geometric means over paths through the other notes.</p>"
           "<p>Licence: %2.</p>")
            .arg(QStringLiteral(CORVANTH_VERSION), licenceText));
}

// Puts the keys into the tooltips as the platform spells them. These are texts only, and many
// repeat keys listed in bindings, so a changed key has to be altered in both places.
void MainWindowActions::setControlTooltips()
{
    // Standard keys this platform lacks are left out, not shown as "()".
    const auto keyed = [](const QString &text, QKeySequence::StandardKey key) {
        const QString keys = keyText(key);
        return keys.isEmpty() ? text : text + QStringLiteral(" (") + keys + u')';
    };
    const auto ctrl = [](Qt::Key key) {
        return keyText(QKeySequence(QKeyCombination(Qt::ControlModifier, key)));
    };
    const QString tab = keyText(QKeySequence(Qt::Key_Tab));
    const QString space = keyText(QKeySequence(Qt::Key_Space));

    ui->scaleSpaceCombo->setToolTip(
        keyed(tr("The scale space shown: a built-in of the library, or Custom... to open a file"),
              QKeySequence::Open));
    // The four texts go into one arg call, which fills all the places in a single pass, so a key's
    // text is never searched for place marks itself.
    ui->rangeSpinBox->setToolTip(
        tr("How many notes the table shows, on into the next repetitions: = or %1 one more, %2 "
           "one less; %3 and %4 or _ a whole repetition")
            .arg(ctrl(Qt::Key_Plus), ctrl(Qt::Key_Minus),
                 keyText(QKeySequence(Qt::ShiftModifier | Qt::Key_Plus)),
                 keyText(QKeySequence(Qt::ShiftModifier | Qt::Key_Minus))));
    ui->sizeRadioButton->setToolTip(
        tr("Show and edit the sizes of the intervals (%1 swaps Size and Weight)").arg(space));
    ui->weightRadioButton->setToolTip(
        tr("Show and edit the weights of the intervals: typing one makes the weights "
           "Arbitrary (%1 swaps Size and Weight)")
            .arg(space));
    ui->weightFuncCombo->setToolTip(
        tr("Where the weights come from: Uniform alike, Benedetti simple ratios more, "
           "Arbitrary your own, typed in Weight view"));
    ui->attenuationSlider->setToolTip(
        tr("Sharpens the weights to the left, flattens them to the right; 50 keeps them (%1, "
           "%2)")
            .arg(ctrl(Qt::Key_Left), ctrl(Qt::Key_Right)));
    ui->precisionSpinBox->setToolTip(tr("Significant digits the table shows"));
    ui->ratioRadioButton->setToolTip(
        tr("Show sizes as ratios: 1.5 (%1 swaps Decimal and Cents)").arg(tab));
    ui->centsRadioButton->setToolTip(
        tr("Show and enter sizes in cents: 701.96 (%1 swaps Decimal and Cents)").arg(tab));
    // The key goes between the two parts, giving "... into this file (Ctrl+S); library scale
    // spaces ..."; without a key for Save the parts simply join.
    ui->saveButton->setToolTip(
        keyed(tr("Save the selected notes, or all notes of the range, into this file"),
              QKeySequence::Save) +
        tr("; library scale spaces are saved elsewhere with Save As"));
    ui->saveAsButton->setToolTip(
        keyed(tr("Save the selected notes, or all notes of the range, as a new file"),
              QKeySequence::SaveAs));
    ui->selectionBox->setToolTip(
        tr("The selected notes, counted from 1: Make tunes them and Save keeps them. Click a "
           "header to select a note"));
    ui->cutoffDial->setToolTip(tr("Maker Precision: higher is more exact and slower (%1, %2)")
                                   .arg(ctrl(Qt::Key_Up), ctrl(Qt::Key_Down)));
    ui->makeButton->setToolTip(
        tr("Tune the selected notes, or all notes of the range (%1)").arg(ctrl(Qt::Key_Return)));
    ui->clearButton->setToolTip(tr("Clear the output (%1)").arg(ctrl(Qt::Key_Backspace)));
    ui->cancelButton->setToolTip(tr("Stop the tuning being made (%1)").arg(ctrl(Qt::Key_Delete)));
    ui->temperamentBox->setToolTip(
        tr("The tuning made: a ratio and cents for every note. Right-click to export it"));
    ui->makeProgressBar->setToolTip(tr("How far the tuning being made has got"));
}
