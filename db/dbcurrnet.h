#pragma once

#include "model/scalespace.h"

#include <QSqlDatabase>
#include <QString>

// One open scale-space file: an SQLite database with a single table `matrix` holding one row
// per cell of a size pattern. Each instance owns a connection of its own, registered under a
// fresh UUID, so several may be open at once, also on the same file. Always obtained from
// dbManager::openDatabase and kept for one load or one save.
class dbCurrnet
{
public:
    explicit dbCurrnet(const QString &path);
    ~dbCurrnet();

    dbCurrnet(const dbCurrnet &) = delete;
    dbCurrnet &operator=(const dbCurrnet &) = delete;

    // Opens the file, creating it where none exists, and makes sure the table is there.
    bool open();
    bool createTables();

    // Replaces the table's content by the pattern in one transaction. On any failure the file
    // keeps its old content and the result is false.
    bool savePattern(const SizePattern &pattern);
    // The stored pattern; empty when the table is empty or the file is not a usable scale
    // space: a value that is not a number (NULL included) or does not fit a long double, an
    // id that is not a whole number from 0 below maxNotes, or a table that cannot be read.
    SizePattern loadPattern();

    // The largest scale space a file may describe: more rows or cells are taken as damage.
    static constexpr int maxNotes = 4096;

private:
    QString filePath;
    QString connectionName;
    QSqlDatabase database;
};
