/*
 * Runs the command-line tuner inside the calling process, with in-memory buffers in place of its
 * two output streams.
 */
#include "support/clirun.h"

#include "cli/commandlinetuner.h"

#include <QBuffer>

namespace clirun {

CliRun runCli(const QStringList &arguments, const std::atomic_bool *interrupt, bool progressBar)
{
    QBuffer output;
    QBuffer messages;
    output.open(QIODevice::WriteOnly);
    messages.open(QIODevice::WriteOnly);
    CommandLineTuner tuner(&output, &messages);
    tuner.setInterruptFlag(interrupt);
    tuner.setProgressBarShown(progressBar);
    CliRun run;
    // The program name goes in front, as in a real command line, so callers pass only what follows
    // it.
    run.exitCode = tuner.run(QStringList{QStringLiteral("corvanth-cli")} + arguments);
    run.output = QString::fromUtf8(output.data());
    run.messages = QString::fromUtf8(messages.data());
    return run;
}

} // namespace clirun
