#pragma once

#include "db/scalespaceextras.h"
#include "model/scalespace.h"

#include <QString>

#include <atomic>
#include <chrono>

class dbCurrnet;

// How loading or saving a scale-space file went. A failure carries the one line the user
// sees, naming the file: "/home/me/a.cvz: holds no usable scale space".
struct ScaleSpaceFileStatus
{
    enum Problem
    {
        None,
        NotFound,
        NotRegularFile,
        // Not SQLite, or SQLite without a table `matrix` that a save could write.
        NotScaleSpaceFile,
        // SQLite, but no scale space can be made of it: damaged, empty, not triangular.
        NoUsableScaleSpace,
        // More cells than the largest scale space, or slower to read than any real file.
        TooLarge,
        Interrupted,
        NoSpace,
        ReadOnly,
        PermissionDenied,
        // No file can be made at the path: a missing folder, a file where a folder should be.
        CannotCreate,
        WriteFailed
    };

    Problem problem = None;
    QString message;

    bool ok() const { return problem == None; }
};

struct ScaleSpaceFileLoad
{
    SizePattern pattern;
    ScaleSpaceFileStatus status;
    // What the file keeps besides the sizes; nothing of a file that has only `matrix`.
    ScaleSpaceExtras extras;
    // The one line naming the file and its damaged extra tables, which were left out; empty
    // when there were none. The sizes open all the same.
    QString extrasProblem;
    // The notes of the file's scale space; more than the pattern's rows after loadFirstNotes.
    int noteCount = 0;
};

// Loading and saving whole scale spaces. A load opens the file read-only and never writes to
// it; a save replaces an existing file's content in one transaction, or makes a new file
// beside the target and renames it into place once complete, so that a failed or interrupted
// save leaves neither a changed file nor a new one behind.
namespace scaleSpaceFile {

struct LoadLimits
{
    // A 4096-note file reads in a few seconds; a minute is damage or malice.
    std::chrono::milliseconds time = std::chrono::seconds(60);
    // Raised from outside (Ctrl+C) to stop the load; nothing by default.
    const std::atomic_bool *interrupt = nullptr;
};

// The triangular, non-empty pattern of the file at `path`, every size finite and positive.
ScaleSpaceFileLoad load(const QString &path, const LoadLimits &limits = {});
// The same from a file that is open already.
ScaleSpaceFileLoad read(dbCurrnet &file, const LoadLimits &limits = {});
// What a table of the first `notes` notes needs: on a file of more notes, those notes
// repeating as the file's do, read without the rest of the file's cells (see
// dbCurrnet::readFirstNotes); otherwise, or when `notes` is 0, the whole file as load reads it.
// A tuning at a range of `notes` gives the same on either.
ScaleSpaceFileLoad loadFirstNotes(const QString &path, int notes, const LoadLimits &limits = {});

// Writes `pattern` to `path`, and `extras` in the same transaction; whatever extras the file
// held before are dropped. `interrupt`, when raised, stops the save: an existing file keeps
// its old content, a new one is removed.
ScaleSpaceFileStatus save(const QString &path, const SizePattern &pattern,
                          const std::atomic_bool *interrupt = nullptr,
                          const ScaleSpaceExtras &extras = {});

} // namespace scaleSpaceFile
