#pragma once

#include <QString>
#include <QStringList>

// The files the user opened, imported or saved last, newest first, kept between runs in the
// program's settings file. Paths are stored as given (absolute); each appears once.
class RecentFiles
{
public:
    static constexpr int maxFiles = 10;

    QStringList paths() const;
    // Moves the path to the front, dropping the oldest past maxFiles.
    void add(const QString &path);
    void remove(const QString &path);
    // Drops every file that no longer exists; the dropped ones, in list order.
    QStringList dropMissing();

private:
    void store(const QStringList &paths);
};
