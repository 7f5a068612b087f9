#pragma once

#include <QByteArray>
#include <QString>

class FrequencyTable;

// The files synthesizers read a tuning from, besides the Scala scale: the Scala keyboard
// mapping (.kbm), the AnaMark tuning (.tun) and the MIDI tuning dump (.syx, the bytes of
// midiTuning::bulkDump). Text is UTF-8 with LF line ends, numbers in the C locale.
namespace tuningFiles {

// The mapping of the table: every key 0 ... 127 retuned, note 1 on keyOfNote1, the
// reference key at the reference frequency, and a linear map of the period's degrees with
// the period as the formal octave. Paired with the tuning's .scl it gives the table's
// frequencies. A file name, when given, heads the text as a comment.
QByteArray keyboardMappingText(const FrequencyTable &table, const QString &fileName = {});

// The frequency of note 0 of 440 Hz tuning that AnaMark cents count from, in Hz.
constexpr double anamarkBaseHz = 8.1757989156437073336;

// Both sections of an AnaMark tuning for the 128 keys: [Tuning] in whole cents above
// anamarkBaseHz, rounded to the nearest, for old readers, and [Exact Tuning] to a millionth
// of a cent. The name goes into [Info].
QByteArray anamarkTuningText(const FrequencyTable &table, const QString &name,
                             const QString &fileName = {});

// Writes bytes to path through a temporary file that replaces it only once complete, so a
// failure leaves any old file as it was. A path that exists and is not a regular file (a
// folder, a pipe, a device) is refused. Empty when written, else the error naming the file:
// cannot write "a.kbm": not a regular file
QString write(const QString &path, const QByteArray &bytes);

} // namespace tuningFiles
