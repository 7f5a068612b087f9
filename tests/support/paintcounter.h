#pragma once

#include <QObject>

// Installed as an event filter on a widget, counts the paint events the widget receives.
class PaintCounter : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override;

    int paints = 0;
};
