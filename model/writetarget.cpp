/*
 * Looks at what a path names now, following links, and returns the reason for refusal or an empty
 * string.
 */
#include "model/writetarget.h"

#include <QFileInfo>

QString writeTargetProblem(const QString &path)
{
    if (path.isEmpty())
        return QStringLiteral("no file named");
    const QFileInfo info(path);
    if (info.isDir())
        return QStringLiteral("a folder, not a file");
    if (info.exists() && !info.isFile())
        return QStringLiteral("not a regular file");
    return {};
}
