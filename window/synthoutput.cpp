/*
 * Carries the current tuning to synthesizers in two ways: as exported files and as MIDI messages
 * to a chosen port. setTuning keeps the ratios, notes and name, and updateActions enables what
 * they allow. Exporting and sending both start with makeTable, which lays the tuning over a
 * keyboard by the current settings. Listing ports and sending are left to the sender, whose
 * signals lead back to showPorts and reportSent. The port is remembered by name, so the choice
 * outlives the menu entries, which are rebuilt whenever the menu opens.
 */
#include "window/synthoutput.h"

#include "midi/midisender.h"
#include "model/frequencytable.h"
#include "model/midituning.h"
#include "model/referencepitch.h"
#include "model/scalascale.h"
#include "model/tuningfiles.h"
#include "model/tuningrequest.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QStatusBar>

SynthOutput::SynthOutput(QMainWindow *mainWindow)
    : QObject(mainWindow), window(mainWindow), sender(new MidiSender(this))
{
    settings.mapping.referenceHz = referencePitch::load();
    exportKeyboardMappingAction =
        makeAction("Export keyboard mapping (.kbm)...", "exportKeyboardMapping");
    exportScalaAndMappingAction =
        makeAction("Export Scala scale and mapping...", "exportScalaAndMapping");
    exportAnamarkAction = makeAction("Export AnaMark tuning (.tun)...", "exportAnamarkTuning");
    exportMidiDumpAction = makeAction("Export MIDI tuning dump (.syx)...", "exportMidiDump");
    connect(exportKeyboardMappingAction, &QAction::triggered, this,
            [this] { exportFile(FileKind::KeyboardMapping); });
    connect(exportScalaAndMappingAction, &QAction::triggered, this,
            [this] { exportFile(FileKind::ScalaAndMapping); });
    connect(exportAnamarkAction, &QAction::triggered, this,
            [this] { exportFile(FileKind::Anamark); });
    connect(exportMidiDumpAction, &QAction::triggered, this,
            [this] { exportFile(FileKind::MidiDump); });
    keyboardSettingsAction = makeAction("Keyboard settings...", "keyboardSettings");
    // makeAction returns a disabled action. The settings can be edited without a tuning, so this
    // one is enabled for good; updateActions leaves it alone.
    keyboardSettingsAction->setEnabled(true);
    connect(keyboardSettingsAction, &QAction::triggered, this, &SynthOutput::editKeyboardSettings);
    initialiseMidiMenu();
    // Must come after initialiseMidiMenu, which creates the send action that updateActions
    // touches.
    updateActions();
}

// The sender stops between two messages and is waited for before the window goes.
SynthOutput::~SynthOutput() = default;

QAction *SynthOutput::makeAction(const char *text, const char *objectName)
{
    auto *action = new QAction(QString::fromLatin1(text), this);
    action->setObjectName(QLatin1String(objectName));
    action->setEnabled(false);
    return action;
}

QList<QAction *> SynthOutput::exportActions() const
{
    return {exportKeyboardMappingAction, exportScalaAndMappingAction, exportAnamarkAction,
            exportMidiDumpAction};
}

void SynthOutput::addTo(QMenu *menu) const
{
    menu->addAction(exportKeyboardMappingAction);
    menu->addAction(exportScalaAndMappingAction);
    menu->addAction(exportAnamarkAction);
    menu->addAction(exportMidiDumpAction);
    menu->addAction(keyboardSettingsAction);
    menu->addSeparator();
    menu->addMenu(midiOutputMenu);
}

void SynthOutput::initialiseMidiMenu()
{
    // A menu needs a widget as parent and this object is none, so the window owns it.
    midiOutputMenu = new QMenu(QStringLiteral("MIDI Output"), window);
    midiOutputMenu->setObjectName(QStringLiteral("midiOutputMenu"));
    portGroup = new QActionGroup(this);
    portGroup->setExclusive(true);
    // A fixed mark: port entries are inserted before this separator, which keeps them at the top
    // of the menu however often they are replaced.
    portsEnd = midiOutputMenu->addSeparator();

    // An action group is exclusive by default, so checking one kind of message unchecks the other.
    auto *kindGroup = new QActionGroup(this);
    bulkDumpAction = midiOutputMenu->addAction(QStringLiteral("Bulk tuning dump"));
    bulkDumpAction->setObjectName(QStringLiteral("midiBulkDump"));
    realtimeAction = midiOutputMenu->addAction(QStringLiteral("Real-time single-note changes"));
    realtimeAction->setObjectName(QStringLiteral("midiRealtime"));
    for (QAction *action : {bulkDumpAction, realtimeAction}) {
        action->setCheckable(true);
        kindGroup->addAction(action);
    }
    bulkDumpAction->setChecked(true);
    midiOutputMenu->addSeparator();
    sendAutomaticallyAction = midiOutputMenu->addAction(QStringLiteral("Send automatically"));
    sendAutomaticallyAction->setObjectName(QStringLiteral("midiSendAutomatically"));
    sendAutomaticallyAction->setCheckable(true);
    sendNowAction = midiOutputMenu->addAction(QStringLiteral("Send now"));
    sendNowAction->setObjectName(QStringLiteral("midiSendNow"));

    connect(midiOutputMenu, &QMenu::aboutToShow, this, &SynthOutput::refreshPorts);
    connect(sender, &MidiSender::portsListed, this, &SynthOutput::showPorts);
    connect(sender, &MidiSender::sent, this, &SynthOutput::reportSent);
    connect(sendNowAction, &QAction::triggered, this, &SynthOutput::sendNow);
    // The group's triggered signal comes from the user's choice, not from setChecked, so
    // rebuilding the entries does not change chosenPort.
    connect(portGroup, &QActionGroup::triggered, this, [this](QAction *port) {
        chosenPort = port->data().toString();
        updateActions();
    });
}

void SynthOutput::setTuning(const std::vector<long double> &ratios, const std::vector<int> &notes,
                            const QString &scaleSpaceName, bool finished)
{
    // A picked period belongs to the notes it was picked from.
    if (notes != tunedNotes && !ratios.empty())
        settings.mapping.periodPosition = 0;
    tuning = ratios;
    // An empty tuning clears the ratios but keeps the notes and name. When the same notes come
    // back after a recalculation they still compare equal above, and the picked period position
    // survives.
    if (!ratios.empty()) {
        tunedNotes = notes;
        tunedName = scaleSpaceName;
    }
    updateActions();
    // Unfinished tunings only update the actions. The port is tested here because sendNow would
    // otherwise ask for one on every finished tuning.
    if (finished && !tuning.empty() && sendAutomaticallyAction->isChecked() &&
        !chosenPort.isEmpty())
        sendNow();
}

void SynthOutput::updateActions()
{
    // The same limit of two ratios is tested again in exportFile, sendNow and
    // editKeyboardSettings; change them together.
    const bool available = tuning.size() >= 2;
    for (QAction *action : {exportKeyboardMappingAction, exportScalaAndMappingAction,
                            exportAnamarkAction, exportMidiDumpAction})
        action->setEnabled(available);
    sendNowAction->setEnabled(available && !chosenPort.isEmpty());
}

void SynthOutput::showStatus(const QString &message, int timeoutMs)
{
    window->statusBar()->showMessage(message, timeoutMs);
}

std::optional<FrequencyTable> SynthOutput::makeTable()
{
    // Works on a copy, so the stored settings stay as they were. The reference pitch is loaded
    // afresh since it can be stored from elsewhere in the window after these settings were made.
    KeyboardMapping mapping = settings.mapping;
    // One reference frequency for everything that sounds the tuning.
    mapping.referenceHz = referencePitch::load();
    const FrequencyTableMaking making = FrequencyTable::make(tuning, mapping);
    if (!making.ok()) {
        // The reason is shown here, so callers that get nothing just return.
        showStatus(QStringLiteral("This tuning can not be put on a keyboard: ") + making.error);
        return std::nullopt;
    }
    return making.table;
}

QString SynthOutput::dumpName() const
{
    return settings.dumpName.isEmpty() ? tunedName : settings.dumpName;
}

void SynthOutput::exportFile(FileKind kind)
{
    if (tuning.size() < 2)
        return;
    // Made before the dialog opens, so a tuning that fits no keyboard is reported before the user
    // picks a file name.
    const std::optional<FrequencyTable> table = makeTable();
    if (!table)
        return;

    struct Kind
    {
        const char *title;
        const char *filter;
        const char *suffix;
    };
    const Kind kinds[] = {
        {"Export Keyboard Mapping", "Scala keyboard mappings (*.kbm)", "kbm"},
        {"Export Scala Scale and Mapping", "Scala scales (*.scl)", "scl"},
        {"Export AnaMark Tuning", "AnaMark tunings (*.tun)", "tun"},
        {"Export MIDI Tuning Dump", "MIDI system exclusive files (*.syx)", "syx"}};
    // The enum value is the index, so the rows above must stand in the order of FileKind, and a
    // new kind needs its row at the matching place.
    const Kind &chosen = kinds[int(kind)];
    const QString suffix = QLatin1String(chosen.suffix);
    QFileDialog dialog(window, QLatin1String(chosen.title), QDir::currentPath(),
                       QLatin1String(chosen.filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Completes a name typed without an ending: for an AnaMark export, "mean" becomes "mean.tun".
    dialog.setDefaultSuffix(suffix);
    dialog.selectFile(tunedName + u'.' + suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    const QString fileName = QFileInfo(path).fileName();

    QString error;
    switch (kind) {
    case FileKind::KeyboardMapping:
        error = tuningFiles::write(path, tuningFiles::keyboardMappingText(*table, fileName));
        break;
    case FileKind::ScalaAndMapping:
        // This export shows its own messages for failures, so returning at once keeps them from
        // being cleared below.
        if (!exportScalaAndMapping(path, *table))
            return;
        break;
    case FileKind::Anamark:
        error =
            tuningFiles::write(path, tuningFiles::anamarkTuningText(
                                         *table, describeTuning(tunedName, tunedNotes), fileName));
        break;
    case FileKind::MidiDump:
        error =
            tuningFiles::write(path, midiTuning::bulkDump(*table, settings.program, dumpName()));
        break;
    }
    if (!error.isEmpty()) {
        showStatus(QStringLiteral("Could not export %1: %2").arg(fileName, error));
        return;
    }
    const bool clamps = kind == FileKind::Anamark || kind == FileKind::MidiDump;
    // Only the two formats bound to MIDI tuning's range report clamped keys. Any other success
    // clears the status bar, so an earlier failure does not stay on show.
    if (clamps && table->clampedKeys() > 0)
        showStatus(QStringLiteral("%1 of the 128 keys lie beyond MIDI tuning's range and were "
                                  "clamped in %2")
                       .arg(table->clampedKeys())
                       .arg(fileName));
    else
        window->statusBar()->clearMessage();
}

// The .scl as the file dialog named it, and a .kbm of the same name beside it.
bool SynthOutput::exportScalaAndMapping(const QString &sclPath, const FrequencyTable &table)
{
    const QFileInfo scl(sclPath);
    // completeBaseName cuts only the last ending: "mean.tone.scl" leads to "mean.tone.kbm", where
    // baseName would give "mean.kbm".
    const QString kbmPath = scl.dir().filePath(scl.completeBaseName() + QStringLiteral(".kbm"));
    const QString kbmName = QFileInfo(kbmPath).fileName();
    // The dialog asked about the .scl only.
    if (QFileInfo::exists(kbmPath) &&
        QMessageBox::question(
            window, QStringLiteral("Export Scala Scale and Mapping"),
            QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(kbmName)) !=
            QMessageBox::Yes)
        return false;
    // The question and this conversion both come before the first write, so answering No or
    // failing here leaves the files on disk untouched.
    const std::optional<ScalaScale> scale =
        ScalaScale::fromTuning(tuning, describeTuning(tunedName, tunedNotes));
    if (!scale) {
        showStatus(QStringLiteral("This tuning can not be written as a Scala scale"));
        return false;
    }
    if (const ScalaError error = scale->toFile(sclPath); error.isError()) {
        showStatus(QStringLiteral("Could not export %1: %2").arg(scl.fileName(), error.message()));
        return false;
    }
    const QString error =
        tuningFiles::write(kbmPath, tuningFiles::keyboardMappingText(table, kbmName));
    if (!error.isEmpty()) {
        showStatus(QStringLiteral("Could not export %1: %2").arg(kbmName, error));
        return false;
    }
    return true;
}

void SynthOutput::editKeyboardSettings()
{
    // The dialog edits a copy that shows the current reference pitch; cancelling leaves the
    // settings unchanged.
    KeyboardSettings shown = settings;
    shown.mapping.referenceHz = referencePitch::load();
    // A tuning too short to use is passed as an empty one.
    KeyboardSettingsDialog dialog(shown, tuning.size() >= 2 ? tuning : std::vector<long double>(),
                                  tunedNotes, window);
    if (dialog.exec() != QDialog::Accepted)
        return;
    settings = dialog.settings();
    // The pitch is shared with the rest of the program, so it is stored, and the value store
    // returns is kept. Nothing is sent here: new settings count from the next export or send.
    settings.mapping.referenceHz = referencePitch::store(settings.mapping.referenceHz);
}

void SynthOutput::refreshPorts()
{
    // actions() returns a list of its own, so entries can leave the group during the loop. Their
    // deletion waits for the event loop, in case an entry is still in use.
    for (QAction *port : portGroup->actions()) {
        portGroup->removeAction(port);
        midiOutputMenu->removeAction(port);
        port->deleteLater();
    }
    // An action whose parent is a group joins that group. This placeholder is therefore removed by
    // the same loop in showPorts once the answer arrives.
    auto *looking = new QAction(QStringLiteral("Looking for ports..."), portGroup);
    looking->setEnabled(false);
    midiOutputMenu->insertAction(portsEnd, looking);
    sender->listPorts();
}

void SynthOutput::showPorts(const QStringList &names, const QString &error)
{
    for (QAction *port : portGroup->actions()) {
        portGroup->removeAction(port);
        midiOutputMenu->removeAction(port);
        port->deleteLater();
    }
    // An empty port marks an entry that only informs, such as an error or an empty list; it is
    // disabled and so can not become chosenPort.
    const auto addEntry = [this](const QString &text, const QString &port) {
        auto *entry = new QAction(text, portGroup);
        entry->setData(port);
        if (port.isEmpty()) {
            entry->setEnabled(false);
        } else {
            entry->setCheckable(true);
            entry->setChecked(port == chosenPort);
        }
        midiOutputMenu->insertAction(portsEnd, entry);
    };
    if (!error.isEmpty()) {
        addEntry(error, {});
        showStatus(error);
    } else if (names.isEmpty()) {
        addEntry(QStringLiteral("No MIDI output ports"), {});
    }
    for (const QString &name : names)
        addEntry(name, name);
    // A chosen port that has gone is shown but stays chosen, so its entry is checked again when a
    // later listing contains it.
    if (!chosenPort.isEmpty() && !names.contains(chosenPort))
        addEntry(QStringLiteral("%1 (not there)").arg(chosenPort), {});
}

void SynthOutput::sendNow()
{
    if (tuning.size() < 2)
        return;
    if (chosenPort.isEmpty()) {
        showStatus(QStringLiteral("Choose a MIDI output port first"));
        return;
    }
    const std::optional<FrequencyTable> table = makeTable();
    if (!table)
        return;
    std::vector<QByteArray> messages;
    // Real-time changes may take several messages, while a bulk dump is a single one and also
    // carries a name. Both use the program number from the settings.
    if (realtimeAction->isChecked())
        messages = midiTuning::singleNoteChanges(*table, settings.program);
    else
        messages.push_back(midiTuning::bulkDump(*table, settings.program, dumpName()));
    // Shown before the sender is called, so this text can not overwrite the result that reportSent
    // shows.
    showStatus(QStringLiteral("Sending the tuning to %1...").arg(chosenPort));
    sender->send(chosenPort, std::move(messages));
}

void SynthOutput::reportSent(const QString &portName, const QString &error)
{
    if (!error.isEmpty()) {
        showStatus(error);
        return;
    }
    showStatus(QStringLiteral("Sent the tuning to %1").arg(portName), 5000);
}
