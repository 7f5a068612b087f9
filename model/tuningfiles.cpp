/*
 * Builds two text formats from a frequency table and puts finished bytes on disk. Each text is
 * assembled wholly in memory from the shared helpers for comments, numbers and quoted values. The
 * writing step knows nothing of the formats and is the only one that reports failure, as a text.
 */
#include "model/tuningfiles.h"

#include "model/frequencytable.h"
#include "model/writetarget.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cmath>

namespace tuningFiles {

namespace {

// Line breaks in the name become spaces, since a break would end the comment and leave the rest of
// the name to be read as data.
QByteArray fileComment(const QString &fileName, char mark)
{
    if (fileName.isEmpty())
        return {};
    QString line = fileName;
    line.replace(u'\n', u' ').replace(u'\r', u' ');
    return mark + QByteArray(" ") + line.toUtf8() + '\n' + mark + '\n';
}

// QByteArray::number ignores the user's locale, so the decimal mark is a point everywhere.
QByteArray number(long double value, int decimals)
{
    return QByteArray::number(double(value), 'f', decimals);
}

// A value written between quotes on one line.
QByteArray quoted(QString text)
{
    text.replace(u'"', u'\'').replace(u'\n', u' ').replace(u'\r', u' ');
    return '"' + text.toUtf8() + '"';
}

// The frequency must be above 0 for a finite logarithm. 440 Hz is 5.75 octaves above the base, so
// it gives 6900 cents.
long double centsAboveBase(double hz)
{
    return 1200 * std::log2(static_cast<long double>(hz) / anamarkBaseHz);
}

} // namespace

QByteArray keyboardMappingText(const FrequencyTable &table, const QString &fileName)
{
    const KeyboardMapping &mapping = table.mapping();
    const int degrees = table.periodPosition();
    QByteArray text = fileComment(fileName, '!');
    text += "! Keyboard mapping written by Corvanth\n";
    text += "! Map size\n" + QByteArray::number(degrees) + '\n';
    text += "! First MIDI note to retune\n0\n";
    text += "! Last MIDI note to retune\n127\n";
    text += "! Middle note, which plays the 1/1\n" + QByteArray::number(mapping.keyOfNote1) + '\n';
    text += "! Reference note\n" + QByteArray::number(mapping.referenceKey) + '\n';
    text += "! Reference frequency in Hz\n" + number(mapping.referenceHz, 6) + '\n';
    text += "! Scale degree of the formal octave\n" + QByteArray::number(degrees) + '\n';
    text += "! Mapping\n";
    for (int degree = 0; degree < degrees; ++degree)
        text += QByteArray::number(degree) + '\n';
    return text;
}

QByteArray anamarkTuningText(const FrequencyTable &table, const QString &name,
                             const QString &fileName)
{
    QByteArray text = fileComment(fileName, ';');
    text += "; AnaMark tuning written by Corvanth\n";
    text += "[Scale Begin]\n";
    text += "Format = \"AnaMark-TUN\"\n";
    text += "FormatVersion = 200\n";
    text += "FormatSpecs = \"http://www.mark-henning.de/eternity/tuningspecs.html\"\n\n";
    text += "[Info]\nName = " + quoted(name) + "\n\n";

    // One pass over the keys fills both sections, so they are collected apart and joined
    // afterwards.
    QByteArray rounded = "[Tuning]\n";
    QByteArray exact = "[Exact Tuning]\nbasefreq = " + QByteArray("8.1757989156437073336") + '\n';
    for (int key = 0; key < FrequencyTable::keyCount; ++key) {
        const long double cents = centsAboveBase(table.hz(key));
        const QByteArray note = "note " + QByteArray::number(key) + " = ";
        rounded += note + QByteArray::number(qint64(std::llround(cents))) + '\n';
        exact += note + number(cents, 6) + '\n';
    }
    text += rounded + '\n' + exact + '\n';
    text += "[Scale End]\n";
    return text;
}

QString write(const QString &path, const QByteArray &bytes)
{
    const auto failure = [&path](const QString &reason) {
        return QStringLiteral("cannot write \"%1\": %2").arg(QFileInfo(path).fileName(), reason);
    };
    if (const QString problem = writeTargetProblem(path); !problem.isEmpty())
        return failure(problem);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failure(file.errorString());
    // The result needs no check here: QSaveFile remembers a failed write, and commit then returns
    // false and leaves the old file alone.
    file.write(bytes);
    if (!file.commit())
        return failure(file.errorString());
    return {};
}

} // namespace tuningFiles
