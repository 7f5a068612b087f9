#pragma once

#include <QString>

// Every writer of a file the user names (a scale-space file, a Scala scale, any export) asks
// this first. A path where nothing is yet, or where a regular file is (also through a link),
// may be written. Anything else is refused: writing a file's content into a FIFO or a device
// such as /dev/full, or renaming a fresh file over one, is never what the user meant, and a
// folder can not take a file's place.
//
//   writeTargetProblem("/home/me/new.scl") is empty; writeTargetProblem("/dev/full") is
//   "not a regular file".
QString writeTargetProblem(const QString &path);
