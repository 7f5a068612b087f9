#pragma once

#include "window/keyboardsettingsdialog.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

class FrequencyTable;
class MidiSender;
class QAction;
class QActionGroup;
class QMainWindow;
class QMenu;

// The synthesizer outputs of the window's finished tuning: the keyboard mapping, AnaMark and
// MIDI dump exports, the keyboard settings, and the MIDI Output menu that retunes a
// synthesizer on a port. Failures go to the window's status bar in one line.
class SynthOutput : public QObject
{
    Q_OBJECT

public:
    explicit SynthOutput(QMainWindow *window);
    ~SynthOutput() override;

    // The entries of the output box's context menu, beside "Export as Scala scale...".
    void addTo(QMenu *menu) const;
    // The file exports and the keyboard settings, in the order the menus show them.
    QList<QAction *> exportActions() const;
    QAction *keyboardSettingsEntry() const { return keyboardSettingsAction; }
    QMenu *midiMenu() const { return midiOutputMenu; }

    // The tuning shown in the output box, or none (empty ratios). finished says that it has
    // just been made, which sends it when "Send automatically" is on.
    void setTuning(const std::vector<long double> &ratios, const std::vector<int> &notes,
                   const QString &scaleSpaceName, bool finished);

    const KeyboardSettings &keyboardSettings() const { return settings; }

private:
    enum class FileKind
    {
        KeyboardMapping,
        ScalaAndMapping,
        Anamark,
        MidiDump
    };

    QAction *makeAction(const char *text, const char *objectName);
    void initialiseMidiMenu();
    void exportFile(FileKind kind);
    bool exportScalaAndMapping(const QString &sclPath, const FrequencyTable &table);
    void editKeyboardSettings();
    // The table of the shown tuning with the settings; nothing, said in the status bar, when
    // there is none.
    std::optional<FrequencyTable> makeTable();
    QString dumpName() const;
    void refreshPorts();
    void showPorts(const QStringList &names, const QString &error);
    void sendNow();
    void reportSent(const QString &portName, const QString &error);
    void updateActions();
    void showStatus(const QString &message, int timeoutMs = 0);

    QMainWindow *window;
    KeyboardSettings settings;
    std::vector<long double> tuning;
    std::vector<int> tunedNotes;
    QString tunedName;

    QAction *exportKeyboardMappingAction;
    QAction *exportScalaAndMappingAction;
    QAction *exportAnamarkAction;
    QAction *exportMidiDumpAction;
    QAction *keyboardSettingsAction;

    MidiSender *sender;
    QMenu *midiOutputMenu;
    QActionGroup *portGroup;
    QAction *portsEnd;
    QAction *bulkDumpAction;
    QAction *realtimeAction;
    QAction *sendAutomaticallyAction;
    QAction *sendNowAction;
    QString chosenPort;
};
