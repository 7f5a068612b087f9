/*
 * Counts paint events and passes every event on unchanged.
 */
#include "support/paintcounter.h"

#include <QEvent>

bool PaintCounter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint)
        ++paints;
    return QObject::eventFilter(watched, event);
}
