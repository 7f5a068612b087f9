#pragma once

#include "db/scalespaceextras.h"
#include "model/autodialrunner.h"
#include "model/keyboardmapping.h"
#include "model/tuningrequest.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <vector>

class ScaleSpace;

// The commands that tune a scale space: each takes the tune options and some of its own.
enum class TuneCommand
{
    Tune,
    Frequencies,
    Send
};

// The settings of one `corvanth-cli tune`, mirroring the window's controls. Note numbers are
// kept as the user typed them, counted from 1; they are checked against the range once the
// scale space, and so the default range, is known.
struct TuneSettings
{
    // The window's limits: the range spin box, the attenuation slider and the precision dial.
    static constexpr int minimumRange = 2;
    static constexpr int maximumRange = 1024;
    static constexpr int maximumAttenuation = 100;
    static constexpr int maximumDial = 1000;

    // A scale-space file, or the name of a library entry.
    QString source;
    // Notes of the table; none means one repetition and the next note 1, as the window shows
    // a scale space it has just loaded.
    std::optional<int> range;
    // The notes to tune; none means every note of the range.
    std::vector<int> notes;
    std::vector<int> fixed;
    // Index into the weight-function table: 0 "Uniform", 1 "Benedetti".
    int weightFunction = 0;
    int attenuation = 50;
    int dial = maximumDial / 2;
    // Which of the above the command line gave: a file's own settings count only where it
    // said nothing.
    bool fixedGiven = false;
    bool weightFunctionGiven = false;
    bool attenuationGiven = false;
    bool dialGiven = false;
    // Weights set by hand that the scale-space file keeps, side * side, row-major, and the
    // attenuation they were set under; empty for the weight function's.
    std::vector<long double> arbitraryWeights;
    int arbitraryAttenuation = 50;
    // --dial auto: the dial climbs until the tuning settles (AutoDialRunner), from --auto-from,
    // with --auto-threshold and --auto-time or else the window's stored Auto Dial settings.
    bool autoDial = false;
    AutoDialSettings autoDialSettings;
    // --memory: bytes the engine's memo may take; 0 for the window's setting or, without one,
    // the machine's default.
    std::size_t memoryBytes = 0;
    // Where to write a Scala scale instead of printing; empty to print.
    QString sclPath;
    // --errors: the summary and the worst intervals after the tuning.
    bool showErrors = false;
    // --format: the tuning as the output box shows it, or the whole result as one JSON document;
    // for frequencies, a text table or JSON.
    enum class Format
    {
        Text,
        Json
    };
    Format format = Format::Text;

    // The keyboard of the synthesizer outputs. Its period position is found from periodNote,
    // the --period note as typed (counted from 1), once the tuned notes are known.
    KeyboardMapping keyboard;
    std::optional<int> periodNote;
    // Files for synthesizers to write instead of printing; empty for none.
    QString kbmPath;
    QString tunPath;
    QString syxPath;
    // send: the MIDI output port, and single-note changes rather than a bulk dump.
    QString port;
    bool realtime = false;

    bool writesFiles() const;

    // Takes what the scale-space file keeps besides its sizes where the command line said
    // nothing: its weight function or hand-set weights, attenuation, dial and fixed notes
    // (those below `range` only, as the window keeps them).
    void takeFileExtras(const ScaleSpaceExtras &extras, int range);
    // "Arbitrary" for hand-set weights, else the weight function's name.
    QString weightFunctionName() const;

    // The range the tuning uses for a scale space of the given number of notes.
    int rangeFor(int scaleSpaceNotes) const;
    // Empty when the notes fit the range; otherwise what is wrong, naming the option.
    QString checkNotes(int range) const;
    // The engine's input, built as the window builds it from its table: the same settings
    // give the same request, bit for bit. The notes must have passed checkNotes.
    TuningRequest makeRequest(ScaleSpace &scaleSpace, int range) const;
    // The keyboard for a tuning of the given notes (from 0, as the request holds them): the
    // --period note becomes its position among them. Empty when it is one, else the error.
    QString keyboardFor(const std::vector<int> &tunedNotes, KeyboardMapping &mapping) const;
};

// The reading of a tune command line (without the command itself): the settings, or what is
// wrong with the line, or a request for help.
struct TuneSettingsReading
{
    TuneSettings settings;
    QString error;
    bool helpRequested = false;
};

// arguments[0] is taken as the program name, as QCommandLineParser wants it. The reference
// frequency, unless given, is the stored reference pitch.
TuneSettingsReading readTuneSettings(const QStringList &arguments,
                                     TuneCommand command = TuneCommand::Tune);

// A list of notes counted from 1: numbers and ascending runs separated by commas or spaces,
// "1,3,5-8". Sorted, duplicates dropped; nothing when the text is not such a list.
std::optional<std::vector<int>> readNoteList(const QString &text);
