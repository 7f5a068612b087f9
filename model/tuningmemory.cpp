/*
 * Decides how much memory a tuning may use, from the machine's size and the user's setting. A
 * typed size is parsed, then checked against the limits; storing checks nothing, so loading checks
 * the range again. An unknown machine size travels as 0 through the limit functions.
 */
#include "model/tuningmemory.h"

#include <QSettings>

#include <unistd.h>

#include <algorithm>

namespace {

const char *const settingsKey = "tuning/memoryBytes";
constexpr std::size_t largestSize = std::size_t(1) << 62;

} // namespace

namespace tuningMemory {

std::size_t physicalBytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageBytes = sysconf(_SC_PAGESIZE);
    // sysconf answers -1 when it cannot tell. The 0 returned then leads to the 512M default and to
    // a maximum of 2^62 bytes.
    if (pages <= 0 || pageBytes <= 0)
        return 0;
    return std::size_t(pages) * std::size_t(pageBytes);
}

std::size_t defaultBytesFor(std::size_t physical)
{
    return std::max(physical / 4, minimumDefaultBytes);
}

std::size_t defaultBytes()
{
    return defaultBytesFor(physicalBytes());
}

std::size_t maximumBytesFor(std::size_t physical)
{
    if (physical == 0)
        return largestSize;
    // On a 16G machine this gives 12G.
    return std::max(physical - physical / 4, minimumDefaultBytes);
}

std::optional<std::size_t> parseSize(const QString &text)
{
    QString rest = text.trimmed().toUpper();
    // The B goes only when a letter precedes it: "3GB" becomes "3G", while "512B" keeps its B and
    // is refused below as an unknown unit.
    if (rest.endsWith(u'B') && rest.size() > 1 && !rest.at(rest.size() - 2).isDigit())
        rest.chop(1);
    int shift = 20;
    if (!rest.isEmpty() && !rest.back().isDigit()) {
        static const QString units = QStringLiteral("KMGT");
        const qsizetype unit = units.indexOf(rest.back());
        if (unit < 0)
            return std::nullopt;
        // K, at index 0, shifts by 10 bits, and G, at index 2, by 30.
        shift = 10 * int(unit + 1);
        rest.chop(1);
    }
    // Digits only: no sign, no spaces, no fraction.
    if (rest.isEmpty() ||
        std::any_of(rest.cbegin(), rest.cend(), [](QChar c) { return c < u'0' || c > u'9'; }))
        return std::nullopt;
    bool ok = false;
    const qulonglong number = rest.toULongLong(&ok);
    // The limit is shifted down instead of the number up, so the comparison cannot overflow and
    // the shift in the return is known to fit.
    if (!ok || number == 0 || number > (largestSize >> shift))
        return std::nullopt;
    return std::size_t(number) << shift;
}

SizeReading readSetting(const QString &text, std::size_t physical)
{
    const std::optional<std::size_t> bytes = parseSize(text);
    if (!bytes)
        return {0, QStringLiteral("expected a size such as 512M or 2G")};
    if (*bytes < minimumBytes)
        return {0, QStringLiteral("below the smallest, %1").arg(sizeText(minimumBytes))};
    const std::size_t maximum = maximumBytesFor(physical);
    if (*bytes > maximum)
        return {0, QStringLiteral("more than this machine allows, %1").arg(sizeText(maximum))};
    return {*bytes, {}};
}

QString sizeText(std::size_t bytes)
{
    static const char units[] = {'T', 'G', 'M', 'K'};
    for (int u = 0; u < 4; ++u) {
        const int shift = 10 * (4 - u);
        // Units are tried from the largest down, and one that leaves a remainder is passed over:
        // 1610612736 is no whole number of G, so it becomes 1536M.
        const std::size_t unit = std::size_t(1) << shift;
        if (bytes >= unit && bytes % unit == 0)
            return QString::number(qulonglong(bytes >> shift)) + QChar(units[u]);
    }
    return QString::number(qulonglong(bytes)) + u'B';
}

std::size_t load()
{
    bool ok = false;
    const qulonglong stored = QSettings().value(settingsKey).toULongLong(&ok);
    // The maximum is that of the machine as it is now, so a setting stored when it had more memory
    // can give way to the default. The stored value stays, and isSet still returns true.
    if (!ok || stored < minimumBytes || stored > maximumBytesFor(physicalBytes()))
        return defaultBytes();
    return std::size_t(stored);
}

void store(std::size_t bytes)
{
    if (bytes == 0)
        QSettings().remove(settingsKey);
    else
        QSettings().setValue(settingsKey, qulonglong(bytes));
}

bool isSet()
{
    return QSettings().contains(settingsKey);
}

} // namespace tuningMemory
