/*
 * Builds the constants at start-up from top to bottom, and some read earlier ones: configPath
 * needs appName, scaleSpaceName needs scaleSpaceNames, and databaseDirectory needs configPath.
 * Moving a definition above one it reads would use a string or list that is not built yet.
 */
#include "app/constants.h"

#include <QDir>
#include <QStandardPaths>

// One translation unit, so that the constants are built in the order of their definitions.

namespace globals {
const QString appName = QStringLiteral("Corvanth");
const QString configPath =
    QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + u'/' + appName;
} // namespace globals

namespace settings {
const QString uniformWeightFunctionName = QStringLiteral("Uniform");
const QStringList weightFunctionNames = {uniformWeightFunctionName, QStringLiteral("Benedetti")};
const QString customWeightFuncName = QStringLiteral("Arbitrary");
const QString customScaleSpaceName = QStringLiteral("Custom...");
const QStringList scaleSpaceNames = {
    QStringLiteral("5edo"),  QStringLiteral("7edo"),  QStringLiteral("12edo"),
    QStringLiteral("15edo"), QStringLiteral("17edo"), QStringLiteral("19edo"),
    QStringLiteral("22edo"), customScaleSpaceName,
};
// Picked by position: an entry added before "12edo" would change the scale space opened at start.
const QString scaleSpaceName = scaleSpaceNames.at(2);
const int precision = 4;
} // namespace settings

namespace dbUtils {
const QString databaseDirectory =
    QDir(globals::configPath).filePath(QStringLiteral("Pitch Spaces"));
const QString filetypeName = QStringLiteral("cvz");
} // namespace dbUtils
