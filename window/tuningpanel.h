#pragma once

#include "model/tuninganalysis.h"
#include "model/tuningrecord.h"
#include "table/tablesnapshot.h"

#include <QDockWidget>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QPalette>
#include <QPointer>

#include <memory>
#include <optional>

class AnalysisTableView;
class ErrorMapView;
class IntervalAnalysisModel;
class NoteAnalysisModel;
class PitchLineView;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLayout;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class ScaleSpace;
class ScaleSpaceDelegate;
class ScaleSpaceModel;
class TuningPlayer;

// The "Tuning" dock: the last finished tuning made readable. Its notes and intervals, the
// summary of its errors, the settings and time that made it, a pitch line and an error map.
// Once the table no longer matches what the tuning was made from, the panel and the window's
// output box say so, the table's error shading and tooltip lines go, and exporting the tuning
// asks first. The analysis runs on a pool thread; nothing here runs while a tuning does.
class TuningPanel : public QDockWidget
{
    Q_OBJECT

public:
    // None of these is owned; the window keeps them alive as long as the panel.
    TuningPanel(const ScaleSpace *scaleSpace, const ScaleSpaceModel *model, QTableView *table,
                ScaleSpaceDelegate *delegate, QPlainTextEdit *outputBox, QWidget *parent);
    ~TuningPanel() override;

    // The window's three moments: a tuning starts (the record holds its request and
    // controls; the panel adds the table's state), it finishes, or the output box is emptied
    // (Cancel, Clear).
    void tuningStarted(TuningRecord record);
    void tuningFinished(const std::vector<long double> &tuning);
    void outputCleared();
    // The running tuning is an automatic dial's: what it tried, and the dial it chose, which
    // the tuning then names. Before tuningFinished.
    void autoDialFinished(const AutoDialOutcome &outcome, const AutoDialSettings &settings);
    // How far the running tuning has got by work done, with the seconds still to go (negative
    // while unknown); 1000 per mille hides the bar.
    void showWorkProgress(int perMille, double secondsLeft);

    // Whether the table has changed since the shown tuning was made.
    bool isOutOfDate() const { return outOfDate; }
    // True to go on exporting the output box's tuning: at once when it is current, after the
    // user agreed when it is out of date.
    bool confirmExport(QWidget *dialogParent);
    // The tooltip's lines for table cell (row, column) while a current tuning is shown:
    // "\nTuned (d): 1.49830707687668\nError (c): -1.955"; empty otherwise.
    QString tooltipLines(int row, int column) const;

    // Hosts another view of the tuning as a page of its own, after the panel's four; the
    // panel takes ownership.
    void addPage(QWidget *page, const QString &title);

    // The player the note rows play through, and whose reference pitch the Hz column and the
    // panel's pitch box show; not owned. Until there is one, nothing plays.
    void setPlayer(TuningPlayer *player);
    // Plays the selected note rows: one note, or a chord of several.
    void playSelectedNotes();

    std::shared_ptr<const TuningAnalysis> shownAnalysis() const { return analysis; }
    const std::optional<TuningRecord> &shownRecord() const { return shown; }
    bool isAnalysing() const { return analysisWatcher.isRunning(); }

signals:
    // A new analysis is on screen.
    void analysisShown();
    void outOfDateChanged(bool outOfDate);

private:
    QWidget *makeNotesPage();
    QLayout *makePlayRow();
    void updatePlayControls();
    void showReferencePitch(double hz);
    QWidget *makeIntervalsPage();
    QWidget *makeErrorMapPage();
    void analyse();
    void showAnalysis(std::shared_ptr<const TuningAnalysis> analysis);
    void checkTable();
    void updateOutOfDateLook();
    void updateTableShading();
    void selectTableCell(int row, int column);
    void showMessage(const QString &text);

    const ScaleSpace *scaleSpace;
    const ScaleSpaceModel *model;
    QTableView *table;
    ScaleSpaceDelegate *delegate;
    QPlainTextEdit *outputBox;
    QPalette outputPalette;

    QLabel *settingsLabel;
    QLabel *dialStepLabel;
    class QProgressBar *workBar;
    QLabel *workLabel;
    QLabel *outOfDateLabel;
    QLabel *summaryLabel;
    NoteAnalysisModel *noteModel;
    IntervalAnalysisModel *intervalModel;
    AnalysisTableView *noteView = nullptr;
    AnalysisTableView *intervalView = nullptr;
    PitchLineView *pitchLine;
    ErrorMapView *errorMap;
    QDoubleSpinBox *toleranceBox = nullptr;
    QComboBox *thresholdBox = nullptr;
    QCheckBox *shadeBox = nullptr;
    QTabWidget *tabs;
    QDoubleSpinBox *referenceBox = nullptr;
    QPushButton *playButton = nullptr;
    QPushButton *playScaleButton = nullptr;
    QPointer<TuningPlayer> player;

    // The running tuning, and the one on show with what it was made from.
    std::optional<TuningRecord> pending;
    TableSnapshot pendingSnapshot;
    // The lowest tuned note's ratio from note 1.
    double shownLowestRatio = 1;
    QElapsedTimer pendingClock;
    std::optional<TuningRecord> shown;
    TableSnapshot shownSnapshot;
    std::shared_ptr<const TuningAnalysis> analysis;
    QFutureWatcher<std::shared_ptr<const TuningAnalysis>> analysisWatcher;
    // Counts analyses started, so that a late one never replaces a newer one.
    int generation = 0;
    bool outOfDate = false;
    bool outputShowsTuning = false;
};
