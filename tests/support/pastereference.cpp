/*
 * Gives tests a simple reference for pasting, and text to feed it. pasteCellByCell() and
 * countPastedEntries() share one walk over the fields and differ only in the callback, which
 * either writes through setData() or just checks the value. junkClipboard() makes the input, and
 * cachedCells() takes the state to compare afterwards.
 */
#include "support/pastereference.h"

#include <QRegularExpression>
#include <QStringList>

#include <array>

namespace testsupport {

namespace {

// Calls write(index, field) for every field the paste writes, in order; counts the trues.
template <typename Write>
int forEachPastedField(const ScaleSpaceModel &model, const QString &text, int row, int column,
                       Write &&write)
{
    const int range = model.getRange();
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r?\n")));
    // Counted for all lines beforehand, since a mirror cell may lie on a later line than the field
    // being written. A line break at the end of the text adds an empty line that counts as one
    // field.
    std::vector<qsizetype> fieldCounts;
    for (const QString &line : lines)
        fieldCounts.push_back(line.count(u'\t') + 1);
    const auto inBlock = [&](qsizetype r, qsizetype c) {
        const qsizetype line = r - row;
        const qsizetype field = c - column;
        return line >= 0 && line < lines.size() && field >= 0 &&
               field < fieldCounts[std::size_t(line)];
    };

    int taken = 0;
    for (qsizetype i = 0; i < lines.size() && i < range; ++i) {
        const QStringList fields = lines[i].split(u'\t');
        for (qsizetype j = 0; j < fields.size() && j < range; ++j) {
            const QString field = fields[j].trimmed();
            if (field.isEmpty())
                continue;
            const qsizetype r = row + i;
            const qsizetype c = column + j;
            // Row and column are swapped to ask for the mirror cell. A line of three fields over a
            // line of one, pasted at (0, 0), writes only the third: (0, 1) and (1, 0) mirror each
            // other inside the block, and (0, 0) is its own mirror.
            if (inBlock(c, r))
                continue;
            if (write(model.index(int(r), int(c)), field))
                ++taken;
        }
    }
    return taken;
}

} // namespace

int pasteCellByCell(ScaleSpaceModel &model, const QString &text, int row, int column)
{
    return forEachPastedField(model, text, row, column,
                              [&model](const QModelIndex &index, const QString &field) {
                                  return model.setData(index, field, Qt::EditRole);
                              });
}

int countPastedEntries(const ScaleSpaceModel &model, const QString &text, int row, int column)
{
    return forEachPastedField(model, text, row, column,
                              [&model](const QModelIndex &index, const QString &field) {
                                  bool ok = false;
                                  model.makeDataValue(index, field, Qt::EditRole, ok);
                                  // A value that parses still does not count on the diagonal.
                                  return ok && index.row() != index.column();
                              });
}

QString junkClipboard(int lines, int wideLines, int fields, unsigned seed)
{
    static const std::array<const char *, 32> words = {
        "1.5",   "3/2", "1 1/4", "701.955", "81/80", "1.059463", "2",     "5/4",
        "",      "abc", "1/0",   "inf",     "nan",   "-",        " 7/4 ", "1e3",
        "0.75",  "9/8", "-3",    "0",       "4/3",   "1.125",    "x1",    "  ",
        "16/15", "1,5", "6/5",   "1.2e0",   "//",    "2 1/3",    "15/8",  "0x10"};
    unsigned state = seed;
    const auto next = [&state] {
        // Unsigned arithmetic wraps, so the sequence is well defined for every seed. The lowest
        // bits of such a generator repeat quickly, so they are shifted away.
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    QString text;
    for (int line = 0; line < lines; ++line) {
        // Lines after the wide ones get 1 to 3 fields.
        const int count = line < wideLines ? fields : 1 + int(next() % 3);
        for (int field = 0; field < count; ++field) {
            if (field > 0)
                text += u'\t';
            text += QLatin1StringView(words[next() % words.size()]);
        }
        // Windows line ends here and there, as text copied from other programs has them.
        text += next() % 8 == 0 ? QStringLiteral("\r\n") : QStringLiteral("\n");
    }
    return text;
}

std::vector<ScaleSpaceModel::CellCache> cachedCells(const ScaleSpaceModel &model)
{
    std::vector<ScaleSpaceModel::CellCache> cells;
    const int range = model.getRange();
    // Cell (r, c) lands at r * range + c, so two lists line up only when taken at the same range.
    for (int r = 0; r < range; ++r) {
        for (int c = 0; c < range; ++c)
            cells.push_back(model.cellCache(r, c));
    }
    return cells;
}

} // namespace testsupport
