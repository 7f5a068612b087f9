#pragma once

#include "model/scalespace.h"

#include <QString>

#include <vector>

// Fixtures shared by the test executables and the benchmarks.
namespace testsupport {

// The built-in pattern of the given name ("12edo", ...).
SizePattern builtInPattern(const QString &name);

// The pattern of n equal steps of the octave, 2^(k/n).
SizePattern equalDivision(int n);

// Whether two values are the same bit for bit: the 80 bits of an x87 long double, not the
// padding after them. Unlike ==, tells -0 from 0 and finds a NaN equal to itself.
bool sameBits(long double a, long double b);
bool sameBits(const std::vector<long double> &a, const std::vector<long double> &b);

// Fails the calling test's initTestCase when the run was meant to be under a decimal-comma
// locale and the C library is not using one: such a run would test nothing.
bool decimalCommaLocaleIsActive();
bool decimalCommaRunExpected();

// Whether the library folder lies inside the XDG_CONFIG_HOME that ctest gave this test, so
// that a test may empty it without touching anybody's real scale spaces.
bool libraryFolderIsIsolated();

// For programs run by hand (the benchmarks): unless XDG_CONFIG_HOME already names a folder
// made for this purpose, starts the program again with a fresh temporary one. The library
// folder is computed before main, so it has to be set before the process starts.
void restartWithIsolatedConfigHome(int argc, char *argv[]);

} // namespace testsupport
