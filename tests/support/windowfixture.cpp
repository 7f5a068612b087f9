/*
 * Opens a main window, looks up its table, headers and range box once, and sends mouse clicks to
 * them. The pointers belong to the window and are valid only while it lives.
 */
#include "support/windowfixture.h"

#include "support/windowtesting.h"

#include <QPlainTextEdit>
#include <QTest>

namespace testsupport {

WindowFixture::WindowFixture() : window(windowtesting::shownWindow())
{
    // The other pointers stay null in this case, so a test has to check window before using
    // anything else.
    if (!window) {
        qWarning("window not exposed");
        return;
    }
    table = child<QTableView>("scaleSpaceTable");
    model = windowtesting::tableModel(window.get());
    horizontal = qobject_cast<CustomHeaderView *>(table->horizontalHeader());
    vertical = qobject_cast<CustomHeaderView *>(table->verticalHeader());
    rangeBox = child<QSpinBox>("rangeSpinBox");
}

QString WindowFixture::selectionText() const
{
    return child<QPlainTextEdit>("selectionBox")->toPlainText();
}

bool WindowFixture::clickCell(int row, int column)
{
    const QModelIndex index = model->index(row, column);
    table->scrollTo(index);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                      table->visualRect(index).center());
    // With no framed cell the optional is empty and compares unequal, so waiting goes on, for 2 s
    // at most.
    return QTest::qWaitFor([&] { return framed() == index; }, 2000);
}

void WindowFixture::clickSection(CustomHeaderView *header, int section,
                                 Qt::KeyboardModifiers modifiers)
{
    // Viewport coordinates, so scrolling is accounted for: a section at 40 that is 30 wide is
    // clicked at 55.
    const int middle = header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
    const QPoint point = header->orientation() == Qt::Horizontal
                             ? QPoint(middle, header->viewport()->height() / 2)
                             : QPoint(header->viewport()->width() / 2, middle);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, modifiers, point);
}

} // namespace testsupport
