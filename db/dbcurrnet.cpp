#include "db/dbcurrnet.h"
#include "db/sqlitestatement.h"

#include "db/scalespaceextras.h"
#include "model/numbertext.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QStringList>
#include <QThreadPool>
#include <QUuid>
#include <QVariant>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <sqlite3.h>

#include <cerrno>
#include <cmath>
#include <memory>
#include <optional>

namespace {

const QString createTableStatement = QStringLiteral(R"(
        CREATE TABLE IF NOT EXISTS matrix (
            row_id INTEGER,
            col_id INTEGER,
            value TEXT,
            PRIMARY KEY(row_id, col_id)
        )
    )");

const char insertStatement[] = R"(
        INSERT INTO matrix
        (row_id, col_id, value)
        VALUES (?, ?, ?)
    )";

// Only a real table: a view of that name could run for ever or yield values of any size.
const char tableStatement[] = R"(
        SELECT type, sql FROM main.sqlite_master WHERE name = 'matrix'
    )";

// A unique key on exactly (row_id, col_id) lets a load pick cells without reading the rest.
const char keysStatement[] = R"(
        SELECT name FROM pragma_index_list('matrix') WHERE "unique" = 1 AND partial = 0
    )";
const char keyColumnsStatement[] = R"(
        SELECT name FROM pragma_index_info(?) ORDER BY seqno
    )";

// NULL ids sort first, text and blobs last: the ends of the key show any id that is not a
// number.
const char firstRowStatement[] = R"(
        SELECT row_id FROM main.matrix ORDER BY row_id LIMIT 1
    )";
const char lastRowStatement[] = R"(
        SELECT row_id FROM main.matrix ORDER BY row_id DESC LIMIT 1
    )";
const char rowEndsStatement[] = R"(
        SELECT (SELECT col_id FROM main.matrix WHERE row_id = ?1 ORDER BY col_id LIMIT 1),
               (SELECT col_id FROM main.matrix WHERE row_id = ?1 ORDER BY col_id DESC LIMIT 1)
    )";
const char rowStartStatement[] = R"(
        SELECT col_id, value FROM main.matrix WHERE row_id = ?1 AND col_id < ?2 ORDER BY col_id
    )";
const char cellStatement[] = R"(
        SELECT value FROM main.matrix WHERE row_id = ?1 AND col_id = ?2
    )";

// No ORDER BY: cells are placed by their ids, and sorting a table without its key would take
// as much room again. The limit stops a table of more cells than any scale space has.
const char selectStatement[] = R"(
        SELECT row_id, col_id, value
        FROM main.matrix
        LIMIT ?
    )";

// The connection's own handle, for what Qt's driver does not offer: limits, a progress
// handler and statements without a copy of every value.
sqlite3 *nativeHandle(const QSqlDatabase &database)
{
    const QVariant handle = database.driver() ? database.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

// A row or column id of a usable file: an integer from 0 below dbCurrnet::maxNotes.
bool readId(sqlite3_stmt *statement, int column, int &id)
{
    if (sqlite3_column_type(statement, column) != SQLITE_INTEGER) {
        // Whole numbers stored as reals (2.0) still count, as they do in SQLite itself.
        if (sqlite3_column_type(statement, column) != SQLITE_FLOAT)
            return false;
        const double value = sqlite3_column_double(statement, column);
        if (!(value >= 0 && value < dbCurrnet::maxNotes) || value != std::floor(value))
            return false;
        id = int(value);
        return true;
    }
    const sqlite3_int64 value = sqlite3_column_int64(statement, column);
    if (value < 0 || value >= dbCurrnet::maxNotes)
        return false;
    id = int(value);
    return true;
}

// A size: a finite positive number. NaN or an infinity would spread through every note of a
// tuning, zero and negative sizes are no intervals.
bool readValue(sqlite3_stmt *statement, int column, long double &value)
{
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return false;
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    const int length = sqlite3_column_bytes(statement, column);
    if (!text || length > dbCurrnet::maxValueLength)
        return false;
    const LongDoubleReading reading = readLongDouble(std::string_view(text, std::size_t(length)));
    if (!reading.isNumber || !reading.inRange || !std::isfinite(reading.value) ||
        !(reading.value > 0))
        return false;
    value = reading.value;
    return true;
}

// Stops a statement that runs past the budget; SQLite calls it every so many steps.
struct Watch
{
    std::chrono::steady_clock::time_point deadline;
    const std::atomic_bool *interrupt = nullptr;
    bool overTime = false;
    bool interrupted = false;

    bool shouldStop()
    {
        if (interrupt && interrupt->load())
            interrupted = true;
        else if (std::chrono::steady_clock::now() > deadline)
            overTime = true;
        return interrupted || overTime;
    }
    static int progress(void *watch) { return static_cast<Watch *>(watch)->shouldStop() ? 1 : 0; }
};

// Why a read stopped: the watch's reason when it has one, else `otherwise`.
dbCurrnet::PatternReading stoppedReading(const Watch &watch, dbCurrnet::ReadOutcome otherwise)
{
    if (watch.interrupted)
        return {{}, dbCurrnet::ReadOutcome::Interrupted};
    if (watch.overTime)
        return {{}, dbCurrnet::ReadOutcome::TooSlow};
    return {{}, otherwise};
}

// Installs the watch on a connection for the life of one load or save.
class WatchedConnection
{
public:
    WatchedConnection(sqlite3 *handle, Watch &watch) : handle(handle)
    {
        sqlite3_progress_handler(handle, 10000, &Watch::progress, &watch);
    }
    ~WatchedConnection() { sqlite3_progress_handler(handle, 0, nullptr, nullptr); }
    WatchedConnection(const WatchedConnection &) = delete;
    WatchedConnection &operator=(const WatchedConnection &) = delete;

private:
    sqlite3 *handle;
};

// Why `matrix` is no table a load may read, if it is not: a view could run for ever or yield
// values of any size, a virtual table runs code of its module on every row.
std::optional<dbCurrnet::ReadOutcome> tableProblem(sqlite3 *handle)
{
    const SqliteStatement table = prepareStatement(handle, tableStatement);
    if (!table) {
        const bool notDatabase = (sqlite3_errcode(handle) & 0xff) == SQLITE_NOTADB;
        return notDatabase ? dbCurrnet::ReadOutcome::NotDatabase
                           : dbCurrnet::ReadOutcome::NoUsablePattern;
    }
    if (sqlite3_step(table.get()) != SQLITE_ROW)
        return dbCurrnet::ReadOutcome::NoUsablePattern;
    const auto *type = reinterpret_cast<const char *>(sqlite3_column_text(table.get(), 0));
    const auto *sql = reinterpret_cast<const char *>(sqlite3_column_text(table.get(), 1));
    if (!type || qstrcmp(type, "table") != 0 || !sql ||
        QByteArray(sql).simplified().toUpper().startsWith("CREATE VIRTUAL"))
        return dbCurrnet::ReadOutcome::NoUsablePattern;
    return std::nullopt;
}

bool hasCellKey(sqlite3 *handle)
{
    const SqliteStatement keys = prepareStatement(handle, keysStatement);
    const SqliteStatement columns = prepareStatement(handle, keyColumnsStatement);
    if (!keys || !columns)
        return false;
    while (sqlite3_step(keys.get()) == SQLITE_ROW) {
        sqlite3_reset(columns.get());
        sqlite3_bind_value(columns.get(), 1, sqlite3_column_value(keys.get(), 0));
        QList<QByteArray> names;
        while (sqlite3_step(columns.get()) == SQLITE_ROW)
            names.append(
                QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(columns.get(), 0)))
                    .toLower());
        if (names == QList<QByteArray>{"row_id", "col_id"})
            return true;
    }
    return false;
}

// The texts of a run of rows, one buffer a row and the end of each text in it.
struct RowTexts
{
    std::string text;
    std::vector<std::size_t> ends;
};

RowTexts rowTexts(const std::vector<long double> &row)
{
    RowTexts texts;
    texts.text.resize(row.size() * maxExactLongDoubleTextLength);
    texts.ends.reserve(row.size());
    char *const start = texts.text.data();
    char *end = start;
    for (const long double value : row) {
        end = writeExactLongDoubleText(value, end);
        texts.ends.push_back(std::size_t(end - start));
    }
    texts.text.resize(std::size_t(end - start));
    return texts;
}

// Rows are formatted a batch at a time, on all cores, while the batch before is stored: the
// texts of a 4096-note space at once would take more memory than its numbers.
constexpr std::size_t rowsPerBatch = 64;

std::vector<RowTexts> formatBatch(QThreadPool *pool, const SizePattern &pattern, std::size_t first)
{
    const std::size_t last = std::min(pattern.size(), first + rowsPerBatch);
    std::vector<std::size_t> rows;
    for (std::size_t i = first; i < last; ++i)
        rows.push_back(i);
    return QtConcurrent::blockingMapped<std::vector<RowTexts>>(
        pool, rows, [&pattern](std::size_t i) { return rowTexts(pattern[i]); });
}

constexpr std::size_t cellsPerInsert = 128;

// The insert statement for cellsPerInsert cells at once.
QByteArray manyCellsInsert()
{
    QByteArray text = "INSERT INTO matrix (row_id, col_id, value) VALUES (?, ?, ?)";
    for (std::size_t i = 1; i < cellsPerInsert; ++i)
        text += ", (?, ?, ?)";
    return text;
}

struct PendingCell
{
    int row;
    int column;
    const char *text;
    int length;
};

bool insertCells(sqlite3_stmt *statement, const std::vector<PendingCell> &cells)
{
    int parameter = 1;
    for (const PendingCell &cell : cells) {
        sqlite3_bind_int(statement, parameter++, cell.row);
        sqlite3_bind_int(statement, parameter++, cell.column);
        sqlite3_bind_text(statement, parameter++, cell.text, cell.length, SQLITE_STATIC);
    }
    const bool done = sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_reset(statement);
    return done;
}

dbCurrnet::WriteOutcome writeFailure(sqlite3 *handle)
{
    const int code = sqlite3_extended_errcode(handle) & 0xff;
    // The system's error is only the cause when the file itself failed; otherwise it may be
    // left over from a harmless probe.
    const int systemError =
        code == SQLITE_IOERR || code == SQLITE_CANTOPEN ? sqlite3_system_errno(handle) : 0;
    if (code == SQLITE_FULL || systemError == ENOSPC || systemError == EDQUOT)
        return dbCurrnet::WriteOutcome::NoSpace;
    if (code == SQLITE_READONLY || systemError == EROFS)
        return dbCurrnet::WriteOutcome::ReadOnly;
    if (code == SQLITE_PERM || code == SQLITE_AUTH || systemError == EACCES || systemError == EPERM)
        return dbCurrnet::WriteOutcome::PermissionDenied;
    if (code == SQLITE_INTERRUPT)
        return dbCurrnet::WriteOutcome::Interrupted;
    return dbCurrnet::WriteOutcome::Failed;
}

} // namespace

dbCurrnet::dbCurrnet(const QString &path)
    : filePath(path), connectionName(QUuid::createUuid().toString())
{
}

dbCurrnet::~dbCurrnet()
{
    database.close();
    database = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName);
}

bool dbCurrnet::open()
{
    database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    database.setDatabaseName(filePath);
    if (!database.open())
        return false;
    return createTables();
}

bool dbCurrnet::openForReading()
{
    database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    database.setDatabaseName(filePath);
    database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!database.open())
        return false;
    // Values longer than this are refused by SQLite itself, before it holds them.
    if (sqlite3 *handle = nativeHandle(database))
        sqlite3_limit(handle, SQLITE_LIMIT_LENGTH, 64 * 1024);
    return nativeHandle(database) != nullptr;
}

bool dbCurrnet::createTables()
{
    QSqlQuery query(database);
    return query.exec(createTableStatement);
}

bool dbCurrnet::savePattern(const SizePattern &pattern)
{
    // What the file kept besides the old sizes belongs to them, not to these.
    const auto dropExtras = [](sqlite3 *handle) {
        return scaleSpaceExtras::write(handle, ScaleSpaceExtras());
    };
    return writePattern(pattern, nullptr, false, dropExtras) == WriteOutcome::Written;
}

sqlite3 *dbCurrnet::sqliteHandle() const
{
    return ::nativeHandle(database);
}

dbCurrnet::WriteOutcome dbCurrnet::writePattern(const SizePattern &pattern,
                                                const std::atomic_bool *interrupt, bool freshFile,
                                                const std::function<bool(sqlite3 *)> &alsoWrite)
{
    sqlite3 *handle = nativeHandle(database);
    if (!handle)
        return WriteOutcome::Failed;
    Watch watch{std::chrono::steady_clock::time_point::max(), interrupt};
    const WatchedConnection watched(handle, watch);
    const auto failed = [&] {
        const WriteOutcome outcome =
            watch.interrupted ? WriteOutcome::Interrupted : writeFailure(handle);
        sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
        return outcome;
    };

    // A fresh file is thrown away on failure: it needs no journal to roll back with.
    // Its pages stay in a cache large enough for a 4096-note space's index to grow in memory.
    if (freshFile)
        sqlite3_exec(handle,
                     "PRAGMA page_size = 65536; VACUUM; "
                     "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; "
                     "PRAGMA cache_size = -65536",
                     nullptr, nullptr, nullptr);
    // One transaction: a failed statement rolls the file back to its old content, and the
    // start-up's built-ins cost one commit a file instead of one a cell.
    if (sqlite3_exec(handle, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return writeFailure(handle);
    if (sqlite3_exec(handle, "DELETE FROM matrix", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const bool noTable = (sqlite3_errcode(handle) & 0xff) == SQLITE_ERROR;
        const WriteOutcome outcome = failed();
        return noTable ? WriteOutcome::NotScaleSpaceFile : outcome;
    }
    // Many cells a statement: a statement's own overhead is most of what one cell costs.
    const SqliteStatement many = prepareStatement(handle, manyCellsInsert().constData());
    const SqliteStatement one = prepareStatement(handle, insertStatement);
    if (!many || !one)
        return failed();
    std::vector<PendingCell> pending;
    pending.reserve(cellsPerInsert);

    // A pool of the save's own: the global one may be busy with a tuning for hours.
    QThreadPool pool;
    QFuture<std::vector<RowTexts>> next =
        QtConcurrent::run(&pool, [&pool, &pattern] { return formatBatch(&pool, pattern, 0); });
    bool ok = true;
    for (std::size_t first = 0; ok && first < pattern.size(); first += rowsPerBatch) {
        // Taken, not copied: a batch of texts is megabytes.
        const std::vector<RowTexts> batch = next.takeResult();
        if (first + rowsPerBatch < pattern.size())
            next = QtConcurrent::run(&pool, [&pool, &pattern, first] {
                return formatBatch(&pool, pattern, first + rowsPerBatch);
            });
        for (std::size_t k = 0; ok && k < batch.size(); ++k) {
            const RowTexts &texts = batch[k];
            std::size_t start = 0;
            for (std::size_t j = 0; ok && j < texts.ends.size(); ++j) {
                pending.push_back({int(first + k), int(j), texts.text.data() + start,
                                   int(texts.ends[j] - start)});
                start = texts.ends[j];
                if (pending.size() == cellsPerInsert) {
                    ok = insertCells(many.get(), pending);
                    pending.clear();
                }
            }
        }
        // The texts of this batch go with it: what is left of it is stored one by one.
        for (const PendingCell &cell : pending)
            ok = ok && insertCells(one.get(), {cell});
        pending.clear();
        ok = ok && !watch.shouldStop();
    }
    // A taken future is no longer valid, and waiting on it would never end.
    if (next.isValid())
        next.waitForFinished();
    if (!ok || (alsoWrite && !alsoWrite(handle)))
        return failed();
    if (sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        return failed();
    return WriteOutcome::Written;
}

dbCurrnet::WriteOutcome dbCurrnet::openFailure() const
{
    sqlite3 *handle = nativeHandle(database);
    return handle ? writeFailure(handle) : WriteOutcome::Failed;
}

SizePattern dbCurrnet::loadPattern()
{
    PatternReading reading = readPattern(ReadBudget());
    return reading.outcome == ReadOutcome::Read ? std::move(reading.pattern) : SizePattern();
}

dbCurrnet::PatternReading dbCurrnet::readPattern(const ReadBudget &budget)
{
    PatternReading reading;
    sqlite3 *handle = nativeHandle(database);
    if (!handle)
        return {{}, ReadOutcome::NotDatabase};
    Watch watch{std::chrono::steady_clock::now() + budget.time, budget.interrupt};
    const WatchedConnection watched(handle, watch);
    const auto stopped = [&watch](ReadOutcome otherwise) {
        return stoppedReading(watch, otherwise);
    };

    if (const std::optional<ReadOutcome> problem = tableProblem(handle))
        return stopped(*problem);

    const SqliteStatement select = prepareStatement(handle, selectStatement);
    if (!select)
        return stopped(ReadOutcome::NoUsablePattern);
    sqlite3_bind_int64(select.get(), 1, budget.cells + 1);
    SizePattern &pattern = reading.pattern;
    qint64 cells = 0;
    int result = SQLITE_ROW;
    while ((result = sqlite3_step(select.get())) == SQLITE_ROW) {
        int row = 0;
        int column = 0;
        long double value = 0;
        // A triangle of maxNotes notes at most: row r has maxNotes - r cells.
        if (!readId(select.get(), 0, row) || !readId(select.get(), 1, column) ||
            column >= maxNotes - row || !readValue(select.get(), 2, value))
            return {{}, ReadOutcome::NoUsablePattern};
        if (++cells > budget.cells)
            return {{}, ReadOutcome::TooManyCells};
        if ((cells & 0xfff) == 0 && watch.shouldStop())
            return stopped(ReadOutcome::TooSlow);
        if (std::size_t(row) >= pattern.size())
            pattern.resize(std::size_t(row) + 1);
        auto &rowCells = pattern[std::size_t(row)];
        if (std::size_t(column) >= rowCells.size())
            rowCells.resize(std::size_t(column) + 1, 0.0L);
        rowCells[std::size_t(column)] = value;
    }
    // A file that breaks off in the middle is as unreadable as one with a bad cell.
    if (result != SQLITE_DONE)
        return stopped(ReadOutcome::NoUsablePattern);
    reading.noteCount = int(pattern.size());
    return reading;
}

dbCurrnet::PatternReading dbCurrnet::readFirstNotes(int notes, const ReadBudget &budget)
{
    sqlite3 *handle = nativeHandle(database);
    if (!handle)
        return {{}, ReadOutcome::NotDatabase};
    if (notes < 1)
        return readPattern(budget);
    Watch watch{std::chrono::steady_clock::now() + budget.time, budget.interrupt};
    const WatchedConnection watched(handle, watch);
    const auto stopped = [&watch](ReadOutcome otherwise) {
        return stoppedReading(watch, otherwise);
    };
    if (const std::optional<ReadOutcome> problem = tableProblem(handle))
        return stopped(*problem);
    // Without the key every pick would read the whole table: reading it once is cheaper.
    const SqliteStatement firstRow = prepareStatement(handle, firstRowStatement);
    const SqliteStatement lastRow = prepareStatement(handle, lastRowStatement);
    const SqliteStatement rowEnds = prepareStatement(handle, rowEndsStatement);
    const SqliteStatement rowStart = prepareStatement(handle, rowStartStatement);
    const SqliteStatement cell = prepareStatement(handle, cellStatement);
    if (!hasCellKey(handle) || !firstRow || !lastRow || !rowEnds || !rowStart || !cell)
        return watch.shouldStop() ? stopped(ReadOutcome::NoUsablePattern) : readPattern(budget);

    int first = -1;
    int last = -1;
    if (sqlite3_step(firstRow.get()) != SQLITE_ROW || !readId(firstRow.get(), 0, first) ||
        first != 0 || sqlite3_step(lastRow.get()) != SQLITE_ROW || !readId(lastRow.get(), 0, last))
        return stopped(ReadOutcome::NoUsablePattern);
    const int noteCount = last + 1;
    if (noteCount <= notes)
        return readPattern(budget);

    // Every row runs from cell 0 to the cell of note N.
    for (int row = 0; row < noteCount; ++row) {
        sqlite3_reset(rowEnds.get());
        sqlite3_bind_int(rowEnds.get(), 1, row);
        int start = -1;
        int end = -1;
        if (sqlite3_step(rowEnds.get()) != SQLITE_ROW || !readId(rowEnds.get(), 0, start) ||
            !readId(rowEnds.get(), 1, end) || start != 0 || end != noteCount - 1 - row)
            return stopped(ReadOutcome::NoUsablePattern);
        if ((row & 0xff) == 0 && watch.shouldStop())
            return stopped(ReadOutcome::TooSlow);
    }

    PatternReading reading;
    reading.noteCount = noteCount;
    reading.pattern.resize(std::size_t(notes));
    for (int row = 0; row < notes; ++row) {
        std::vector<long double> &cells = reading.pattern[std::size_t(row)];
        cells.reserve(std::size_t(notes - row));
        sqlite3_reset(rowStart.get());
        sqlite3_bind_int(rowStart.get(), 1, row);
        sqlite3_bind_int(rowStart.get(), 2, notes - 1 - row);
        int result = SQLITE_ROW;
        while ((result = sqlite3_step(rowStart.get())) == SQLITE_ROW) {
            int column = -1;
            long double value = 0;
            // The key keeps ids unique, so ids 0, 1, 2 ... in order leave no gap.
            if (!readId(rowStart.get(), 0, column) || column != int(cells.size()) ||
                !readValue(rowStart.get(), 1, value))
                return stopped(ReadOutcome::NoUsablePattern);
            cells.push_back(value);
        }
        if (result != SQLITE_DONE || int(cells.size()) != notes - 1 - row)
            return stopped(ReadOutcome::NoUsablePattern);
        sqlite3_reset(cell.get());
        sqlite3_bind_int(cell.get(), 1, row);
        sqlite3_bind_int(cell.get(), 2, noteCount - 1 - row);
        long double toRepetition = 0;
        if (sqlite3_step(cell.get()) != SQLITE_ROW || !readValue(cell.get(), 0, toRepetition))
            return stopped(ReadOutcome::NoUsablePattern);
        cells.push_back(toRepetition);
        if (watch.shouldStop())
            return stopped(ReadOutcome::TooSlow);
    }
    return reading;
}
