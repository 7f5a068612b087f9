#include "app/palette.h"

#include "app/highlight.h"

#include <QApplication>
#include <QPalette>

void initialisePalette()
{
    QApplication::setStyle(QStringLiteral("Fusion"));
    // Read after the style is set, so that the palette starts from Fusion's own.
    QPalette palette = QGuiApplication::palette();
    const QBrush highlight(settings::highlight, Qt::SolidPattern);
    palette.setBrush(QPalette::All, QPalette::Highlight, highlight);
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    palette.setBrush(QPalette::All, QPalette::Accent, highlight);
#endif
    QApplication::setPalette(palette);
}
