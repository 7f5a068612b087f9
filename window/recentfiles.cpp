#include "window/recentfiles.h"

#include "app/constants.h"

#include <QFileInfo>
#include <QSettings>

namespace {

const QString recentFilesKey = QStringLiteral("recentFiles");

// Named in full: the tests' application object has no names of its own.
QSettings programSettings()
{
    return QSettings(globals::appName, globals::appName);
}

} // namespace

QStringList RecentFiles::paths() const
{
    QStringList stored = programSettings().value(recentFilesKey).toStringList();
    // A hand-edited settings file may hold anything: duplicates, blanks, a thousand entries.
    stored.removeAll(QString());
    stored.removeDuplicates();
    return stored.mid(0, maxFiles);
}

void RecentFiles::add(const QString &path)
{
    if (path.isEmpty())
        return;
    QStringList list = paths();
    list.removeAll(path);
    list.prepend(path);
    store(list.mid(0, maxFiles));
}

void RecentFiles::remove(const QString &path)
{
    QStringList list = paths();
    if (list.removeAll(path) > 0)
        store(list);
}

QStringList RecentFiles::dropMissing()
{
    QStringList kept;
    QStringList dropped;
    for (const QString &path : paths())
        (QFileInfo(path).isFile() ? kept : dropped).append(path);
    if (!dropped.isEmpty())
        store(kept);
    return dropped;
}

void RecentFiles::store(const QStringList &paths)
{
    programSettings().setValue(recentFilesKey, paths);
}
