#include "support/testsupport.h"

#include "db/dbmanager.h"

#include <QtGlobal>

#include <clocale>
#include <cmath>
#include <cstring>

namespace testsupport {

SizePattern builtInPattern(const QString &name)
{
    for (const auto &[patternName, pattern] : dbUtils::initialPatterns()) {
        if (patternName == name)
            return pattern;
    }
    return {};
}

SizePattern equalDivision(int n)
{
    std::vector<long double> steps;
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

} // namespace testsupport
