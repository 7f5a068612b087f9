#pragma once

#include "cli/commandlinetuner.h"

// The command-line tuner with sound: `play` tunes a scale space and plays it through the
// system's sound output. corvanth-cli runs corvanth-play, which is this, for `play`, so that the
// tuner itself links no Qt Gui, which Qt's sound brings along.
class CommandLinePlayer : public CommandLineTuner
{
public:
    using CommandLineTuner::CommandLineTuner;

protected:
    int runPlay(const QStringList &arguments) override;
};
