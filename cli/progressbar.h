#pragma once

#include <QString>

// A one-line progress bar for a terminal, redrawn in place with a carriage return:
// "\r[##########          ]  50%". It draws only when the shown percentage changes.
class ProgressBar
{
public:
    static constexpr int width = 40;

    // The text that brings the line to the given percentage, clamped to 0 ... 100; empty when
    // the line already shows it.
    QString update(int percent);
    // The same with a note after the bar, "about 12 s left"; redrawn when either changes.
    QString update(int percent, const QString &note);
    // The text that blanks the line and returns to its start; empty when nothing was drawn.
    QString clear();

    // The bar alone, without the carriage return.
    static QString text(int percent);

private:
    int shown = -1;
    QString shownNote;
    // The longest line drawn, for blanking what a shorter one leaves.
    qsizetype drawnWidth = 0;
};
