#pragma once

#include <QColor>

// The one compiled-in setting that needs Qt Gui, apart from the Core-only ones in
// app/constants.h.
namespace settings {
// Selection and accent colour of the whole application.
extern const QColor highlight;
} // namespace settings
