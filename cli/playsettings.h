#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// What `corvanth-cli play` adds to the settings of `tune`: the reference pitch and what to
// play. Read off the command line before the tune settings, which get the rest.
struct PlaySettings
{
    // The frequency of note 1 in Hz; none means the one the window remembers.
    std::optional<double> referenceHz;
    // Notes counted from 1 to play as one chord; empty for the scale.
    std::vector<int> chord;
    bool scale = false;
};

struct PlaySettingsReading
{
    PlaySettings settings;
    // The arguments that are not play options, in their order, for readTuneSettings.
    QStringList tuneArguments;
    QString error;
};

// arguments[0] is the program name; "--reference HZ", "--reference=HZ", "--chord LIST",
// "--chord=LIST" and "--scale" are taken out, and --chord and --scale rule each other out.
PlaySettingsReading readPlaySettings(const QStringList &arguments);
