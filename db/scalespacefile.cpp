/*
 * Loads scale spaces from files and saves them, turning each outcome into a status whose message
 * starts with the path. Loading checks the path, opens the file for reading, takes the sizes
 * within a budget, tests them and then reads the extras through the same connection. Saving asks
 * writeTargetProblem first and then goes one of two ways: an existing file is rewritten in a
 * transaction, a new one is built under a temporary name, synced and renamed. Either way sizes and
 * extras are written together, so they succeed or fail as one.
 */
#include "db/scalespacefile.h"

#include "db/dbcurrnet.h"
#include "model/interval.h"
#include "model/writetarget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Status = ScaleSpaceFileStatus;

// Declared ahead because the public loaders stand before its definition.
ScaleSpaceFileLoad readFirstNotes(dbCurrnet &file, int notes,
                                  const scaleSpaceFile::LoadLimits &limits);

Status failure(Status::Problem problem, const QString &path, const QString &reason)
{
    return {problem, path + QStringLiteral(": ") + reason};
}

ScaleSpaceFileLoad loadFailure(Status::Problem problem, const QString &path, const QString &reason)
{
    return {{}, failure(problem, path, reason), {}, {}};
}

// Cells missing inside a row read as 0, which is no size either.
bool isUsable(const SizePattern &pattern)
{
    if (pattern.empty() || !isTriangular(pattern))
        return false;
    return std::all_of(pattern.begin(), pattern.end(), [](const std::vector<long double> &row) {
        // The comparison is false for NaN too, so one such cell makes the pattern unusable, as a
        // zero or a negative size does.
        return std::all_of(row.begin(), row.end(), [](long double size) { return size > 0; });
    });
}

Status writeFailure(dbCurrnet::WriteOutcome outcome, const QString &path)
{
    // There is no default label, so a compiler can warn when an outcome is added without a
    // message. Failed leaves the switch for the general text below.
    switch (outcome) {
    case dbCurrnet::WriteOutcome::Written:
        return {};
    case dbCurrnet::WriteOutcome::NoSpace:
        return failure(Status::NoSpace, path, QStringLiteral("not saved: no space left"));
    case dbCurrnet::WriteOutcome::ReadOnly:
        return failure(Status::ReadOnly, path,
                       QStringLiteral("not saved: the file or its file system is read-only"));
    case dbCurrnet::WriteOutcome::PermissionDenied:
        return failure(Status::PermissionDenied, path,
                       QStringLiteral("not saved: permission denied"));
    case dbCurrnet::WriteOutcome::NotScaleSpaceFile:
        return failure(Status::NotScaleSpaceFile, path,
                       QStringLiteral("not a scale-space file; left as it was"));
    case dbCurrnet::WriteOutcome::Interrupted:
        return failure(Status::Interrupted, path, QStringLiteral("saving interrupted"));
    case dbCurrnet::WriteOutcome::Failed:
        break;
    }
    return failure(Status::WriteFailed, path, QStringLiteral("could not be written"));
}

// An existing file: its content is replaced in one transaction, so a failure leaves it as it
// was, and whatever else it holds survives.
// The extras go into the transaction of the sizes.
std::function<bool(sqlite3 *)> extrasWriter(const ScaleSpaceExtras &extras)
{
    // Captures a reference, not a copy: extras must outlive the writePattern call that runs this.
    // Both savers create the writer inside that call, while their own parameter is alive.
    return [&extras](sqlite3 *handle) {
        return scaleSpaceExtras::write(handle, extras);
    };
}

Status saveInPlace(const QString &path, const SizePattern &pattern,
                   const std::atomic_bool *interrupt, const ScaleSpaceExtras &extras)
{
    dbCurrnet file(path);
    if (!file.open())
        return failure(Status::NotScaleSpaceFile, path,
                       QStringLiteral("not a scale-space file; left as it was"));
    const Status status =
        writeFailure(file.writePattern(pattern, interrupt, false, extrasWriter(extras)), path);
    // The message can promise more here than writeFailure does: the transaction leaves the old
    // content standing, whereas an interrupted new file is removed.
    if (status.problem == Status::Interrupted)
        return failure(Status::Interrupted, path,
                       QStringLiteral("saving interrupted; left as it was"));
    return status;
}

Status cannotCreate(const QString &path)
{
    return failure(Status::CannotCreate, path,
                   QStringLiteral("cannot write a scale-space file there"));
}

Status flushedToDisk(const QString &temporary, const QString &path)
{
    // fsync flushes the file's data whichever descriptor wrote it, so one opened here for reading
    // is enough.
    const int descriptor = ::open(QFile::encodeName(temporary).constData(), O_RDONLY | O_CLOEXEC);
    const bool synced = descriptor >= 0 && ::fsync(descriptor) == 0;
    // Saved before close, which may overwrite errno. The value has a meaning just when open or
    // fsync failed, and it is used in that case alone.
    const int error = errno;
    if (descriptor >= 0)
        ::close(descriptor);
    if (synced)
        return {};
    // A file system that allocates late may report a full disk or quota no sooner than at the
    // sync, so the case is told apart here as well.
    if (error == ENOSPC || error == EDQUOT)
        return writeFailure(dbCurrnet::WriteOutcome::NoSpace, path);
    return writeFailure(dbCurrnet::WriteOutcome::Failed, path);
}

// A new file is made under a temporary name beside the target and renamed into place once
// complete: nothing half-written ever stands under the target's name.
Status saveAsNewFile(const QString &path, const SizePattern &pattern,
                     const std::atomic_bool *interrupt, const ScaleSpaceExtras &extras)
{
    const QFileInfo target(path);
    // The temporary file lies in the target's own folder because rename cannot cross file systems.
    // For "a.cvz" the name looks like ".a.cvz.Ab12Cd.part", hidden by its leading dot.
    QTemporaryFile reserved(target.dir().filePath(QStringLiteral(".") + target.fileName() +
                                                  QStringLiteral(".XXXXXX.part")));
    // The file has to outlive this object's hold on it: on success it takes the target's name, on
    // failure it is removed below together with its journal.
    reserved.setAutoRemove(false);
    if (!reserved.open()) {
        // Taken at once, before another call can change it, to tell a full disk, a read-only file
        // system and a missing permission apart.
        const int error = errno;
        if (error == ENOSPC || error == EDQUOT)
            return writeFailure(dbCurrnet::WriteOutcome::NoSpace, path);
        if (error == EROFS)
            return writeFailure(dbCurrnet::WriteOutcome::ReadOnly, path);
        if (error == EACCES || error == EPERM)
            return writeFailure(dbCurrnet::WriteOutcome::PermissionDenied, path);
        return cannotCreate(path);
    }
    const QString temporary = reserved.fileName();
    // Closed but left on disk, so the name stays reserved. SQLite takes an empty file for a new
    // database.
    reserved.close();
    // As SQLite itself creates files; a temporary file is private to its owner.
    QFile::setPermissions(temporary, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                         QFileDevice::ReadGroup | QFileDevice::ReadOther);

    Status status;
    {
        // The inner scope ends this connection before the sync and the rename, so SQLite no longer
        // holds the file when its name changes.
        dbCurrnet file(temporary);
        if (!file.open()) {
            // A plain Failed is reported as a place that cannot be written to; the more specific
            // outcomes keep their own messages.
            const dbCurrnet::WriteOutcome outcome = file.openFailure();
            status = outcome == dbCurrnet::WriteOutcome::Failed ? cannotCreate(path)
                                                                : writeFailure(outcome, path);
        } else
            status = writeFailure(file.writePattern(pattern, interrupt, true, extrasWriter(extras)),
                                  path);
    }
    // The file was written without syncs: it reaches the disk before it takes the name.
    if (status.ok())
        status = flushedToDisk(temporary, path);
    // The name appears in one step, so another process finds either no new file or the complete
    // one.
    if (status.ok() && std::rename(QFile::encodeName(temporary).constData(),
                                   QFile::encodeName(path).constData()) != 0)
        status = cannotCreate(path);
    // A failure at any step since the file was reserved ends here. "-journal" is the suffix SQLite
    // gives its rollback journal, which a broken write may leave behind.
    if (!status.ok()) {
        QFile::remove(temporary);
        QFile::remove(temporary + QStringLiteral("-journal"));
    }
    return status;
}

} // namespace

namespace scaleSpaceFile {

ScaleSpaceFileLoad load(const QString &path, const LoadLimits &limits)
{
    // 0 asks for the whole scale space, as it does in read below.
    return loadFirstNotes(path, 0, limits);
}

ScaleSpaceFileLoad loadFirstNotes(const QString &path, int notes, const LoadLimits &limits)
{
    const QFileInfo info(path);
    if (!info.exists())
        return loadFailure(Status::NotFound, path, QStringLiteral("no such file"));
    // QFileInfo follows links, so a link to a regular file is loaded. Folders, pipes and devices
    // stop here, before an open that might block.
    if (!info.isFile())
        return loadFailure(Status::NotRegularFile, path, QStringLiteral("not a regular file"));
    dbCurrnet file(path);
    if (!file.openForReading())
        return loadFailure(Status::NotScaleSpaceFile, path,
                           QStringLiteral("not a scale-space file"));
    return readFirstNotes(file, notes, limits);
}

// For a file the caller has already opened: the path checks are skipped, and the file stays open
// afterwards.
ScaleSpaceFileLoad read(dbCurrnet &file, const LoadLimits &limits)
{
    return readFirstNotes(file, 0, limits);
}

} // namespace scaleSpaceFile

namespace {

ScaleSpaceFileLoad readFirstNotes(dbCurrnet &file, int notes,
                                  const scaleSpaceFile::LoadLimits &limits)
{
    const QString &path = file.path();
    // The budget governs the sizes. The extras are read afterwards without it, held in bounds by
    // the row limits of their own readers.
    dbCurrnet::ReadBudget budget;
    budget.time = limits.time;
    budget.interrupt = limits.interrupt;
    dbCurrnet::PatternReading reading = file.readFirstNotes(notes, budget);
    switch (reading.outcome) {
    case dbCurrnet::ReadOutcome::Read:
        break;
    case dbCurrnet::ReadOutcome::NotDatabase:
        return loadFailure(Status::NotScaleSpaceFile, path,
                           QStringLiteral("not a scale-space file"));
    case dbCurrnet::ReadOutcome::NoUsablePattern:
        return loadFailure(Status::NoUsableScaleSpace, path,
                           QStringLiteral("holds no usable scale space"));
    case dbCurrnet::ReadOutcome::TooManyCells:
        return loadFailure(Status::TooLarge, path,
                           QStringLiteral("not a usable scale-space file: more cells than "
                                          "%1 notes have")
                               .arg(dbCurrnet::maxNotes));
    case dbCurrnet::ReadOutcome::TooSlow:
        // Divided as a double so that fractions survive: a limit of 1500 reads as 1.5 s, not 1 s.
        return loadFailure(Status::TooLarge, path,
                           QStringLiteral("not a usable scale-space file: still reading after "
                                          "%1 s")
                               .arg(double(limits.time.count()) / 1000));
    case dbCurrnet::ReadOutcome::Interrupted:
        return loadFailure(Status::Interrupted, path, QStringLiteral("loading interrupted"));
    }
    // Cells can be read without an error and still form no scale space, so the content is tested
    // apart from the outcome, with the same message.
    if (!isUsable(reading.pattern))
        return loadFailure(Status::NoUsableScaleSpace, path,
                           QStringLiteral("holds no usable scale space"));
    // The extras belong to the file's whole scale space, whatever part of its sizes is read.
    ScaleSpaceExtrasReading extras = scaleSpaceExtras::read(file.sqliteHandle(), reading.noteCount);
    return {std::move(reading.pattern),
            {},
            std::move(extras.extras),
            scaleSpaceExtras::damageMessage(path, extras.damagedTables),
            reading.noteCount};
}

} // namespace

namespace scaleSpaceFile {

ScaleSpaceFileStatus save(const QString &path, const SizePattern &pattern,
                          const std::atomic_bool *interrupt, const ScaleSpaceExtras &extras)
{
    // Asked before the existence test, so an unfit target is refused before either way of saving
    // touches the disk.
    if (const QString problem = writeTargetProblem(path); !problem.isEmpty())
        return failure(Status::NotRegularFile, path, problem);
    // Writing in place keeps the file's other tables and its permissions, which a new file renamed
    // over it would replace.
    if (QFileInfo::exists(path))
        return saveInPlace(path, pattern, interrupt, extras);
    return saveAsNewFile(path, pattern, interrupt, extras);
}

} // namespace scaleSpaceFile
