#pragma once

#include "support/windowtesting.h"
#include "table/customheaderview.h"
#include "table/scalespacedelegate.h"
#include "table/scalespacemodel.h"
#include "window/mainwindow.h"

#include <QSpinBox>
#include <QTableView>

#include <memory>
#include <optional>

namespace testsupport {

// A shown main window on "12edo" and the parts of it the window tests look at, found by
// their object names.
struct WindowFixture
{
    WindowFixture();

    std::unique_ptr<MainWindow> window;
    QTableView *table = nullptr;
    ScaleSpaceModel *model = nullptr;
    CustomHeaderView *horizontal = nullptr;
    CustomHeaderView *vertical = nullptr;
    QSpinBox *rangeBox = nullptr;

    template <typename T> T *child(const char *name) const
    {
        return windowtesting::child<T>(window.get(), name);
    }
    ScaleSpaceDelegate *delegate() const { return window->tableDelegate(); }
    std::optional<QModelIndex> framed() const { return delegate()->getLastSelectedIndex(); }
    int notes() const { return window->shownScaleSpace().noteCount(); }
    QString selectionText() const;

    // A click in the middle of the cell, scrolled into view first; true once the cell has the
    // frame.
    bool clickCell(int row, int column);
    void clickSection(CustomHeaderView *header, int section,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier);
};

} // namespace testsupport
