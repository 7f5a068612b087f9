/*
 * Builds the strings that draw, redraw and blank a progress line; writing them out is left to the
 * caller. The percentage, the note and the widest line so far carry over between calls.
 */
#include "cli/progressbar.h"

#include <algorithm>

QString ProgressBar::update(int percent)
{
    return update(percent, shownNote);
}

QString ProgressBar::update(int percent, const QString &note)
{
    percent = std::clamp(percent, 0, 100);
    if (percent == shown && note == shownNote)
        return {};
    shown = percent;
    shownNote = note;
    QString line = text(percent);
    if (!note.isEmpty())
        line += QStringLiteral("  ") + note;
    const qsizetype width = line.size();
    // Spaces cover the tail of a longer earlier line: 52 columns after 60 get 8.
    if (width < drawnWidth)
        line += QString(drawnWidth - width, u' ');
    drawnWidth = std::max(drawnWidth, width);
    return u'\r' + line;
}

QString ProgressBar::clear()
{
    if (shown < 0)
        return {};
    shown = -1;
    shownNote.clear();
    // Two more columns for the ^C that a terminal echoes after the bar.
    const qsizetype width = std::max(drawnWidth, text(0).size()) + 2;
    drawnWidth = 0;
    return u'\r' + QString(width, u' ') + u'\r';
}

QString ProgressBar::text(int percent)
{
    percent = std::clamp(percent, 0, 100);
    // Rounds down: 99% fills 39 of 40 cells.
    const int filled = percent * width / 100;
    return u'[' + QString(filled, u'#') + QString(width - filled, u' ') + u']' +
           QStringLiteral(" %1%").arg(percent, 3);
}
