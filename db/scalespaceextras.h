#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct sqlite3;

// What a scale-space file keeps besides the sizes, in tables of its own beside `matrix`, so
// that a reader that knows only `matrix` still reads the sizes:
//
//   settings (key TEXT PRIMARY KEY, value TEXT)      weight_function, attenuation,
//                                                    precision_dial, reference_pitch
//   fixed_notes (note INTEGER PRIMARY KEY)           notes of the saved space, 1 ... N
//   weights (row_id INTEGER, col_id INTEGER,         the weights set by hand, only in
//            value TEXT, PRIMARY KEY(row_id, col_id)) "Arbitrary": the interval from note
//                                                    row_id up to note col_id, for every
//                                                    pair of the notes 0 ... N, N + 1 squared
//
// N is the number of notes of the sizes (their rows). Weights are written as the sizes are,
// as text that reads back bit for bit. Each value is absent when its table (or key) is.
struct ScaleSpaceExtras
{
    // "Uniform", "Benedetti" or "Arbitrary".
    std::optional<QString> weightFunction;
    // 0 ... 100.
    std::optional<int> attenuation;
    // The "Maker Precision" dial, 0 ... 1000.
    std::optional<int> precisionDial;
    // Hz, referencePitch::minimumHz ... maximumHz.
    std::optional<double> referencePitchHz;
    std::optional<std::vector<int>> fixedNotes;
    // (N + 1) * (N + 1), row-major: element r * (N + 1) + c is the weight from note r up to c.
    std::optional<std::vector<long double>> weights;

    bool empty() const
    {
        return !weightFunction && !attenuation && !precisionDial && !referencePitchHz &&
               !fixedNotes && !weights;
    }
    bool operator==(const ScaleSpaceExtras &) const = default;
};

struct ScaleSpaceExtrasReading
{
    ScaleSpaceExtras extras;
    // The tables that were there but could not be used, in the order above.
    QStringList damagedTables;
};

namespace scaleSpaceExtras {

// The highest value of the precision dial.
constexpr int maximumDial = 1000;
// The most notes a table shows, and so the most that hand-set weights are kept for.
constexpr int maximumWeightNotes = 1024;

// Replaces the extra tables by `extras`, inside the caller's transaction: every extra table is
// dropped first, so a file saved without extras holds `matrix` alone. False when a statement
// failed; the caller rolls back.
bool write(sqlite3 *handle, const ScaleSpaceExtras &extras);
// The extras of a file whose sizes have `noteCount` notes. A table that has another shape
// than the sizes, a value of the wrong type or out of range, is left out whole and named.
ScaleSpaceExtrasReading read(sqlite3 *handle, int noteCount);
// The line the user sees for damaged tables: "/home/me/a.cvz: ignored the damaged table
// weights; the sizes are opened".
QString damageMessage(const QString &path, const QStringList &damagedTables);

} // namespace scaleSpaceExtras
