/*
 * Maps scale-space names and URLs to open database files and fills the library folder with the
 * built-in scale spaces. The openDatabase overloads, and createDatabase through them, end in
 * openPath, so a caller gets either an open file or null. initialise makes the folder first, then
 * builds the patterns and hands each to writeBuiltIn on a pool thread. A pattern starts as a plain
 * list of step sizes, which makeEqualTuningFromSizeArray spreads into rows.
 */
#include "db/dbmanager.h"

#include "app/constants.h"
#include "db/dbcurrnet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentMap>

#include <cmath>

namespace {

std::unique_ptr<dbCurrnet> openPath(const QString &path)
{
    // Construction and opening are separate steps; an object that fails to open is destroyed here
    // and does not reach the caller.
    auto database = std::make_unique<dbCurrnet>(path);
    if (!database->open())
        return nullptr;
    return database;
}

// Opening creates a missing file with its table. A file that already holds its built-in
// pattern, bit for bit, is left alone: rewriting it would only cost commits.
void writeBuiltIn(const dbUtils::NamedPattern &builtIn)
{
    const auto &[name, pattern] = builtIn;
    auto database = dbManager::openDatabase(name, dbUtils::databaseDirectory);
    const QString path = dbUtils::makeUrlString(name, dbUtils::databaseDirectory);
    // Removal needs both a failed open and a regular file at the path. A folder of that name
    // stays, database remains null, and the write below is skipped.
    if (!database && QFileInfo(path).isFile() && QFile::remove(path)) {
        // Whatever took the built-in's place is no scale-space file: it is made anew.
        database = dbManager::openDatabase(name, dbUtils::databaseDirectory);
    }
    if (database && database->loadPattern() != pattern)
        database->savePattern(pattern);
}

} // namespace

namespace dbManager {

std::unique_ptr<dbCurrnet> openDatabase(const QString &name, const QString &directory)
{
    return openPath(dbUtils::makeUrlString(name, directory));
}

std::unique_ptr<dbCurrnet> openDatabase(const QUrl &url)
{
    return openPath(url.toLocalFile());
}

bool createDatabase(const QString &name)
{
    return openDatabase(name, dbUtils::databaseDirectory) != nullptr;
}

bool createDatabase(const QUrl &url)
{
    return openDatabase(url) != nullptr;
}

QStringList databases()
{
    const QDir directory(dbUtils::databaseDirectory);
    QStringList names =
        directory.entryList({QStringLiteral("*.") + dbUtils::filetypeName}, QDir::Files);
    // Cuts the dot together with the extension: "5edo.cvz" loses 3 + 1 characters and gives
    // "5edo".
    for (QString &name : names)
        name.chop(dbUtils::filetypeName.size() + 1);
    return names;
}

void initialise()
{
    // Has to come before the writes: SQLite creates a missing file but not a missing folder. A
    // folder that already exists is no error.
    QDir().mkpath(dbUtils::databaseDirectory);
    // The files are independent and most of the time goes into waiting for the disk, so they
    // are written side by side, each through a connection of its own thread.
    const std::vector<dbUtils::NamedPattern> builtIns = dbUtils::initialPatterns();
    // Returns after the last pattern is done, so the local vector outlives the threads that read
    // it by reference.
    QtConcurrent::blockingMap(builtIns, writeBuiltIn);
}

} // namespace dbManager

namespace dbUtils {

namespace {

// 2^(k/n) as the long double nearest to it.
constexpr long double edoStep_1_15 = 1.047294122820626717891597012090968577L;
// The complement of the step above within the octave: 1.047294 times 1.909683 is 2, up to
// rounding.
constexpr long double edoStep_14_15 = 1.909683207820833102081798149441286685L;
constexpr long double edoStep_1_22 = 1.032008279734209631593240741954320211L;
constexpr long double edoStep_21_22 = 1.937968947802524879545823692797660416L;

// The parameters turn integer literals into long double before the division: r(8, 7) is
// 1.142857..., where the plain expression 8 / 7 is 1.
constexpr long double r(long double numerator, long double denominator)
{
    return numerator / denominator;
}

} // namespace

std::optional<SizePattern> initialPattern(const QString &name)
{
    // The temporary vector lives until the loop ends and belongs to nobody else, so the match can
    // be moved out instead of copied.
    for (auto &[builtInName, pattern] : initialPatterns()) {
        if (builtInName == name)
            return std::move(pattern);
    }
    return std::nullopt;
}

std::vector<NamedPattern> initialPatterns()
{
    // Frequency ratios of 1, 2, ..., n steps, each list ending in the octave, 2. The lengths are
    // 5, 7, 12, 15, 17, 19 and 22. The position of a list picks its name from
    // settings::scaleSpaceNames, so both must keep the same order.
    const std::vector<std::vector<long double>> steps = {
        {r(8, 7), r(4, 3), r(3, 2), r(7, 4), 2},
        {r(10, 9), r(11, 9), r(4, 3), r(3, 2), r(18, 11), r(9, 5), 2},
        {r(16, 15), r(9, 8), r(6, 5), r(5, 4), r(4, 3), r(45, 32), r(3, 2), r(8, 5), r(5, 3),
         r(9, 5), r(15, 8), 2},
        {edoStep_1_15, r(11, 10), r(8, 7), r(6, 5), r(5, 4), r(4, 3), r(11, 8), r(13, 9), r(3, 2),
         r(8, 5), r(5, 3), r(7, 4), r(11, 6), edoStep_14_15, 2},
        {r(25, 24), r(12, 11), r(9, 8), r(13, 11), r(11, 9), r(9, 7), r(4, 3), r(11, 8), r(13, 9),
         r(3, 2), r(11, 7), r(13, 8), r(12, 7), r(7, 4), r(11, 6), r(27, 14), 2},
        {r(28, 27), r(15, 14), r(9, 8), r(7, 6), r(6, 5), r(5, 4), r(9, 7), r(4, 3), r(7, 5),
         r(10, 7), r(3, 2), r(14, 9), r(8, 5), r(5, 3), r(7, 4), r(9, 5), r(15, 8), r(27, 14), 2},
        {edoStep_1_22, r(17, 16), r(11, 10), r(9, 8),   r(7, 6),       r(6, 5),  r(5, 4), r(9, 7),
         r(4, 3),      r(11, 8),  r(7, 5),   r(16, 11), r(3, 2),       r(14, 9), r(8, 5), r(5, 3),
         r(12, 7),     r(7, 4),   r(11, 6),  r(15, 8),  edoStep_21_22, 2},
    };
    std::vector<NamedPattern> patterns;
    patterns.reserve(steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i)
        patterns.emplace_back(settings::scaleSpaceNames.at(qsizetype(i)),
                              makeEqualTuningFromSizeArray(steps[i]));
    return patterns;
}

SizePattern makeEqualTuningFromSizeArray(const std::vector<long double> &steps)
{
    SizePattern pattern;
    pattern.reserve(steps.size());
    // {a, b, c} becomes the rows {a, b, c}, {a, b}, {a}: each higher starting note has one step
    // less above it. An empty list gives an empty pattern.
    for (std::size_t i = 0; i < steps.size(); ++i)
        pattern.emplace_back(steps.begin(), steps.end() - std::ptrdiff_t(i));
    return pattern;
}

bool isFileInDatabaseDirectory(const QUrl &url)
{
    // Both paths are resolved, so a link in the library that points elsewhere counts as elsewhere.
    // A missing file or folder resolves to an empty string, which would otherwise be taken for the
    // current folder.
    const QString file = QFileInfo(url.toLocalFile()).canonicalFilePath();
    const QString library = QDir(databaseDirectory).canonicalPath();
    if (file.isEmpty() || library.isEmpty())
        return false;
    QDir folder = QFileInfo(file).dir();
    const QDir libraryFolder(library);
    // Climbs from the file's folder until it meets the library or cdUp fails at the root.
    // Comparing whole folders, not a text prefix, keeps "library2" from matching "library".
    while (true) {
        if (folder == libraryFolder)
            return true;
        if (!folder.cdUp())
            return false;
    }
}

QString makeUrlString(const QString &name, const QString &directory)
{
    // QDir::filePath returns an absolute name unchanged, so directory has an effect just for a
    // relative name.
    return QDir(directory).filePath(name + u'.' + filetypeName);
}

} // namespace dbUtils
