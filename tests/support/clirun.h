#pragma once

#include <QString>
#include <QStringList>

#include <atomic>

// corvanth-cli run in this process, its two streams caught.
namespace clirun {

struct CliRun
{
    int exitCode = -1;
    QString output;
    QString messages;
};

// arguments follow the program name: {"tune", "12edo"}.
CliRun runCli(const QStringList &arguments, const std::atomic_bool *interrupt = nullptr,
              bool progressBar = false);

} // namespace clirun
