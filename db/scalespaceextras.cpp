/*
 * Stores and reads the optional values that accompany the sizes of a scale space, in up to three
 * SQLite tables. write drops the old tables and creates those for which a value is present,
 * relying on the caller's transaction to undo a partial result. read takes the tables one at a
 * time: presence looks at the kind of object, then a reader collects the rows into locals and
 * assigns them to the extras once the table has proved whole. A damaged table is therefore named
 * in the reading without spoiling the others.
 */
#include "db/scalespaceextras.h"
#include "db/sqlitestatement.h"

#include "app/constants.h"
#include "model/numbertext.h"
#include "model/referencepitch.h"

#include <QByteArray>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// These names also stand spelled out in the SQL texts below, so both have to change together.
const char settingsTable[] = "settings";
const char fixedNotesTable[] = "fixed_notes";
const char weightsTable[] = "weights";

// The keys are part of the file format. After renaming one, the value in existing files would be
// skipped silently, as unknown keys are.
const char weightFunctionKey[] = "weight_function";
const char attenuationKey[] = "attenuation";
const char precisionDialKey[] = "precision_dial";
const char referencePitchKey[] = "reference_pitch";

// More keys than a file of ours ever has: the rest of such a table is not read.
constexpr int maximumSettings = 64;

bool execute(sqlite3 *handle, const char *text)
{
    return sqlite3_exec(handle, text, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// What the schema holds under a name. Absent is a normal state, since a table is created just when
// there is a value for it; Other makes read report damage and write refuse.
enum class Presence
{
    Absent,
    Table,
    // A view, a virtual table, an index: nothing of ours, and it could run code on a read.
    Other
};

// Asks the schema, not the object itself, so nothing behind the name is run or read. If the
// question cannot even be prepared the answer is Other, the cautious one.
Presence presence(sqlite3 *handle, const char *name)
{
    const SqliteStatement statement =
        prepareStatement(handle, "SELECT type, sql FROM main.sqlite_master WHERE name = ?");
    if (!statement)
        return Presence::Other;
    // SQLITE_STATIC makes no copy: name must stay valid until the statement is finalised, which
    // happens when this function returns.
    sqlite3_bind_text(statement.get(), 1, name, -1, SQLITE_STATIC);
    if (sqlite3_step(statement.get()) != SQLITE_ROW)
        return Presence::Absent;
    const auto *type = reinterpret_cast<const char *>(sqlite3_column_text(statement.get(), 0));
    const auto *sql = reinterpret_cast<const char *>(sqlite3_column_text(statement.get(), 1));
    // A virtual table has the type "table" too, and its SQL alone gives it away. simplified and
    // toUpper make the test independent of spacing and case, so "create  virtual table" is
    // recognised as well.
    if (!type || qstrcmp(type, "table") != 0 || !sql ||
        QByteArray(sql).simplified().toUpper().startsWith("CREATE VIRTUAL"))
        return Presence::Other;
    return Presence::Table;
}

QString columnText(sqlite3_stmt *statement, int column)
{
    // The text is fetched before its byte count, because sqlite3_column_text may convert the value
    // and so change its length. A NULL gives a null string.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(statement, column)) : QString();
}

// A whole number stored as an integer, within [lowest, highest].
bool readInteger(sqlite3_stmt *statement, int column, int lowest, int highest, int &value)
{
    // Tested before reading, because SQLite would convert: the text "abc" would come back as 0 and
    // pass for note 0.
    if (sqlite3_column_type(statement, column) != SQLITE_INTEGER)
        return false;
    // Read as 64 bits so that the range test sees the whole number: 4294967297 cut to 32 bits
    // would be 1 and pass for note 1.
    const sqlite3_int64 read = sqlite3_column_int64(statement, column);
    if (read < lowest || read > highest)
        return false;
    value = int(read);
    return true;
}

// A whole number written as text: "50".
bool readIntegerText(const QString &text, int lowest, int highest, int &value)
{
    bool ok = false;
    // toInt clears ok for empty text, for trailing letters and for a number that does not fit an
    // int, so those fail along with values outside the range.
    const int read = text.toInt(&ok);
    if (!ok || read < lowest || read > highest)
        return false;
    value = read;
    return true;
}

// A weight: a finite positive number, written as the sizes are.
bool readWeight(sqlite3_stmt *statement, int column, long double &weight)
{
    if (sqlite3_column_type(statement, column) != SQLITE_TEXT)
        return false;
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    const int length = sqlite3_column_bytes(statement, column);
    // Caps what one cell can cost the number parser. A longer text makes the whole table count as
    // damaged.
    if (!text || length > 256)
        return false;
    const LongDoubleReading reading = readLongDouble(std::string_view(text, std::size_t(length)));
    if (!reading.isNumber || !reading.inRange || !std::isfinite(reading.value) ||
        !(reading.value > 0))
        return false;
    weight = reading.value;
    return true;
}

bool isWeightFunctionName(const QString &name)
{
    return settings::weightFunctionNames.contains(name) || name == settings::customWeightFuncName;
}

// false when the table is damaged; the extras it holds are set only when it is not.
bool readSettings(sqlite3 *handle, ScaleSpaceExtras &extras)
{
    const SqliteStatement select =
        prepareStatement(handle, "SELECT key, value FROM main.settings LIMIT ?");
    if (!select)
        return false;
    // One row more than allowed is requested: 64 rows end the loop normally, while a 65th shows
    // that the table is too long without reading the rest.
    sqlite3_bind_int(select.get(), 1, maximumSettings + 1);
    ScaleSpaceExtras read;
    int rows = 0;
    int result = SQLITE_ROW;
    while ((result = sqlite3_step(select.get())) == SQLITE_ROW) {
        if (++rows > maximumSettings)
            return false;
        // Types are tested ahead of the key, so a value that is not text damages the table even
        // under a key that would be passed over.
        if (sqlite3_column_type(select.get(), 0) != SQLITE_TEXT ||
            sqlite3_column_type(select.get(), 1) != SQLITE_TEXT)
            return false;
        const QString key = columnText(select.get(), 0);
        const QString value = columnText(select.get(), 1);
        int number = 0;
        if (key == QLatin1String(weightFunctionKey)) {
            if (!isWeightFunctionName(value))
                return false;
            read.weightFunction = value;
        } else if (key == QLatin1String(attenuationKey)) {
            if (!readIntegerText(value, 0, 100, number))
                return false;
            read.attenuation = number;
        } else if (key == QLatin1String(precisionDialKey)) {
            if (!readIntegerText(value, 0, scaleSpaceExtras::maximumDial, number))
                return false;
            read.precisionDial = number;
        } else if (key == QLatin1String(referencePitchKey)) {
            const LongDoubleReading hz = readLongDouble(QStringView(value));
            // The negated comparisons also refuse NaN, since a comparison with NaN is false.
            if (!hz.isNumber || !(hz.value >= referencePitch::minimumHz) ||
                !(hz.value <= referencePitch::maximumHz))
                return false;
            read.referencePitchHz = double(hz.value);
        }
        // Other keys belong to a later version of the program and are passed over.
    }
    // Any other result means that stepping broke off, for instance on a corrupt page, and the rows
    // seen so far may not be all there are.
    if (result != SQLITE_DONE)
        return false;
    // Just the four fields of this table are assigned. A whole assignment would wipe the fixed
    // notes and weights if the readers were ever called in another order.
    extras.weightFunction = read.weightFunction;
    extras.attenuation = read.attenuation;
    extras.precisionDial = read.precisionDial;
    extras.referencePitchHz = read.referencePitchHz;
    return true;
}

// Accepts the notes in any stored order and hands them on sorted. Repeats are looked for here
// because a file may hold a table of this name without the primary key.
bool readFixedNotes(sqlite3 *handle, int noteCount, ScaleSpaceExtras &extras)
{
    const SqliteStatement select =
        prepareStatement(handle, "SELECT note FROM main.fixed_notes LIMIT ?");
    if (!select)
        return false;
    // For 12 notes the possible values are 1 to 12, so a 13th row proves the table wrong; the
    // limit of 13 lets that row show up.
    sqlite3_bind_int(select.get(), 1, noteCount + 1);
    std::vector<int> notes;
    int result = SQLITE_ROW;
    while ((result = sqlite3_step(select.get())) == SQLITE_ROW) {
        int note = 0;
        // Note 0 is where every tuning starts: it is never fixed.
        if (int(notes.size()) >= noteCount || !readInteger(select.get(), 0, 1, noteCount, note) ||
            std::find(notes.begin(), notes.end(), note) != notes.end())
            return false;
        notes.push_back(note);
    }
    if (result != SQLITE_DONE)
        return false;
    std::sort(notes.begin(), notes.end());
    // An empty table gives an empty list, which is not the same as no list: saving it again
    // creates the table, while an absent list leaves it out.
    extras.fixedNotes = std::move(notes);
    return true;
}

// Accepts the table just when it fills the whole square of notes. The cheap tests on side and row
// count come first, the allocation after them.
bool readWeights(sqlite3 *handle, int noteCount, ScaleSpaceExtras &extras)
{
    const SqliteStatement select =
        prepareStatement(handle, "SELECT row_id, col_id, value FROM main.weights LIMIT ?");
    if (!select)
        return false;
    // Notes run from 0 to noteCount, both included: 12 notes make a side of 13 and 169 cells.
    const int side = noteCount + 1;
    // No table shows more notes: a file of ours never holds weights of more.
    if (side > scaleSpaceExtras::maximumWeightNotes)
        return false;
    const std::size_t cells = std::size_t(side) * std::size_t(side);
    // Counted before anything is held: a table of one row must not cost the room of all.
    const SqliteStatement count =
        prepareStatement(handle, "SELECT COUNT(*) FROM (SELECT 1 FROM main.weights LIMIT ?)");
    if (!count)
        return false;
    // The inner limit stops the count early: where 169 cells are due, a table of a million rows
    // counts as 170 and is refused.
    sqlite3_bind_int64(count.get(), 1, sqlite3_int64(cells) + 1);
    if (sqlite3_step(count.get()) != SQLITE_ROW ||
        std::size_t(sqlite3_column_int64(count.get(), 0)) != cells)
        return false;
    sqlite3_bind_int64(select.get(), 1, sqlite3_int64(cells) + 1);
    std::vector<long double> weights(cells, 0.0L);
    std::vector<bool> seen(cells, false);
    std::size_t read = 0;
    int result = SQLITE_ROW;
    while ((result = sqlite3_step(select.get())) == SQLITE_ROW) {
        int row = 0;
        int column = 0;
        long double weight = 0;
        if (!readInteger(select.get(), 0, 0, side - 1, row) ||
            !readInteger(select.get(), 1, 0, side - 1, column) ||
            !readWeight(select.get(), 2, weight))
            return false;
        // Row-major position: with a side of 13, row 2 and column 5 land at 2 * 13 + 5 = 31.
        const std::size_t at = std::size_t(row) * std::size_t(side) + std::size_t(column);
        // With repeats refused, as many rows as cells means that each cell was filled exactly
        // once, so none of the initial zeros is left.
        if (seen[at])
            return false;
        seen[at] = true;
        weights[at] = weight;
        ++read;
    }
    // Every pair of notes, or the weights are not those of these sizes.
    if (result != SQLITE_DONE || read != cells)
        return false;
    extras.weights = std::move(weights);
    return true;
}

bool insertText(sqlite3_stmt *statement, const char *key, const QByteArray &value)
{
    // The keys are static arrays and need no copy. The value often comes from a temporary, so
    // SQLITE_TRANSIENT has SQLite take its own.
    sqlite3_bind_text(statement, 1, key, -1, SQLITE_STATIC);
    sqlite3_bind_text(statement, 2, value.constData(), int(value.size()), SQLITE_TRANSIENT);
    const bool done = sqlite3_step(statement) == SQLITE_DONE;
    // A statement that has been stepped refuses new bindings until it is reset, so the next key
    // depends on this.
    sqlite3_reset(statement);
    return done;
}

bool writeSettings(sqlite3 *handle, const ScaleSpaceExtras &extras)
{
    // Without any value no table is created, and a later read finds it absent rather than empty.
    if (!extras.weightFunction && !extras.attenuation && !extras.precisionDial &&
        !extras.referencePitchHz)
        return true;
    if (!execute(handle, "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT)"))
        return false;
    const SqliteStatement insert =
        prepareStatement(handle, "INSERT INTO settings (key, value) VALUES (?, ?)");
    if (!insert)
        return false;
    // After a first failure the short circuit skips the remaining inserts, and false travels up to
    // the caller's rollback.
    bool ok = true;
    if (extras.weightFunction)
        ok = ok && insertText(insert.get(), weightFunctionKey, extras.weightFunction->toUtf8());
    if (extras.attenuation)
        ok =
            ok && insertText(insert.get(), attenuationKey, QByteArray::number(*extras.attenuation));
    if (extras.precisionDial)
        ok = ok &&
             insertText(insert.get(), precisionDialKey, QByteArray::number(*extras.precisionDial));
    // 17 digits read back as the same double.
    if (extras.referencePitchHz)
        ok = ok && insertText(insert.get(), referencePitchKey,
                              QByteArray::number(*extras.referencePitchHz, 'g', 17));
    return ok;
}

bool writeFixedNotes(sqlite3 *handle, const ScaleSpaceExtras &extras)
{
    if (!extras.fixedNotes)
        return true;
    if (!execute(handle, "CREATE TABLE fixed_notes (note INTEGER PRIMARY KEY)"))
        return false;
    const SqliteStatement insert =
        prepareStatement(handle, "INSERT INTO fixed_notes (note) VALUES (?)");
    if (!insert)
        return false;
    // The primary key refuses a repeated note: for {3, 3} the second insert fails, and the whole
    // write with it.
    for (const int note : *extras.fixedNotes) {
        sqlite3_bind_int(insert.get(), 1, note);
        const bool done = sqlite3_step(insert.get()) == SQLITE_DONE;
        sqlite3_reset(insert.get());
        if (!done)
            return false;
    }
    return true;
}

// Many cells a statement: a statement's own overhead is most of what one cell costs.
constexpr int weightsPerInsert = 128;

// Builds one statement for several cells: 2 cells give two groups of placeholders, parameters 1 to
// 6. A full batch of 128 needs 384, below 999, the lower of SQLite's customary limits on
// parameters.
QByteArray weightsInsert(int cells)
{
    QByteArray text = "INSERT INTO weights (row_id, col_id, value) VALUES (?, ?, ?)";
    for (int i = 1; i < cells; ++i)
        text += ", (?, ?, ?)";
    return text;
}

bool writeWeights(sqlite3 *handle, const ScaleSpaceExtras &extras)
{
    if (!extras.weights)
        return true;
    const std::vector<long double> &weights = *extras.weights;
    // The side is recovered from the number of cells and checked by squaring: 169 gives 13, while
    // 170 also rounds to 13 but is refused, as 13 * 13 is not 170.
    const auto side = std::size_t(std::lround(std::sqrt(double(weights.size()))));
    if (side * side != weights.size())
        return false;
    // Without a rowid the key is the table itself: cells written in key order cost no index.
    if (!execute(handle, "CREATE TABLE weights (row_id INTEGER, col_id INTEGER, value TEXT, "
                         "PRIMARY KEY(row_id, col_id)) WITHOUT ROWID"))
        return false;
    const SqliteStatement many =
        prepareStatement(handle, weightsInsert(weightsPerInsert).constData());
    const SqliteStatement one = prepareStatement(handle, weightsInsert(1).constData());
    if (!many || !one)
        return false;
    // Owns the texts bound with SQLITE_STATIC below. SQLite keeps just the pointers, so each
    // string must stay unchanged until the statement has been stepped; hence one slot for each
    // cell of a batch.
    std::vector<std::string> texts(weightsPerInsert);
    std::size_t cell = 0;
    while (cell < weights.size()) {
        // Full batches go first, the remainder cell by cell: 169 cells take one statement of 128
        // and then 41 single ones.
        const bool full = weights.size() - cell >= std::size_t(weightsPerInsert);
        sqlite3_stmt *insert = full ? many.get() : one.get();
        const int count = full ? weightsPerInsert : 1;
        for (int k = 0; k < count; ++k, ++cell) {
            texts[std::size_t(k)] = exactLongDoubleText(weights[cell]);
            // Parameters count from 1, three to a cell: k = 2 uses 7, 8 and 9. Quotient and
            // remainder undo the row-major index, so cell 31 with a side of 13 is row 2, column 5.
            sqlite3_bind_int(insert, 3 * k + 1, int(cell / side));
            sqlite3_bind_int(insert, 3 * k + 2, int(cell % side));
            sqlite3_bind_text(insert, 3 * k + 3, texts[std::size_t(k)].data(),
                              int(texts[std::size_t(k)].size()), SQLITE_STATIC);
        }
        const bool done = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
        if (!done)
            return false;
    }
    return true;
}

} // namespace

namespace scaleSpaceExtras {

bool write(sqlite3 *handle, const ScaleSpaceExtras &extras)
{
    // Whatever the file held before belonged to its old sizes, and may have any shape.
    for (const char *table : {settingsTable, fixedNotesTable, weightsTable}) {
        // DROP TABLE fails on a view or an index, and dropping a virtual table runs code of its
        // module, so such an object ends the write first. Tables dropped in earlier rounds come
        // back with the caller's rollback.
        if (presence(handle, table) == Presence::Other)
            return false;
        // A table name cannot be a bound parameter, so it is joined into the text. The names come
        // from the three constants above, not from the file.
        if (!execute(handle, (QByteArray("DROP TABLE IF EXISTS ") + table).constData()))
            return false;
    }
    return writeSettings(handle, extras) && writeFixedNotes(handle, extras) &&
           writeWeights(handle, extras);
}

ScaleSpaceExtrasReading read(sqlite3 *handle, int noteCount)
{
    ScaleSpaceExtrasReading reading;
    // Without a handle or a note there is nothing to measure the tables against: the reading is
    // empty and reports no damage.
    if (!handle || noteCount <= 0)
        return reading;
    // Runs one reader and records its failure under the table's name. An object of another kind is
    // reported without calling readIt, so it is not queried.
    const auto readTable = [&](const char *table, const auto &readIt) {
        const Presence found = presence(handle, table);
        if (found == Presence::Absent)
            return;
        if (found == Presence::Other || !readIt())
            reading.damagedTables << QString::fromLatin1(table);
    };
    // The order of these calls is the order of the names in damagedTables.
    readTable(settingsTable, [&] { return readSettings(handle, reading.extras); });
    readTable(fixedNotesTable, [&] { return readFixedNotes(handle, noteCount, reading.extras); });
    readTable(weightsTable, [&] { return readWeights(handle, noteCount, reading.extras); });
    // Hand-set weights without their table: the weights are the function's again.
    if (reading.extras.weightFunction == settings::customWeightFuncName && !reading.extras.weights)
        reading.extras.weightFunction.reset();
    return reading;
}

QString damageMessage(const QString &path, const QStringList &damagedTables)
{
    // An empty text stands for no damage, so a loader can pass its list here untested.
    if (damagedTables.isEmpty())
        return {};
    const QString tables = damagedTables.size() == 1 ? QStringLiteral("the damaged table ")
                                                     : QStringLiteral("the damaged tables ");
    return path + QStringLiteral(": ignored ") + tables + damagedTables.join(QStringLiteral(", ")) +
           QStringLiteral("; the sizes are opened");
}

} // namespace scaleSpaceExtras
