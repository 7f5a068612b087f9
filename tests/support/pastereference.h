#pragma once

#include "table/scalespacemodel.h"

#include <QString>

#include <vector>

namespace testsupport {

// A paste done the plain way, as the window's Paste is meant to behave: lines split at "\r?\n",
// fields at tabs, each trimmed non-empty field written with its own setData at
// (row + line, column + field) for the first range lines and range fields, in line and field
// order, unless the cell's mirror lies inside the pasted block (every line, every field of it,
// empty fields included). Returns the number of entries the model took.
int pasteCellByCell(ScaleSpaceModel &model, const QString &text, int row, int column);
// The entries such a paste would take, without writing any.
int countPastedEntries(const ScaleSpaceModel &model, const QString &text, int row, int column);

// Clipboard text of `lines` lines: the first wideLines lines hold `fields` tab-separated fields
// each, the rest a few; the fields are sizes as people type them (1.5, 3/2, 1 1/4, 701.955,
// 81/80), with junk among them (empty fields, words, 1/0, inf, nan, lone signs, white space).
// The same seed gives the same text.
QString junkClipboard(int lines, int wideLines, int fields, unsigned seed);

// A copy of every cached cell, row by row, to compare with firstDifference.
std::vector<ScaleSpaceModel::CellCache> cachedCells(const ScaleSpaceModel &model);

} // namespace testsupport
