#pragma once

#include <sqlite3.h>

#include <memory>

// A prepared statement of SQLite's C API that finalizes itself; the file layer reaches that
// API through the Qt driver's handle where Qt's own calls are too slow or too coarse.
struct SqliteStatementDeleter
{
    void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteStatementDeleter>;

// Null when `text` does not compile against the file's schema.
inline SqliteStatement prepareStatement(sqlite3 *handle, const char *text)
{
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(handle, text, -1, &statement, nullptr);
    return SqliteStatement(statement);
}
