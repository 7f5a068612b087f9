#include "db/dbcurrnet.h"

#include "model/numbertext.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUuid>
#include <QVariant>
#include <QtConcurrent/QtConcurrentMap>

#include <string_view>

namespace {

const QString createTableStatement = QStringLiteral(R"(
        CREATE TABLE IF NOT EXISTS matrix (
            row_id INTEGER,
            col_id INTEGER,
            value TEXT,
            PRIMARY KEY(row_id, col_id)
        )
    )");

const QString insertStatement = QStringLiteral(R"(
        INSERT INTO matrix
        (row_id, col_id, value)
        VALUES (?, ?, ?)
    )");

const QString selectStatement = QStringLiteral(R"(
        SELECT row_id, col_id, value
        FROM matrix
        ORDER BY row_id, col_id
    )");

// A row or column id of a usable file: an integer from 0 below dbCurrnet::maxNotes.
bool readId(const QVariant &field, int &id)
{
    bool ok = false;
    const qlonglong value = field.toLongLong(&ok);
    if (field.typeId() == QMetaType::Double)
        ok = ok && field.toDouble() == double(value);
    if (!ok || field.isNull() || value < 0 || value >= dbCurrnet::maxNotes)
        return false;
    id = int(value);
    return true;
}

bool readValue(const QVariant &field, long double &value)
{
    const LongDoubleReading reading = readLongDouble(QStringView(field.toString()));
    if (!reading.isNumber || !reading.inRange)
        return false;
    value = reading.value;
    return true;
}

QStringList rowTexts(const std::vector<long double> &row)
{
    QStringList texts;
    texts.reserve(qsizetype(row.size()));
    for (const long double value : row)
        texts.append(QString::fromStdString(exactLongDoubleText(value)));
    return texts;
}

// The texts of every cell, formatted on all cores when the pattern is large enough for that
// to pay: a scale space of 1024 notes has over half a million of them.
std::vector<QStringList> valueTexts(const SizePattern &pattern)
{
    constexpr std::size_t worthSharing = 1 << 14;
    std::size_t cells = 0;
    for (const auto &row : pattern)
        cells += row.size();
    if (cells < worthSharing) {
        std::vector<QStringList> texts;
        texts.reserve(pattern.size());
        for (const auto &row : pattern)
            texts.push_back(rowTexts(row));
        return texts;
    }
    return QtConcurrent::blockingMapped<std::vector<QStringList>>(pattern, rowTexts);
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

bool dbCurrnet::createTables()
{
    QSqlQuery query(database);
    return query.exec(createTableStatement);
}

bool dbCurrnet::savePattern(const SizePattern &pattern)
{
    // One transaction: a failed statement rolls the file back to its old content, and the
    // start-up's built-ins cost one commit a file instead of one a cell.
    if (!database.transaction())
        return false;
    const std::vector<QStringList> texts = valueTexts(pattern);
    bool ok = true;
    {
        QSqlQuery query(database);
        ok = query.exec(QStringLiteral("DELETE FROM matrix")) && query.prepare(insertStatement);
        for (std::size_t i = 0; ok && i < pattern.size(); ++i) {
            // Bound values stay bound from one execution to the next.
            query.bindValue(0, int(i));
            for (std::size_t j = 0; ok && j < pattern[i].size(); ++j) {
                query.bindValue(1, int(j));
                query.bindValue(2, texts[i][qsizetype(j)]);
                ok = query.exec();
            }
        }
    }
    if (ok && database.commit())
        return true;
    database.rollback();
    return false;
}

SizePattern dbCurrnet::loadPattern()
{
    SizePattern pattern;
    QSqlQuery query(database);
    // Forward only: the rows are read once, and a scrollable query would keep a copy of each.
    query.setForwardOnly(true);
    query.exec(selectStatement);
    while (query.next()) {
        int row = 0;
        int column = 0;
        long double value = 0;
        if (!readId(query.value(0), row) || !readId(query.value(1), column) ||
            !readValue(query.value(2), value)) {
            return {};
        }
        if (std::size_t(row) >= pattern.size())
            pattern.resize(std::size_t(row) + 1);
        auto &cells = pattern[std::size_t(row)];
        if (std::size_t(column) >= cells.size())
            cells.resize(std::size_t(column) + 1, 0.0L);
        cells[std::size_t(column)] = value;
    }
    // A file that breaks off in the middle is as unreadable as one with a bad cell.
    if (query.lastError().isValid())
        return {};
    return pattern;
}
