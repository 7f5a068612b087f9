#pragma once

#include "model/scalespace.h"

#include <QSqlDatabase>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>

struct sqlite3;

// One open scale-space file: an SQLite database with a single table `matrix` holding one row
// per cell of a size pattern. Each instance owns a connection of its own, registered under a
// fresh UUID, so several may be open at once, also on the same file. Always obtained from
// dbManager::openDatabase (or scaleSpaceFile, for loads) and kept for one load or one save.
class dbCurrnet
{
public:
    // What a file read through readPattern turned out to be.
    enum class ReadOutcome
    {
        Read,
        // Not an SQLite database at all.
        NotDatabase,
        // A database without a real table `matrix`, or one that holds no usable size pattern:
        // a value that is not a finite positive size, an id out of bounds, a row too long.
        NoUsablePattern,
        // More cells than a scale space of maxNotes notes has.
        TooManyCells,
        // Reading ran past its time.
        TooSlow,
        Interrupted
    };

    // What one load may cost: a hostile file is stopped once it costs more.
    struct ReadBudget
    {
        // A triangular pattern of maxNotes notes.
        qint64 cells = qint64(maxNotes) * (maxNotes + 1) / 2;
        // A 4096-note file reads in about two seconds.
        std::chrono::milliseconds time = std::chrono::seconds(60);
        // Raised from outside (Ctrl+C) to stop the load; nothing by default.
        const std::atomic_bool *interrupt = nullptr;
    };

    struct PatternReading
    {
        SizePattern pattern;
        ReadOutcome outcome = ReadOutcome::Read;
        // The notes of the file's scale space: more than the pattern's rows when only the
        // first notes were read.
        int noteCount = 0;
    };

    // Why a save failed, from the file system's point of view.
    enum class WriteOutcome
    {
        Written,
        NoSpace,
        ReadOnly,
        PermissionDenied,
        // The file can be opened but is no scale-space file (no writable table `matrix`).
        NotScaleSpaceFile,
        Interrupted,
        Failed
    };

    explicit dbCurrnet(const QString &path);
    ~dbCurrnet();

    dbCurrnet(const dbCurrnet &) = delete;
    dbCurrnet &operator=(const dbCurrnet &) = delete;

    // Opens the file, creating it where none exists, and makes sure the table is there.
    bool open();
    // Opens an existing file read-only: nothing is created, nothing is ever written.
    bool openForReading();
    bool createTables();
    const QString &path() const { return filePath; }
    // SQLite's own connection, for the tables beside `matrix`; null while not open.
    sqlite3 *sqliteHandle() const;

    // Replaces the table's content by the pattern in one transaction. On any failure the file
    // keeps its old content and the result is false.
    bool savePattern(const SizePattern &pattern);
    // The same, saying why it failed. `interrupt`, when raised, stops the save and rolls it
    // back. A fresh file (one that no other connection reads) may be written without a
    // journal: its caller throws it away when anything fails. `alsoWrite` runs inside the
    // same transaction once the cells are in; its failure rolls everything back.
    WriteOutcome writePattern(const SizePattern &pattern, const std::atomic_bool *interrupt,
                              bool freshFile = false,
                              const std::function<bool(sqlite3 *)> &alsoWrite = {});
    // Why the last statement on this file failed, when open() did.
    WriteOutcome openFailure() const;
    // The stored pattern; empty when the table is empty or the file is not a usable scale
    // space (see readPattern).
    SizePattern loadPattern();
    // Reads only a real table named `matrix`, stops at the budget, and refuses a value that
    // is not a finite positive number, text longer than any size needs, an id that is not a
    // whole number from 0 below maxNotes, and a cell beyond the triangle of maxNotes notes.
    PatternReading readPattern(const ReadBudget &budget);
    // What a table of the first `notes` notes needs of a file of more notes: the pattern of
    // those notes repeating as the file's do (row i: the file's cells to notes i + 1 ...
    // notes - 1, then its cell to note N, the repetition of note 0), read through the cell
    // key with the same checks on every cell read. The outline beyond is checked too: rows
    // 0 ... N - 1 each from cell 0 to cell N - 1 - row. Not read, and so not checked, are the
    // other cells' values and gaps among them. A file of `notes` notes or fewer, or one
    // without a unique key on (row_id, col_id), is read whole as readPattern reads it.
    PatternReading readFirstNotes(int notes, const ReadBudget &budget);

    // The largest scale space a file may describe: more rows or cells are taken as damage.
    static constexpr int maxNotes = 4096;
    // No size text needs more: the writer's has 27 characters.
    static constexpr int maxValueLength = 256;

private:
    QString filePath;
    QString connectionName;
    QSqlDatabase database;
};
