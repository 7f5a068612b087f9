#pragma once

#include <QObject>
#include <QString>

#include <vector>

// Sizes of the intervals between the N notes of one repetition: row i holds the sizes from
// note i up to notes i + 1 ... N, so row i has N - i entries and the last entry of row 0 is
// the repetition interval (2 for an octave-repeating scale).
using SizePattern = std::vector<std::vector<long double>>;

// A named scale space: N notes that repeat with a fixed repetition interval P, and the size of
// every interval between two notes within one repetition. Any integer n is a note: base note
// n mod N (floor modulo) in repetition floor(n / N).
//
// The pattern is always triangular or empty. An empty scale space (N = 0) answers every
// question harmlessly: getIntervalSize is 1 for any notes, getBaseNote is 0,
// repetitionIntervalSize is 0, setIntervalSize and removeNote do nothing, makeSubSizePattern
// gives rows of unisons, and addNote makes a one-note space repeating at the given size, or at
// an octave when no size is given.
class ScaleSpace : public QObject
{
    Q_OBJECT

public:
    // The parent is accepted and not used: the owner keeps the scale space as a member.
    ScaleSpace(const QString &name, const SizePattern &sizePattern, QObject *parent = nullptr);

    QString getName() const;
    void setName(const QString &name);

    SizePattern getSizePattern() const;
    // Replaces the pattern when it is triangular or empty; an ill-shaped one changes nothing.
    // Emits sizeChanged in every case.
    void setSizePattern(const SizePattern &sizePattern);
    void setScaleSpace(const QString &name, const SizePattern &sizePattern);

    // Number of notes of one repetition: the pattern's rows.
    int noteCount() const { return int(sizePattern.size()); }

    // Ratio of the interval from note `from` up to note `to`, any note numbers:
    // on "12edo", getIntervalSize(13, 0) == 2 * 2^(1/12).
    long double getIntervalSize(int to, int from) const;
    // P^k, the interval of k repetitions; 0 when the pattern is empty.
    long double repetitionIntervalSize(const int &k) const;
    int getBaseNote(const int &note) const;
    // Writes the ratio from base note `from` up to note `to`, from < to <= N, unclamped.
    // Pairs outside the pattern are ignored.
    void setIntervalSize(const int &to, const int &from, const long double &size);

    // Inserts a note at position note mod N (a multiple of N other than 0 means the end).
    // sizes[k] is the ratio from the new note to old note k, k = 0 ... N; a list of another
    // length is cut or filled with unisons.
    void addNote(int note, std::vector<long double> sizes);
    // Removes the note whose base note is note mod N.
    void removeNote(int note);
    // The pattern of the given notes, any repetitions, as a scale space of their own: its
    // repetition interval spans the lowest to the highest note. An empty list gives the whole
    // pattern.
    SizePattern makeSubSizePattern(std::vector<int> notes) const;

signals:
    void spaceTooSmall(bool);
    void sizeChanged(int newSize);

private:
    int floorDiv(int note) const;

    QString name;
    SizePattern sizePattern;
};
