#pragma once

#include <optional>
#include <vector>

// Where the user was around a change to the table, for the window to come back to when the
// change is undone or redone: the current cell, the weight-function choice the change left,
// and the selected notes where the change renumbered or dropped them.
struct TablePlace
{
    // -1 for no current cell.
    int row = -1;
    int column = -1;
    // An index into the window's weight-function list; -1 for none.
    int weightChoice = -1;
    // Only for a change that changed them.
    std::optional<std::vector<int>> selectedNotes;
};
