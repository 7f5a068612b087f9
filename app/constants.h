#pragma once

#include <QString>
#include <QStringList>

// The program's compiled-in settings. They are built before main runs, in the order written
// here, and never change. Qt Core alone, so that every layer can read them; the colour lives
// in app/highlight.h. Between runs Corvanth keeps only the list of recent files
// (window/recentfiles.h).

namespace globals {
// Application name, display name and the last part of every window title.
extern const QString appName;
// The configuration folder: the platform's configuration home, then appName. Read before
// the application object exists, so the standard location holds no application name yet.
extern const QString configPath;
} // namespace globals

namespace settings {
extern const QString uniformWeightFunctionName;
// The named size-to-weight functions, in the order of the weight-function table.
extern const QStringList weightFunctionNames;
// Weights typed in by the user rather than computed from the sizes.
extern const QString customWeightFuncName;
// The scale-space combo's entry that opens a file from anywhere.
extern const QString customScaleSpaceName;
// The seven built-in scale spaces, then customScaleSpaceName.
extern const QStringList scaleSpaceNames;
// The scale space opened at start: "12edo".
extern const QString scaleSpaceName;
// Significant digits of the interval table at start.
extern const int precision;
} // namespace settings

namespace dbUtils {
// The library folder: "Pitch Spaces" inside the configuration folder.
extern const QString databaseDirectory;
// Extension of scale-space files, without the dot.
extern const QString filetypeName;
} // namespace dbUtils
