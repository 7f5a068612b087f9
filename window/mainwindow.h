#pragma once

#include "model/scalespace.h"
#include "model/tuningrunner.h"
#include "model/weights.h"
#include "table/scalespacemodel.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QMainWindow>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QTimer;
class QHelpEvent;
class QKeyEvent;
class QUndoStack;
class TableHistory;
struct TablePlace;
class ScaleSpaceDelegate;
class DialEstimator;
struct TuningEstimate;
class TuningPanel;
struct TuningRecord;
struct TuningRequest;
class SynthOutput;
class SoundControls;
class Ui_MainWindow;
class MainWindowActions;
class dbCurrnet;
struct ScaleSpaceExtras;
struct ScaleSpaceFileLoad;
struct ScaleSpaceDocument;
class UnsavedChanges;

// Corvanth's only window: the interval table of one scale space with its controls, the tuning
// maker and the file controls. It owns the scale space, the note selection, the weight-function
// table and the state of the running tuning; the model, the delegate and the headers are Qt
// children.
class MainWindow : public QMainWindow
{
    Q_OBJECT
    // The menus, dropped files and the form's tooltips drive the window's own slots and buttons.
    friend class MainWindowActions;

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Opens a scale-space file by path, as given on the command line. False when the file
    // holds no scale space to show; true also when the user chose to keep unsaved changes.
    bool changeScaleSpace(const QString &path);

    ScaleSpaceDelegate *tableDelegate() const;
    // Gives the table back its selected cell after a model reset, or forgets a cell that no
    // longer exists.
    void postModelResetSelect(const QModelIndex &index,
                              const std::optional<QModelIndex> &lastSelected);

    void resetSelection();
    void updateSelectionBox();
    void selectNotes(const std::vector<int> &notes, const bool &select);
    void fixNotes(const std::vector<int> &notes, const bool &fix);
    // The selected notes, or every note of the range when none is selected.
    std::vector<int> notesToSave() const;

    // Four lines: the two notes counted from 1, the size as a ratio and in cents, the weight.
    QString makeTooltipText(const QModelIndex &index);

    bool eventFilter(QObject *watched, QEvent *event) override;

    // Whether the shown scale space differs from what its file holds.
    bool hasUnsavedChanges() const;

    // Read-only views for tests.
    const ScaleSpace &shownScaleSpace() const { return scaleSpace; }
    const std::vector<int> &getSelectedNotes() const { return selectedNotes; }
    // The running tuning, and the last finished one as a value (request, ratios, settings).
    const TuningRunner &runner() const { return tuningRunner; }
    TuningPanel *panel() const;
    // Every change to the table's data, as undo steps; cleared and clean after each load.
    QUndoStack *undoStack() const { return undo; }
    TableHistory *tableHistory() const { return history; }

signals:
    void currentUrlChanged(QUrl newUrl);

protected:
    // Asks what becomes of unsaved changes first; Cancel keeps the window open.
    void closeEvent(QCloseEvent *event) override;

protected slots:
    void handleAddNote(int noteToAdd, bool cameFromAddBefore);
    void handleDeleteNote(int noteToDelete);
    void handleFillSelection();
    void handleClearSelection();
    void handleFixAll();
    void handleUnfixAll();

private slots:
    void handleScaleSpaceActivated(QString itemName);
    void handleHeaderLeftClicked(const int &clickedNote);
    void handleSaveSubScaleSpace();
    void handleSaveSubScaleSpaceAs();
    void handleMakeClicked();
    void handleCancelClicked();
    void handleClearClicked();
    void handlePrecisionChanged(const int &range);
    void handleRangeChanged(const int &range);
    void handleAttenuationChanged(int attenuation);
    void handleCutoffChanged();
    void handleWeightFuncChanged(const int &index);
    void handleChangeDisplay(const DisplayMode &mode);
    void handleChangeSizeWeight(const IntervalMode &mode);
    void handleCurrentUrlChanged(QUrl newUrl);
    void startMaking();
    void cancelMaking();
    void makingTuningFinished();
    void clearTemperamentBox();

private:
    void initialiseWindow();
    void initialiseDisplaySettings();
    void initialiseMakeCancelButtons();
    void initialiseSizeWeightRatioGroup();
    void initialisePrecisionSpinBox();
    void initialiseScaleSpacesCombo();
    void initialiseRangeSpinBox();
    void initialiseWeightFunctionsCombo();
    void initialiseCutoffDial();
    // The Auto box and the estimate beside the dial, and the dial's tooltip.
    void initialiseAutoDial();
    // Updates the tooltips at once and has the estimate sampled off the GUI thread.
    void updateDialEstimate();
    void showDialEstimate(const TuningEstimate &estimate);
    // The dial's tooltip with the line about the time, and the text beside the dial (none
    // hides it).
    void showDialEstimateLine(const QString &line, const QString &besideDial);
    void editAutoDialSettings();
    void initialiseAttenuationSlider();
    void initialiseSaveSubScaleButtons();
    void initialiseSelectionBox();
    void initialiseTable();
    void initialiseTemperamentMenu();
    void initialiseTuningPanel();
    // The undo history: where a step puts the user back, and the editors' commits as steps.
    void initialiseUndo();
    void showUndonePlace(const TablePlace &place);
    TablePlace currentPlace() const;
    // The docks, the synthesizer outputs and playing in the menu bar.
    void initialiseDockMenuEntries();
    // What the panel needs of the window's controls besides the request.
    TuningRecord startedTuningRecord(const TuningRequest &request) const;

    // Runs a change that resets the model, and gives the table its selected cell back.
    void preservingSelection(const std::function<void()> &change);
    std::optional<QModelIndex> firstSelectedIndex() const;

    void swapDisplayMode();
    void swapIntervalMode();

    long double makeCutoffValue() const;
    // The controls a tuning started now is made under.
    TuningSettings currentTuningSettings() const;
    IntervalsPattern makeSubIntervalsPattern(std::vector<int> notes) const;
    void displayTuning();
    void exportTuningAsScalaScale();
    QString tuningDescription() const;
    // Enabled while a finished tuning is shown.
    void updateExportAction();

    bool changeDatabase(const QString &name, const std::unique_ptr<dbCurrnet> &db,
                        const bool &rescaleRange);
    // Shows a loaded scale space, or says in the status bar why there is none to show.
    bool showLoadedScaleSpace(const QString &name, const ScaleSpaceFileLoad &file,
                              bool rescaleRange);
    // Saves the notes to save; a failure is told in the status bar.
    // Shows a scale space that comes from a file or an import; false, changing nothing, for a
    // pattern with no usable scale space.
    bool showScaleSpace(const QString &name, const SizePattern &pattern, const bool &rescaleRange);
    bool saveSubScaleSpace(const QUrl &url);
    // What a file keeps besides the sizes of the given notes, as the window shows them.
    ScaleSpaceExtras extrasToSave(std::vector<int> notes) const;
    // Restores what a file kept besides its sizes, onto the scale space just shown.
    void applyExtras(const ScaleSpaceExtras &extras);
    void initialiseUnsavedChanges();
    ScaleSpaceDocument currentDocument() const;
    // The scale-space name, a "*" after it while there are unsaved changes, " - " and the
    // program's name.
    void updateTitle();
    // Before the shown scale space is replaced or closed: true to go on, once unsaved changes
    // are saved or the user let them go; false, changing nothing, when the user cancelled or
    // the save did not happen.
    bool maybeSaveChanges();
    void updateDeleteEntries();
    void showLoadedScaleSpaceInCombo();

    bool handleGeneralKey(QKeyEvent *event);
    bool handleTableKey(QKeyEvent *event);
    void copyCurrentValue();
    void pasteAtCurrentCell();
    void showCellTooltip(QHelpEvent *event);

    Ui_MainWindow *ui;
    // Runs the tuning; the window keeps its state under the names it has always had.
    TuningRunner tuningRunner;
    std::atomic_bool &cancelRequest = tuningRunner.cancelFlag();
    QFuture<std::vector<long double>> &tuningFuture = tuningRunner.future();
    QFutureWatcher<std::vector<long double>> &tuningWatcher = tuningRunner.watcher();
    QUrl currentUrl;
    std::vector<long double> tuning;
    ScaleSpace scaleSpace;
    ScaleSpaceModel *model;
    std::vector<int> selectedNotes;
    QButtonGroup *displayModeGroup;
    QButtonGroup *intervalModeGroup;
    WeightFunctionTable weightFunctions;
    QAction *exportScalaAction = nullptr;
    // The keyboard mapping, AnaMark and MIDI outputs of the shown tuning.
    SynthOutput *synthOutput = nullptr;
    // What the tuning shown in the output box was made of, for its Scala description.
    std::vector<int> tunedNotes;
    QString tunedScaleSpaceName;
    TuningPanel *tuningPanel = nullptr;
    MainWindowActions *windowActions = nullptr;
    // The player, the play keyboard and the reference pitch.
    SoundControls *sound = nullptr;
    UnsavedChanges *unsaved = nullptr;
    QUndoStack *undo = nullptr;
    TableHistory *history = nullptr;
    // Beside the dial: tune at rising dials until the tuning settles, and how long a Make
    // will take when that is more than a few seconds.
    QCheckBox *autoDialBox = nullptr;
    QLabel *makeEstimateLabel = nullptr;
    AutoDialSettings autoDialSettings;
    // Those the running or last automatic dial was started with.
    AutoDialSettings startedAutoDial;
    // The dial's own tooltip, before the cutoff and estimate lines.
    QString dialToolTip;
    QString dialCutoffLine;
    QTimer *dialEstimateTimer = nullptr;
    DialEstimator *estimator = nullptr;

public:
    // For tests: the Auto box and the estimate label.
    QCheckBox *autoDialCheckBox() const { return autoDialBox; }
    QLabel *makeEstimate() const { return makeEstimateLabel; }
    AutoDialSettings &autoDial() { return autoDialSettings; }
    DialEstimator *dialEstimator() const { return estimator; }
};

// Two thirds of the screen's available area: 1920 x 1040 gives 1280 x 693.
QSize windowSizeForScreen(const QSize &availableSize);

// The number a note gets after a note was inserted at pattern position `position` of a
// pattern of `notes` notes: every position, position + notes, ... up to `note` adds one.
// postAddNoteShift(5, 7, 12) == 8, postAddNoteShift(0, 12, 12) == 14.
int postAddNoteShift(int position, int note, const int &notes);
// The number a surviving note gets after pattern note `position` was deleted:
// postRemoveNoteShift(5, 9, 12) == 8.
int postRemoveNoteShift(int position, int note, const int &notes);
// The range shown after a scale space of oldNotes notes was replaced by one of newNotes:
// k whole repetitions plus one note stay so; otherwise the range scales with the note count.
// makeAdjustedRange(13, 12, 7) == 8, makeAdjustedRange(25, 12, 19) == 39.
int makeAdjustedRange(const int &range, const int &oldNotes, const int &newNotes);
