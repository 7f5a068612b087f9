/*
 * Builds the main window, connects its controls to the scale space, the table model and the
 * panels, and takes it all apart again in a set order. Handlers that reset or reformat the table
 * run the change through preservingSelection, which puts the selected cell back afterwards; those
 * for range, attenuation and weight function first open a TableHistory step. The free functions at
 * the end work out where note numbers and the shown range move to when a note is added to or
 * removed from a repeating scale.
 */
#include "window/mainwindow.h"

#include "ui_mainwindow.h"

#include "app/constants.h"
#include "db/dbmanager.h"
#include "db/scalespacefile.h"
#include "table/customheaderview.h"
#include "table/scalespacedelegate.h"
#include "table/tablehistory.h"
#include "window/mainwindowactions.h"
#include "window/soundcontrols.h"
#include "window/tuningpanel.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QUndoStack>

namespace {

// The default scale space as its library file holds it, or the built-in pattern when the file
// can not be opened or holds no usable scale space: the window never starts empty.
SizePattern defaultSizePattern()
{
    ScaleSpaceFileLoad file = scaleSpaceFile::load(
        dbUtils::makeUrlString(settings::scaleSpaceName, dbUtils::databaseDirectory));
    // The pattern is a member of the local object, not a local itself, so without std::move the
    // return would copy it.
    if (file.status.ok())
        return std::move(file.pattern);
    // Should there be no built-in pattern of this name either, a default-constructed one takes its
    // place.
    return dbUtils::initialPattern(settings::scaleSpaceName).value_or(SizePattern());
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent), ui(new Ui_MainWindow),
      currentUrl(QUrl::fromLocalFile(
          dbUtils::makeUrlString(settings::scaleSpaceName, dbUtils::databaseDirectory))),
      scaleSpace(settings::scaleSpaceName, defaultSizePattern(), this),
      model(new ScaleSpaceModel(&scaleSpace, this)), displayModeGroup(new QButtonGroup(this)),
      intervalModeGroup(new QButtonGroup(this)), weightFunctions(populateWeightFunctionsMap())
{
    // Every control gets its start value before its signal is connected, so that no handler
    // runs while the window is being built.
    ui->setupUi(this);
    // The undo stack and the history have to exist before the initialise calls, since handlers
    // connected there open steps on history.
    undo = new QUndoStack(this);
    history = new TableHistory(undo, &scaleSpace, model, this);
    initialiseWindow();
    initialiseDisplaySettings();
    initialiseMakeCancelButtons();
    initialiseSizeWeightRatioGroup();
    initialisePrecisionSpinBox();
    initialiseScaleSpacesCombo();
    initialiseRangeSpinBox();
    initialiseWeightFunctionsCombo();
    initialiseCutoffDial();
    initialiseAttenuationSlider();
    initialiseSaveSubScaleButtons();
    initialiseSelectionBox();
    initialiseTable();
    initialiseTemperamentMenu();
    initialiseTuningPanel();
    initialiseUndo();
    windowActions = new MainWindowActions(this);
    sound = new SoundControls(this);
    // The player comes from sound, so the panel can be given it only now that the sound controls
    // are built.
    tuningPanel->setPlayer(sound->player());
    // Playing sits behind the Tuning panel, a tab beside it: showing it moves nothing.
    tabifyDockWidget(tuningPanel, sound->dock());
    // Tabifying puts the second dock on top of the first, so the Tuning panel has to be brought
    // back to the front.
    tuningPanel->raise();
    initialiseDockMenuEntries();
    initialiseUnsavedChanges();
    initialiseAutoDial();
}

MainWindow::~MainWindow()
{
    // initialiseWindow put this filter on the whole application. It goes first, so that no event
    // is passed to a window that is already partly released.
    qApp->removeEventFilter(this);
    // The menus reach into the form, which goes next.
    delete windowActions;
    windowActions = nullptr;
    // Set before the wait below, so that a running task can stop early instead of being waited out
    // to its end.
    cancelRequest.exchange(true);
    // The tuning task reads the cancellation flag and posts progress to this window: it has to
    // be over before anything is released.
    tuningFuture.waitForFinished();
    // An open cell editor commits when it loses its focus, which the window's own destruction
    // brings about once the scale space is gone: it is closed, uncommitted, while all is there.
    ui->scaleSpaceTable->reset();
    // From here on the view reads nothing from the model, in whatever order the rest is released.
    ui->scaleSpaceTable->setModel(nullptr);
    delete ui;
    ui = nullptr;
}

// Evaluated from left to right, so that 2 / 3 never becomes the integer 0: a screen area of 1920
// by 1040 gives 1280 by 693.
QSize windowSizeForScreen(const QSize &availableSize)
{
    return availableSize * 2 / 3;
}

void MainWindow::initialiseWindow()
{
    QCoreApplication::instance()->installEventFilter(this);
    setWindowIcon(QIcon(QStringLiteral(":/images/icon.png")));
    setWindowTitle(settings::scaleSpaceName + QStringLiteral(" - ") + globals::appName);
    // Without a primary screen the window keeps the size from the form.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        resize(windowSizeForScreen(screen->availableGeometry().size()));
}

void MainWindow::initialiseDisplaySettings()
{
    displayModeGroup->addButton(ui->ratioRadioButton, DisplayMode::Decimal);
    displayModeGroup->addButton(ui->centsRadioButton, DisplayMode::Cents);
    displayModeGroup->setExclusive(true);
    ui->ratioRadioButton->setChecked(true);
    // idReleased comes from the user letting go of a button, not from setChecked, so
    // handleChangeDisplay can check the button itself without being called again.
    connect(displayModeGroup, &QButtonGroup::idReleased, this,
            [this](int id) { handleChangeDisplay(DisplayMode(id)); });
}

void MainWindow::initialiseSizeWeightRatioGroup()
{
    intervalModeGroup->addButton(ui->sizeRadioButton, IntervalMode::Size);
    intervalModeGroup->addButton(ui->weightRadioButton, IntervalMode::Weight);
    intervalModeGroup->setExclusive(true);
    ui->sizeRadioButton->setChecked(true);
    model->setIntervalMode(IntervalMode::Size);
    connect(intervalModeGroup, &QButtonGroup::idReleased, this,
            [this](int id) { handleChangeSizeWeight(IntervalMode(id)); });
}

void MainWindow::initialisePrecisionSpinBox()
{
    ui->precisionSpinBox->setRange(1, 15);
    ui->precisionSpinBox->setValue(settings::precision);
    model->setPrecision(settings::precision);
    connect(ui->precisionSpinBox, &QSpinBox::valueChanged, this,
            &MainWindow::handlePrecisionChanged);
}

void MainWindow::initialiseRangeSpinBox()
{
    ui->rangeSpinBox->setRange(2, 1024);
    // One more than the scale has notes, so that its first repetition shows too: 12 notes give a
    // range of 13. The box holds the value within the limits set above.
    ui->rangeSpinBox->setValue(scaleSpace.noteCount() + 1);
    connect(ui->rangeSpinBox, &QSpinBox::valueChanged, this, &MainWindow::handleRangeChanged);
}

void MainWindow::initialiseWeightFunctionsCombo()
{
    // handleWeightFuncChanged uses the combo's index directly in weightFunctions, so these names
    // have to stand in the same order. The custom entry has no function there and has to come
    // after them.
    ui->weightFuncCombo->addItems(settings::weightFunctionNames);
    ui->weightFuncCombo->addItem(settings::customWeightFuncName);
    // Matches the first entry, which the combo shows at the start; at() throws if there are no
    // functions.
    model->setWeightFunction(weightFunctions.at(0).second);
    connect(ui->weightFuncCombo, &QComboBox::currentIndexChanged, this,
            &MainWindow::handleWeightFuncChanged);
    // A weight typed into the table: the combo only shows it, nothing is recomputed.
    connect(model, &ScaleSpaceModel::weightModeArbitrary, this, [this] {
        const QSignalBlocker blocker(ui->weightFuncCombo);
        ui->weightFuncCombo->setCurrentText(settings::customWeightFuncName);
    });
}

void MainWindow::initialiseCutoffDial()
{
    ui->cutoffDial->setValue(ui->cutoffDial->maximum() / 2);
    // actionTriggered is sent before value() is updated, so a handler that needed the new setting
    // would have to read sliderPosition(). handleCutoffChanged reads neither.
    connect(ui->cutoffDial, &QAbstractSlider::actionTriggered, this,
            &MainWindow::handleCutoffChanged);
}

void MainWindow::initialiseAttenuationSlider()
{
    ui->attenuationSlider->setValue(50);
    connect(ui->attenuationSlider, &QAbstractSlider::valueChanged, this,
            &MainWindow::handleAttenuationChanged);
}

void MainWindow::initialiseSelectionBox()
{
    QPlainTextEdit *box = ui->selectionBox;
    // Keeps the box one line high: the text height, the margins above and below, and 8 more.
    box->setFixedHeight(QFontMetrics(box->font()).height() + 2 * box->contentsMargins().top() + 8);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MainWindow::initialiseTable()
{
    QTableView *table = ui->scaleSpaceTable;
    table->setModel(model);
    table->installEventFilter(this);
    // Through the bar itself: an editor still open when the window closes commits its entry
    // while the window is half destroyed.
    QStatusBar *bar = statusBar();
    connect(model, &ScaleSpaceModel::entryRefused, bar,
            [bar](const QString &reason) { bar->showMessage(reason); });
    // A view does not own its delegate; the table as parent sees to its deletion. tableDelegate()
    // depends on a delegate of this type being installed.
    table->setItemDelegate(new ScaleSpaceDelegate(&scaleSpace, table));
    table->setAttribute(Qt::WA_MouseTracking);
    table->viewport()->setAttribute(Qt::WA_MouseTracking);

    auto *horizontal = new CustomHeaderView(Qt::Horizontal, table);
    table->setHorizontalHeader(horizontal);
    horizontal->setSectionResizeMode(QHeaderView::Stretch);
    auto *vertical = new CustomHeaderView(Qt::Vertical, table);
    table->setVerticalHeader(vertical);
    vertical->setSectionResizeMode(QHeaderView::Stretch);

    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setFocusPolicy(Qt::ClickFocus);

    // Rows and columns stand for the same notes, so both headers get the same connections and an
    // action works alike from either.
    for (CustomHeaderView *header : {horizontal, vertical}) {
        connect(&scaleSpace, &ScaleSpace::spaceTooSmall, header, [header](bool tooSmall) {
            header->enableAction(QStringLiteral("delNote"), !tooSmall);
        });
        connect(header, &CustomHeaderView::leftClicked, this, &MainWindow::handleHeaderLeftClicked);
        connect(header, &CustomHeaderView::addNote, this, &MainWindow::handleAddNote);
        connect(header, &CustomHeaderView::deleteNote, this, &MainWindow::handleDeleteNote);
        // One entry both selects and deselects: the state is looked up at the time of the click
        // and its opposite is passed on. fixNote below does the same with the fixed notes.
        connect(header, &CustomHeaderView::selectNote, this, [this](int note) {
            const bool selected =
                std::find(selectedNotes.begin(), selectedNotes.end(), note) != selectedNotes.end();
            selectNotes({note}, !selected);
        });
        connect(header, &CustomHeaderView::fillSelection, this, &MainWindow::handleFillSelection);
        connect(header, &CustomHeaderView::clearSelection, this, &MainWindow::handleClearSelection);
        connect(header, &CustomHeaderView::fixNote, this, [this](int note) {
            const std::vector<int> fixed = model->getFixedNotes();
            fixNotes({note}, std::find(fixed.begin(), fixed.end(), note) == fixed.end());
        });
        connect(header, &CustomHeaderView::fillFixed, this, &MainWindow::handleFixAll);
        connect(header, &CustomHeaderView::clearFixed, this, &MainWindow::handleUnfixAll);
    }
    updateDeleteEntries();
}

// Gives null if another kind of delegate is installed. The callers use the result unchecked, so
// the table has to keep the one from initialiseTable.
ScaleSpaceDelegate *MainWindow::tableDelegate() const
{
    return dynamic_cast<ScaleSpaceDelegate *>(ui->scaleSpaceTable->itemDelegate());
}

std::optional<QModelIndex> MainWindow::firstSelectedIndex() const
{
    const QItemSelectionModel *selection = ui->scaleSpaceTable->selectionModel();
    if (!selection || !selection->hasSelection())
        return std::nullopt;
    const QModelIndexList selected = selection->selectedIndexes();
    if (selected.isEmpty())
        return std::nullopt;
    // The table is in single selection mode, so the first index is the whole selection.
    return selected.first();
}

// Runs a change that may reset the model and then selects the same row and column again. The
// selected cell and the delegate's last one are read beforehand, because a reset clears the view's
// selection. With nothing selected the change runs alone, and the focus is not moved to the table.
void MainWindow::preservingSelection(const std::function<void()> &change)
{
    const std::optional<QModelIndex> selected = firstSelectedIndex();
    if (!selected) {
        change();
        return;
    }
    const std::optional<QModelIndex> lastSelected = tableDelegate()->getLastSelectedIndex();
    change();
    postModelResetSelect(*selected, lastSelected);
}

void MainWindow::postModelResetSelect(const QModelIndex &index,
                                      const std::optional<QModelIndex> &lastSelected)
{
    QTableView *table = ui->scaleSpaceTable;
    const int range = model->getRange();
    // The change may have made the table smaller. With the cell at row 9, column 2 and a new range
    // of 8, the cell is gone, so the selection is dropped and the delegate forgets its last cell
    // instead of keeping one outside the table.
    if (index.row() < range && index.column() < range) {
        table->setFocus(Qt::OtherFocusReason);
        table->setCurrentIndex(index);
        table->scrollTo(index, QAbstractItemView::EnsureVisible);
        table->selectionModel()->select(index, QItemSelectionModel::Current);
        if (lastSelected)
            table->update(*lastSelected);
    } else {
        table->selectionModel()->select(index, QItemSelectionModel::Deselect);
        tableDelegate()->setLastSelectedIndex(std::nullopt);
    }
}

void MainWindow::handleChangeDisplay(const DisplayMode &mode)
{
    // Calls that do not come from the button, such as those from swapDisplayMode, have to bring
    // the buttons into line as well.
    if (QAbstractButton *button = displayModeGroup->button(mode))
        button->setChecked(true);
    preservingSelection([this, mode] { model->setDisplayMode(mode); });
}

void MainWindow::handleChangeSizeWeight(const IntervalMode &mode)
{
    if (QAbstractButton *button = intervalModeGroup->button(mode))
        button->setChecked(true);
    preservingSelection([this, mode] { model->setIntervalMode(mode); });
}

void MainWindow::swapDisplayMode()
{
    handleChangeDisplay(model->getDisplayMode() == DisplayMode::Decimal ? DisplayMode::Cents
                                                                        : DisplayMode::Decimal);
}

void MainWindow::swapIntervalMode()
{
    handleChangeSizeWeight(model->getIntervalMode() == IntervalMode::Size ? IntervalMode::Weight
                                                                          : IntervalMode::Size);
}

void MainWindow::handlePrecisionChanged(const int &value)
{
    preservingSelection([this, value] { model->setPrecision(value); });
}

void MainWindow::handleAttenuationChanged(int value)
{
    const TableHistory::Step step(*history, tr("Attenuation"));
    preservingSelection([this, value] { model->setAttenuation(value); });
}

void MainWindow::handleRangeChanged(const int &value)
{
    // The step lives until the handler returns, so the trimming of the selected notes below falls
    // within it too, whichever return is taken.
    const TableHistory::Step step(*history, tr("Scale Range"));
    preservingSelection([this, value] { model->setRange(value); });
    // A frame on a cell the table no longer shows would come back with a later, larger range.
    const std::optional<QModelIndex> framed = tableDelegate()->getLastSelectedIndex();
    if (framed && (framed->row() >= value || framed->column() >= value))
        tableDelegate()->setLastSelectedIndex(std::nullopt);
    if (selectedNotes.empty())
        return;
    // The list is ascending: what lies at or above the new range is its tail.
    const auto kept = std::lower_bound(selectedNotes.begin(), selectedNotes.end(), value);
    // Notes count from 0, so a range of 8 shows notes 0 to 7: from 1, 5, 8, 11 the tail starting
    // at 8 goes and 1, 5 stay.
    selectedNotes.erase(kept, selectedNotes.end());
    updateSelectionBox();
}

void MainWindow::handleWeightFuncChanged(const int &index)
{
    const TableHistory::Step step(*history, tr("Weight Function"));
    preservingSelection([this, index] {
        // Tested before the bounds, because the custom entry lies past the end of weightFunctions
        // and the check below would drop it. That check also catches -1, the index of a combo
        // without a current entry.
        if (ui->weightFuncCombo->itemText(index) == settings::customWeightFuncName) {
            // The current weights become the user's; the combo already shows "Arbitrary".
            const QSignalBlocker blocker(model);
            model->setWeightMode(WeightMode::Arbitrary);
            return;
        }
        if (index < 0 || std::size_t(index) >= weightFunctions.size())
            return;
        model->setWeightFunction(weightFunctions.at(std::size_t(index)).second);
    });
}

void MainWindow::handleCutoffChanged()
{
    // The dial is read when a tuning is made; moving it only must not cost the selection.
    if (const std::optional<QModelIndex> selected = firstSelectedIndex())
        postModelResetSelect(*selected, tableDelegate()->getLastSelectedIndex());
}

void MainWindow::handleClearClicked()
{
    preservingSelection([this] { clearTemperamentBox(); });
}

// Every repetition of the scale gains a note, so a note moves up by one for each insertion at or
// below it; notes is the count before the addition. With 12 notes and position 3, note 2 stays, 3
// becomes 4, 14 becomes 15, and 15, past the second insertion, becomes 17. A count of 0 or less
// returns the note unchanged and avoids dividing by zero.
int postAddNoteShift(int position, int note, const int &notes)
{
    if (note < position || notes <= 0)
        return note;
    return note + (note - position) / notes + 1;
}

// The counterpart for a removal, again with the count from before it. With 12 notes and position
// 3, note 4 becomes 3 and 16 becomes 14, since notes 3 and 15 are gone. The removed notes
// themselves are not told apart: 3 gives 2, and note 0 with position 0 gives -1, so the result has
// a meaning only for notes that remain.
int postRemoveNoteShift(int position, int note, const int &notes)
{
    if (note < position || notes <= 0)
        return note;
    return note - ((note - position) / notes + 1);
}

// Finds the range that shows about as many repetitions of the scale after its note count has
// changed. No upper limit is applied here.
int makeAdjustedRange(const int &range, const int &oldNotes, const int &newNotes)
{
    // A space without notes gives no scale to go by: one repetition of the new one.
    if (oldNotes <= 0)
        return newNotes + 1;
    if (newNotes == oldNotes)
        return range;
    // Whole repetitions plus the closing note stay whole: a range of 25 over 12 notes is two
    // repetitions and one, which becomes 27 for 13 notes and 23 for 11.
    if (range % oldNotes == 1)
        return (range / oldNotes) * newNotes + 1;
    // Any other range is scaled in proportion and rounded towards the old one. From 12 notes, a
    // range of 20 becomes 21 with 13 notes (21.67 rounded down) and 19 with 11 (18.33 rounded up).
    const float scaled = float(range) * float(newNotes) / float(oldNotes);
    return int(newNotes > oldNotes ? std::floor(scaled) : std::ceil(scaled));
}
