/*
 * Keeps the interval sizes of a repeating scale in a triangular table and answers for notes
 * outside it by folding them back into the first repetition. floorDiv does the folding, and
 * getIntervalSize combines a table entry with a power of the repetition interval, the last entry
 * of row 0. Edits must leave row i with N - i entries, because lookups index rows unchecked. Size
 * changes are announced as N + 1, which counts the closing repetition note.
 */
#include "model/scalespace.h"

#include "model/interval.h"

#include <algorithm>
#include <cmath>

ScaleSpace::ScaleSpace(const QString &name, const SizePattern &sizePattern, QObject *)
    : QObject(nullptr), name(name)
{
    if (isTriangular(sizePattern))
        this->sizePattern = sizePattern;
}

QString ScaleSpace::getName() const
{
    return name;
}

void ScaleSpace::setName(const QString &newName)
{
    name = newName;
}

SizePattern ScaleSpace::getSizePattern() const
{
    return sizePattern;
}

void ScaleSpace::setSizePattern(const SizePattern &pattern)
{
    if (&pattern != &sizePattern && isTriangular(pattern))
        sizePattern = pattern;
    emit sizeChanged(noteCount() + 1);
}

void ScaleSpace::setScaleSpace(const QString &newName, const SizePattern &pattern)
{
    setName(newName);
    setSizePattern(pattern);
}

int ScaleSpace::floorDiv(int note) const
{
    // Integer division truncates toward zero, so negative notes off a multiple need one step down:
    // with 12 notes, -1 / 12 is 0 and becomes -1. Callers rule out n == 0 first.
    const int n = noteCount();
    int q = note / n;
    if (note % n != 0 && note < 0)
        --q;
    return q;
}

long double ScaleSpace::getIntervalSize(int to, int from) const
{
    const int n = noteCount();
    if (n == 0)
        return 1;
    // With 12 notes, to = -1 and from = 0 give a = -1 and t = 11: the entry from 0 to 11, divided
    // by one period.
    const int a = floorDiv(to);
    const int b = floorDiv(from);
    const int t = to - a * n;
    const int f = from - b * n;
    long double base = 1;
    if (t > f)
        base = sizePattern[f][t - f - 1];
    else if (t < f)
        base = 1 / sizePattern[t][f - t - 1];
    const long double period = sizePattern[0].back();
    return powl(period, static_cast<long double>(a - b)) * base;
}

long double ScaleSpace::repetitionIntervalSize(const int &k) const
{
    if (sizePattern.empty())
        return 0;
    return powl(sizePattern[0].back(), static_cast<long double>(k));
}

int ScaleSpace::getBaseNote(const int &note) const
{
    if (noteCount() == 0)
        return 0;
    return note - noteCount() * floorDiv(note);
}

void ScaleSpace::setIntervalSize(const int &to, const int &from, const long double &size)
{
    if (from < 0 || from >= noteCount())
        return;
    // Row `from` ends at the repetition note N, so this range admits to = N and rejects to <=
    // from.
    const int k = to - from - 1;
    if (k < 0 || k >= int(sizePattern[from].size()))
        return;
    sizePattern[from][k] = size;
}

void ScaleSpace::addNote(int note, std::vector<long double> sizes)
{
    const int n = noteCount();
    if (n == 0) {
        sizePattern = {{sizes.empty() ? 2.0L : sizes.front()}};
        emit spaceTooSmall(false);
        emit sizeChanged(2);
        return;
    }
    int position = getBaseNote(note);
    if (note != 0 && position == 0)
        position = n;

    // Old note n, the repetition, needs a ratio too, hence n + 1 entries.
    if (sizes.size() != std::size_t(n) + 1) {
        sizes.resize(std::size_t(n) + 1, 1.0L);
        // A new note 0 keeps the old repetition interval to its own repetition.
        if (position == 0)
            sizes.back() = sizePattern[0].back();
    }

    // Rows below the new note gain a column, inverted because sizes run from the new note. For
    // position 2, row 0 inserts at index 1 and row 1 at index 0.
    for (int i = 0; i < position; ++i) {
        auto &row = sizePattern[i];
        row.insert(row.begin() + (position - 1 - i), 1 / sizes[i]);
    }
    sizePattern.insert(sizePattern.begin() + position,
                       std::vector<long double>(sizes.begin() + position, sizes.end()));

    if (n <= 1)
        emit spaceTooSmall(false);
    emit sizeChanged(noteCount() + 1);
}

void ScaleSpace::removeNote(int note)
{
    const int n = noteCount();
    if (n == 0)
        return;
    const int position = getBaseNote(note);
    if (position != 0) {
        // Drops the note's column from the earlier rows before its own row goes; later rows never
        // refer to it.
        for (int i = 0; i < position; ++i) {
            auto &row = sizePattern[i];
            row.erase(row.begin() + (position - 1 - i));
        }
        sizePattern.erase(sizePattern.begin() + position);
    } else {
        // Old note 1 becomes note 0; its repetition, note N + 1, keeps the repetition interval.
        std::vector<int> remaining;
        for (int k = 1; k < n; ++k)
            remaining.push_back(k);
        // For n = 3 the list is 1, 2, 4, which yields two rows. For n = 1 only note 2 remains, and
        // the pattern becomes empty.
        remaining.push_back(n + 1);
        setSizePattern(makeSubSizePattern(remaining));
    }

    if (noteCount() == 1)
        emit spaceTooSmall(true);
    emit sizeChanged(noteCount() + 1);
}

SizePattern ScaleSpace::makeSubSizePattern(std::vector<int> notes) const
{
    if (notes.empty())
        return sizePattern;
    std::sort(notes.begin(), notes.end());
    SizePattern pattern;
    if (notes.size() < 2)
        return pattern;
    pattern.reserve(notes.size() - 1);
    // The highest note only closes the pattern and gets no row: 0, 4, 7, 12 give rows of 3, 2 and
    // 1 entries.
    for (std::size_t i = 0; i + 1 < notes.size(); ++i) {
        std::vector<long double> row;
        row.reserve(notes.size() - i - 1);
        for (std::size_t j = i + 1; j < notes.size(); ++j)
            row.push_back(getIntervalSize(notes[j], notes[i]));
        pattern.push_back(std::move(row));
    }
    return pattern;
}
