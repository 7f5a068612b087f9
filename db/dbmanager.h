#pragma once

#include "model/scalespace.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class dbCurrnet;

// Turns scale-space names and URLs into open files, for writing: opening creates a missing
// file and its table. Loads go through scaleSpaceFile, which never writes. No state.
namespace dbManager {

// Opens "<directory>/<name>.cvz", creating it and its table if missing; null on failure.
std::unique_ptr<dbCurrnet> openDatabase(const QString &name, const QString &directory);
// The same on url.toLocalFile(), whatever its extension.
std::unique_ptr<dbCurrnet> openDatabase(const QUrl &url);
// Makes sure the file exists with its table; closes it again at once.
bool createDatabase(const QString &name);
bool createDatabase(const QUrl &url);
// The scale-space names in the library folder, sorted ignoring case.
QStringList databases();
// Creates the library folder and writes the seven built-in scale spaces into it.
void initialise();

} // namespace dbManager

namespace dbUtils {

using NamedPattern = std::pair<QString, SizePattern>;

// The seven built-in scale spaces, "5edo" to "22edo", built anew on each call.
std::vector<NamedPattern> initialPatterns();
// The built-in scale space of that name, or nothing when there is none.
std::optional<SizePattern> initialPattern(const QString &name);
// The pattern of an equal scale from the sizes of 1, 2, ..., n steps: every row starts with
// the same steps, row i holding the first n - i of them.
SizePattern makeEqualTuningFromSizeArray(const std::vector<long double> &steps);
// Whether the file exists in the library folder or any folder below it, links resolved.
bool isFileInDatabaseDirectory(const QUrl &url);
// The path openDatabase(name, directory) opens.
QString makeUrlString(const QString &name, const QString &directory);

} // namespace dbUtils
