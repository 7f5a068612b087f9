#pragma once

#include "model/scalespace.h"

#include <QString>

// A fresh scale-space file written the way saves did before the fast number text: every
// cell's text through std::to_chars, formatted 64 rows at a time on all cores while SQLite
// stores the rows before, 128 cells a statement, no journal. The benchmarks' measure of what
// the save gained.
bool savePreviousWay(const QString &path, const SizePattern &pattern);
