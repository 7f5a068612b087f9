/*
 * Defines the accent colour, an orange, as a global built at start-up.
 */
#include "app/highlight.h"

namespace settings {
const QColor highlight = QColor(255, 128, 0);
} // namespace settings
