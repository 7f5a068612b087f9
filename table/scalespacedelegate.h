#pragma once

#include "table/errorshading.h"

#include <QColor>
#include <QModelIndex>
#include <QStyledItemDelegate>

#include <optional>

class ScaleSpace;

// Paints the interval table: N x N blocks, one per pair of repetitions, shaded like a
// checkerboard so that the octaves stand out; the mouse swaps a cell's shade; the selected cell
// gets an orange frame that stays on it after the table loses focus. The window reads the
// framed cell back to restore the selection after every model reset.
class ScaleSpaceDelegate : public QStyledItemDelegate
{
public:
    // The scale space is not owned; it outlives the delegate.
    ScaleSpaceDelegate(ScaleSpace *scaleSpace, QObject *parent);
    ~ScaleSpaceDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    // The cell that last got the frame.
    std::optional<QModelIndex> getLastSelectedIndex() const;
    // Moves the frame (or removes it, given an empty value); both cells are repainted.
    void setLastSelectedIndex(std::optional<QModelIndex> index) const;
    void setLastSelectedIndex(QModelIndex index) const;

    // Whether the cell lies in a shaded block: its row's and its column's repetitions differ
    // in parity.
    bool itemShouldBeAltColour(const int &row, const int &col) const;

    // Shades each tuned cell by its interval's error instead of the block colour, while
    // enabled; off by default, and then the table paints exactly as without it.
    void setErrorShading(const ErrorShading &shading);
    void setErrorShadingEnabled(bool enabled);
    bool errorShadingEnabled() const { return shadingEnabled; }

private:
    void drawFrame(QPainter *painter, const QRect &cellRect) const;
    void repaintCell(const QModelIndex &index) const;

    ScaleSpace *scaleSpace;
    mutable std::optional<QModelIndex> lastSelectedIndex;
    QColor midlightColour;
    QColor midColour;
    QColor highlightColour;
    ErrorShading errorShading;
    bool shadingEnabled = false;
};
