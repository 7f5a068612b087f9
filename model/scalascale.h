#pragma once

#include "model/scalespace.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

struct ScalaError;
struct ScalaReading;
struct ScalaSizePattern;

// A scale in the Scala format (.scl): a description and the pitches above an implied 1/1, the
// last pitch being the period. Every pitch remembers how it was written, as cents or as a
// ratio with its own terms, so that 4/2 stays 4/2 and 408. stays a cents value.
//
// Nothing here throws: reading and writing report failures as values.
class ScalaScale
{
public:
    // One pitch above the implied 1/1. Only the factories make pitches, and they refuse any
    // whose ratio would not be a positive normal long double, so every pitch has a usable
    // ratio and finite cents.
    class Pitch
    {
    public:
        enum class Form
        {
            Ratio,
            Cents
        };

        // 1/1.
        Pitch() = default;
        // fromCents(701.955) is a fifth slightly flatter than 3/2; nothing for an infinity, a
        // NaN, or beyond about ±19.6 million cents.
        static std::optional<Pitch> fromCents(long double cents);
        // fromRatio(3, 2) is a just fifth; nothing when a term is 0.
        static std::optional<Pitch> fromRatio(std::uint64_t numerator, std::uint64_t denominator);

        Form form() const { return pitchForm; }
        // The terms as written; 1/1 for a cents pitch.
        std::uint64_t numerator() const { return ratioNumerator; }
        std::uint64_t denominator() const { return ratioDenominator; }
        // Cents above 1/1: the value as written, or 1200 · log2(n/d) for a ratio
        // (3/2 gives 701.955...).
        long double cents() const;
        // Frequency ratio above 1/1: n/d, or 2^(c/1200) for cents (1200 gives 2).
        long double ratio() const;

        bool operator==(const Pitch &) const = default;

    private:
        Form pitchForm = Form::Ratio;
        std::uint64_t ratioNumerator = 1;
        std::uint64_t ratioDenominator = 1;
        long double centsValue = 0;
    };

    QString description;
    std::vector<Pitch> pitches;

    bool operator==(const ScalaScale &) const = default;

    // Reads the text of a .scl file. Bytes that are not valid UTF-8 are taken as Latin-1, the
    // encoding of older scale archives; a UTF-16 byte-order mark makes it UTF-16, and text
    // holding a NUL byte is refused as "not UTF-8 text". Line ends may be LF, CRLF or CR.
    static ScalaReading fromText(const QByteArray &text);
    static ScalaReading fromString(const QString &text);
    // Errors about the file itself (missing, unreadable, not a regular file) name the file;
    // errors about its content give the line and the offending text only.
    static ScalaReading fromFile(const QString &path);

    // The .scl text, UTF-8 with LF line ends. When a file name is given, it heads the text as a
    // comment, as is customary. The description is made writable: line breaks become spaces,
    // leading "!" are dropped, and an empty one becomes "Untitled scale".
    QByteArray toText(const QString &fileName = {}) const;
    // Writes the file through a temporary one that replaces it only once complete, so a failure
    // leaves any old file as it was. A path that is no regular file (a device, a FIFO) is
    // refused. The error, if any, names the file.
    ScalaError toFile(const QString &path) const;

    // The scale of a tuning: ratios[k] is the tuned ratio of note k above note 0 (ratios[0] is
    // taken as 1 and not read); notes 1 ... K - 1 become cents pitches, the last one the period.
    // Nothing when a ratio is not a positive normal number.
    static std::optional<ScalaScale> fromTuning(const std::vector<long double> &ratios,
                                                const QString &description);

    // The pattern grows with the square of the notes: a file of a million pitch lines must not
    // ask for terabytes. 4096 notes take about 134 MB.
    static constexpr std::size_t maxScaleSpaceNotes = 4096;

    // The size pattern of the scale space of this scale: N pitches give N notes, 1/1 as note 0,
    // pitches 1 ... N - 1 as notes 1 ... N - 1 and pitch N, the period, as the repetition
    // interval. The interval from note i to note j is pitch j over pitch i (a ratio). An error
    // when the scale has no pitches or more than maxScaleSpaceNotes.
    ScalaSizePattern toSizePattern() const;
};

// What went wrong reading or writing a Scala scale; no error when the reason is empty.
struct ScalaError
{
    int line = 0;   // line of the offending text, from 1; 0 when no one line is at fault
    QString text;   // the offending text as it stands on that line
    QString reason; // "zero denominator"

    bool isError() const { return !reason.isEmpty(); }
    // line 5: "3/0": zero denominator -- or the reason alone when no line is at fault.
    QString message() const;
};

struct ScalaReading
{
    ScalaScale scale;
    ScalaError error;

    bool ok() const { return !error.isError(); }
};

struct ScalaSizePattern
{
    SizePattern sizePattern;
    ScalaError error;

    bool ok() const { return !error.isError(); }
};
