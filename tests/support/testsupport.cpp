/*
 * Supplies patterns, bitwise comparison, and checks of the locale and the library folder, and can
 * restart a program in a temporary configuration home. The checks only report; acting on them is
 * left to the caller.
 */
#include "support/testsupport.h"

#include "db/dbmanager.h"

#include "app/constants.h"

#include <QDir>
#include <QtGlobal>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace testsupport {

bool sameBits(long double a, long double b)
{
    return std::memcmp(&a, &b, 10) == 0;
}

bool sameBits(const std::vector<long double> &a, const std::vector<long double> &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!sameBits(a[i], b[i]))
            return false;
    }
    return true;
}

SizePattern builtInPattern(const QString &name)
{
    // An unknown name gives a default-constructed pattern, not a failure.
    return dbUtils::initialPattern(name).value_or(SizePattern());
}

SizePattern equalDivision(int n)
{
    std::vector<long double> steps;
    // Starts at 1, so the unison is left out and the last step is the octave: n = 2 gives 2^(1/2)
    // and 2.
    for (int k = 1; k <= n; ++k)
        steps.push_back(powl(2.0L, static_cast<long double>(k) / n));
    return dbUtils::makeEqualTuningFromSizeArray(steps);
}

bool decimalCommaLocaleIsActive()
{
    const lconv *conventions = std::localeconv();
    return conventions && std::strcmp(conventions->decimal_point, ",") == 0;
}

bool decimalCommaRunExpected()
{
    return qEnvironmentVariableIsSet("CORVANTH_EXPECT_DECIMAL_COMMA");
}

bool libraryFolderIsIsolated()
{
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty())
        return false;
    // The closing slash keeps /tmp/a from matching /tmp/ab.
    const QString home = QDir(configHome).absolutePath() + u'/';
    return QDir(dbUtils::databaseDirectory).absolutePath().startsWith(home) &&
           !QDir(home).absolutePath().startsWith(QDir::homePath() + QStringLiteral("/.config"));
}

void restartWithIsolatedConfigHome(int, char *argv[])
{
    // Set before the restart below, this variable keeps the new process from restarting again.
    if (qEnvironmentVariableIsSet("CORVANTH_ISOLATED_CONFIG_HOME"))
        return;
    char folder[] = "/tmp/corvanth-bench-XXXXXX";
    if (!mkdtemp(folder))
        std::abort();
    setenv("XDG_CONFIG_HOME", folder, 1);
    setenv("CORVANTH_ISOLATED_CONFIG_HOME", "1", 1);
    // Returns only on failure; otherwise the program begins anew with the same arguments.
    execv("/proc/self/exe", argv);
    std::abort();
}

} // namespace testsupport
