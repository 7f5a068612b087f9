/*
 * Copies a size pattern into an SQLite table, one record for each cell, inside a single
 * transaction. Two jobs overlap: while the calling thread binds and steps the texts of one batch
 * of rows, a private thread pool formats the next, so at most two batches of text are held at a
 * time. The texts are bound without being copied, so a batch has to stay alive and unchanged until
 * its last statement has run.
 */
#include "previousscalespacesave.h"

#include <QFile>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <sqlite3.h>

#include <charconv>
#include <memory>

namespace {

// The texts of a row lie end to end in one string, and ends[j] is the offset just past cell j. Two
// cells of 27 characters give ends 27 and 54, so cell 1 is the characters 27 to 53.
struct RowTexts
{
    std::string text;
    std::vector<std::size_t> ends;
};

RowTexts rowTexts(const std::vector<long double> &row)
{
    RowTexts texts;
    // A text such as 1.500000000000000000000e+00 has 27 characters, so 28 a cell avoids most
    // regrowth. The longest, with a sign and a four-digit exponent, has 30 and fits the buffer.
    texts.text.reserve(row.size() * 28);
    texts.ends.reserve(row.size());
    char buffer[40];
    for (const long double value : row) {
        const auto end =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 21)
                .ptr;
        texts.text.append(buffer, end);
        texts.ends.push_back(texts.text.size());
    }
    return texts;
}

constexpr std::size_t rowsPerBatch = 64;
constexpr int cellsPerInsert = 128;

std::vector<RowTexts> formatBatch(QThreadPool *pool, const SizePattern &pattern, std::size_t first)
{
    std::vector<std::size_t> rows;
    for (std::size_t i = first; i < std::min(pattern.size(), first + rowsPerBatch); ++i)
        rows.push_back(i);
    // The result keeps the order of the row numbers, which the caller relies on to number the
    // records.
    return QtConcurrent::blockingMapped<std::vector<RowTexts>>(
        pool, rows, [&pattern](std::size_t i) { return rowTexts(pattern[i]); });
}

struct Closer
{
    void operator()(sqlite3 *handle) const { sqlite3_close(handle); }
    void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};

} // namespace

bool savePreviousWay(const QString &path, const SizePattern &pattern)
{
    sqlite3 *opened = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &opened);
    const std::unique_ptr<sqlite3, Closer> handle(opened);
    if (sqlite3_exec(handle.get(),
                     "CREATE TABLE matrix (row_id INTEGER, col_id INTEGER, value TEXT, "
                     "PRIMARY KEY(row_id, col_id)); PRAGMA journal_mode = OFF; "
                     "PRAGMA synchronous = OFF; PRAGMA cache_size = -65536; BEGIN IMMEDIATE",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    QByteArray manyText = "INSERT INTO matrix (row_id, col_id, value) VALUES (?, ?, ?)";
    for (int i = 1; i < cellsPerInsert; ++i)
        manyText += ", (?, ?, ?)";
    sqlite3_stmt *prepared = nullptr;
    sqlite3_prepare_v2(handle.get(), manyText.constData(), -1, &prepared, nullptr);
    const std::unique_ptr<sqlite3_stmt, Closer> many(prepared);
    sqlite3_prepare_v2(handle.get(), "INSERT INTO matrix (row_id, col_id, value) VALUES (?, ?, ?)",
                       -1, &prepared, nullptr);
    const std::unique_ptr<sqlite3_stmt, Closer> one(prepared);

    QThreadPool pool;
    QFuture<std::vector<RowTexts>> next =
        QtConcurrent::run(&pool, [&pool, &pattern] { return formatBatch(&pool, pattern, 0); });
    bool ok = true;
    for (std::size_t first = 0; first < pattern.size(); first += rowsPerBatch) {
        const std::vector<RowTexts> batch = next.result();
        // With 130 rows the batches start at 0, 64 and 128; the one at 128 starts no further
        // formatting, since 192 is past the end.
        if (first + rowsPerBatch < pattern.size())
            next = QtConcurrent::run(&pool, [&pool, &pattern, first] {
                return formatBatch(&pool, pattern, first + rowsPerBatch);
            });
        int pending = 0;
        const auto bind = [&](sqlite3_stmt *statement, int parameter, std::size_t row,
                              std::size_t column, const RowTexts &texts) {
            const std::size_t start = column == 0 ? 0 : texts.ends[column - 1];
            sqlite3_bind_int(statement, parameter, int(row));
            sqlite3_bind_int(statement, parameter + 1, int(column));
            sqlite3_bind_text(statement, parameter + 2, texts.text.data() + start,
                              int(texts.ends[column] - start), SQLITE_STATIC);
        };
        const auto step = [&](sqlite3_stmt *statement) {
            // The step stands before "&& ok" so that it runs even after an earlier failure, and ok
            // never turns true again.
            ok = sqlite3_step(statement) == SQLITE_DONE && ok;
            sqlite3_reset(statement);
        };
        // Cells bound since the last full statement. 64 rows of 13 cells are 832: six statements
        // take 768, and the remaining 64 go in one by one.
        std::vector<std::pair<std::size_t, std::size_t>> left;
        for (std::size_t k = 0; k < batch.size(); ++k) {
            for (std::size_t j = 0; j < batch[k].ends.size(); ++j) {
                left.emplace_back(k, j);
                bind(many.get(), 3 * pending + 1, first + k, j, batch[k]);
                if (++pending == cellsPerInsert) {
                    step(many.get());
                    pending = 0;
                    left.clear();
                }
            }
        }
        for (const auto &[k, j] : left) {
            bind(one.get(), 1, first + k, j, batch[k]);
            step(one.get());
        }
    }
    // For an empty pattern the loop never collects the first batch, so its task is waited for
    // here.
    next.waitForFinished();
    return ok && sqlite3_exec(handle.get(), "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
}
