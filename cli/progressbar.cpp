#include "cli/progressbar.h"

#include <algorithm>

QString ProgressBar::update(int percent)
{
    percent = std::clamp(percent, 0, 100);
    if (percent == shown)
        return {};
    shown = percent;
    return u'\r' + text(percent);
}

QString ProgressBar::clear()
{
    if (shown < 0)
        return {};
    shown = -1;
    // Two more columns for the ^C that a terminal echoes after the bar.
    return u'\r' + QString(text(0).size() + 2, u' ') + u'\r';
}

QString ProgressBar::text(int percent)
{
    percent = std::clamp(percent, 0, 100);
    const int filled = percent * width / 100;
    return u'[' + QString(filled, u'#') + QString(width - filled, u' ') + u']' +
           QStringLiteral(" %1%").arg(percent, 3);
}
