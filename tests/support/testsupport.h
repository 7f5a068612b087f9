#pragma once

#include "model/scalespace.h"

#include <QString>

// Fixtures shared by the test executables and the benchmarks.
namespace testsupport {

// The built-in pattern of the given name ("12edo", ...).
SizePattern builtInPattern(const QString &name);

// The pattern of n equal steps of the octave, 2^(k/n).
SizePattern equalDivision(int n);

// Fails the calling test's initTestCase when the run was meant to be under a decimal-comma
// locale and the C library is not using one: such a run would test nothing.
bool decimalCommaLocaleIsActive();
bool decimalCommaRunExpected();

} // namespace testsupport
