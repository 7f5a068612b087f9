#pragma once

#include <QString>

#include <cstddef>
#include <optional>

// The bytes one tuning's memo and cache of powers may take. Past a few hundred megabytes the
// hard cases (25 notes at dial 700 and up) are bounded by this: a memo that fills starts over
// and recomputes what it forgot. The default is a share of the machine's memory, leaving the
// rest to the program and to everything else that runs; the user may set another, remembered
// between runs.
namespace tuningMemory {

// Never less than this by default: what the engine has always had.
constexpr std::size_t minimumDefaultBytes = std::size_t(512) << 20;
// The smallest setting the user may give; below it even 13 notes at dial 700 start over.
constexpr std::size_t minimumBytes = std::size_t(16) << 20;

// Bytes of physical memory, from sysconf; 0 when it cannot be told.
std::size_t physicalBytes();
// A quarter of physicalBytes, and never less than minimumDefaultBytes: 5.7 GB on a 23 GB
// machine, 512 MB on one of 2 GB or less.
std::size_t defaultBytesFor(std::size_t physical);
std::size_t defaultBytes();

// The largest setting for a machine: its physical memory less a quarter for the rest, but at
// least minimumDefaultBytes (when the machine cannot be told, what is asked is taken).
std::size_t maximumBytesFor(std::size_t physical);

// A size as the user writes it: a whole number with an optional unit K, M, G or T (powers of
// 1024, an optional trailing "B", any case): "512M", "2G", "1536m", "3gb". A number without a
// unit counts megabytes. Nothing for anything else, zero, or a size beyond 2^62 bytes.
std::optional<std::size_t> parseSize(const QString &text);
// The reading of a user's setting: the size, or why it is refused, in a few words naming the
// limit ("below the smallest, 16M").
struct SizeReading
{
    std::size_t bytes = 0;
    QString error;
};
SizeReading readSetting(const QString &text, std::size_t physical);

// The size as parseSize reads it back, in the largest unit that gives a whole number:
// 2147483648 gives "2G", 1610612736 "1536M".
QString sizeText(std::size_t bytes);

// The stored setting, or defaultBytes when none is stored or what is stored is out of range.
std::size_t load();
// Stores the setting; 0 removes it, so that the default applies again.
void store(std::size_t bytes);
// Whether a setting of the user's is stored.
bool isSet();

} // namespace tuningMemory
