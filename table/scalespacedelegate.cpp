/*
 * Paints each table cell in layers: a background from the block pattern or the interval's error,
 * the frame if the cell holds it, then the text drawn by the style. Painting is also what moves
 * the frame: a cell painted with both selection and focus takes it, and the cell that had it is
 * queued for a repaint. The remembered index links paint() with the setters, and is mutable
 * because all of them are const.
 */
#include "table/scalespacedelegate.h"

#include "model/scalespace.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QPalette>

#include <utility>

ScaleSpaceDelegate::ScaleSpaceDelegate(ScaleSpace *scaleSpace, QObject *parent)
    : QStyledItemDelegate(parent), scaleSpace(scaleSpace),
      midlightColour(QGuiApplication::palette().color(QPalette::Current, QPalette::Midlight)),
      midColour(QGuiApplication::palette().color(QPalette::Current, QPalette::Mid)),
      highlightColour(QGuiApplication::palette().color(QPalette::Current, QPalette::Highlight))
{
}

ScaleSpaceDelegate::~ScaleSpaceDelegate() = default;

void ScaleSpaceDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    if (!index.isValid())
        return;
    QStyleOptionViewItem itemOption(option);
    initStyleOption(&itemOption, index);

    const bool hovered = itemOption.state.testFlag(QStyle::State_MouseOver);
    // Unequal works as an exclusive or here: hovering inverts whatever shade the block has. An
    // error colour has no counterpart to swap with, so below it is darkened instead.
    const bool shaded = itemShouldBeAltColour(index.row(), index.column()) != hovered;
    const std::optional<QColor> errorColour =
        shadingEnabled ? errorShading.colourBetweenNotes(index.row(), index.column())
                       : std::nullopt;
    if (errorColour)
        painter->fillRect(itemOption.rect, hovered ? errorColour->darker(115) : *errorColour);
    else
        painter->fillRect(itemOption.rect, shaded ? midColour : midlightColour);

    const bool focused = itemOption.state.testFlag(QStyle::State_Selected) &&
                         itemOption.state.testFlag(QStyle::State_HasFocus);
    if (focused && lastSelectedIndex != index) {
        // The frame moves here; the cell that had it is painted once more, without it.
        const std::optional<QModelIndex> previous = std::exchange(lastSelectedIndex, index);
        if (previous)
            repaintCell(*previous);
    }
    if (lastSelectedIndex == index)
        drawFrame(painter, itemOption.rect);

    // Selection shows only as the frame: the style draws the text alone.
    itemOption.backgroundBrush = QBrush(Qt::NoBrush);
    // With these states left in, the style could lay its own selection, hover or focus look over
    // the background and frame painted above.
    itemOption.state &=
        ~(QStyle::State_Selected | QStyle::State_MouseOver | QStyle::State_HasFocus);
    itemOption.features &= ~QStyleOptionViewItem::HasDecoration;
    const QWidget *widget = itemOption.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &itemOption, painter, widget);
}

std::optional<QModelIndex> ScaleSpaceDelegate::getLastSelectedIndex() const
{
    return lastSelectedIndex;
}

void ScaleSpaceDelegate::setLastSelectedIndex(std::optional<QModelIndex> index) const
{
    if (index == lastSelectedIndex)
        return;
    const std::optional<QModelIndex> previous = std::exchange(lastSelectedIndex, index);
    if (previous)
        repaintCell(*previous);
    if (index)
        repaintCell(*index);
}

void ScaleSpaceDelegate::setLastSelectedIndex(QModelIndex index) const
{
    setLastSelectedIndex(std::optional<QModelIndex>(index));
}

bool ScaleSpaceDelegate::itemShouldBeAltColour(const int &row, const int &col) const
{
    const int notes = scaleSpace->noteCount();
    // A scale space without notes has no repetitions to tell apart.
    if (notes <= 0)
        return false;
    // With 12 notes, row 5 and column 14 lie in repetitions 0 and 1, so the cell is shaded; row 14
    // and column 14 are both in repetition 1, so it is not.
    return ((row / notes) % 2) != ((col / notes) % 2);
}

// Neither this nor the switch below asks for a repaint; the new colours appear when the cells are
// next painted.
void ScaleSpaceDelegate::setErrorShading(const ErrorShading &shading)
{
    errorShading = shading;
}

void ScaleSpaceDelegate::setErrorShadingEnabled(bool enabled)
{
    shadingEnabled = enabled;
}

void ScaleSpaceDelegate::drawFrame(QPainter *painter, const QRect &cellRect) const
{
    painter->save();
    painter->setPen(QPen(QBrush(highlightColour), 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter->setBrush(Qt::NoBrush);
    // The pen is 2 wide and centred on the outline, so the inset of 1 keeps the frame inside the
    // cell, and repainting that cell alone removes it.
    painter->drawRect(cellRect.adjusted(1, 1, -1, -1));
    painter->restore();
}

void ScaleSpaceDelegate::repaintCell(const QModelIndex &index) const
{
    // The parent has to be the item view itself; with any other parent no repaint is requested.
    auto *view = qobject_cast<QAbstractItemView *>(parent());
    if (!view)
        return;
    // Queued, since this may run inside a paint event. The cell is found again by its row and
    // column when the call runs: the remembered index may belong to a model since reset.
    const int row = index.row();
    const int column = index.column();
    // The view is also the context of the call, so a view destroyed before the event loop gets
    // there takes the queued call with it.
    QMetaObject::invokeMethod(
        view,
        [view, row, column] {
            if (const QAbstractItemModel *model = view->model())
                view->update(model->index(row, column));
        },
        Qt::QueuedConnection);
}
