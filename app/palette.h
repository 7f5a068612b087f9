#pragma once

// Sets the Fusion style and installs the application palette with settings::highlight as its
// highlight (and, where Qt has the role, accent) colour in every colour group.
void initialisePalette();
