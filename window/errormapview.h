#pragma once

#include "table/errorshading.h"
#include "window/tuningpicture.h"

#include <QImage>

#include <memory>
#include <optional>

class TuningAnalysis;

// The tuned block of the interval table as coloured cells: row r, column c is the interval
// from tuned note r to tuned note c, blue for flat and red for sharp on one symmetric scale,
// grey where the interval weighs less than the threshold. A legend under the map gives the
// scale in cents. Hovering names a cell's interval and error; a click asks for that cell in
// the table.
class ErrorMapView : public TuningPicture
{
    Q_OBJECT

public:
    explicit ErrorMapView(QWidget *parent = nullptr);

    void setAnalysis(std::shared_ptr<const TuningAnalysis> analysis);
    // Intervals below this weight show grey; the colour scale covers the rest.
    void setWeightThreshold(long double minimumWeight);
    long double weightThreshold() const { return threshold; }
    // The colours in use, for the table to shade with.
    const ErrorShading &shading() const { return colours; }

    void render(QPainter &painter, const QRectF &area) const override;
    QString fileStem() const override { return QStringLiteral("error-map"); }
    QSize sizeHint() const override { return QSize(420, 460); }
    QSize minimumSizeHint() const override { return QSize(220, 240); }

    // The tuned positions (row, column) under a point of an area painted by render.
    std::optional<std::pair<int, int>> cellAt(const QRectF &area, const QPointF &point) const;
    // Where render puts the cells.
    QRectF mapRect(const QRectF &area) const;
    // "Notes 1-8: -1.955 cents, weight 1"; empty on the diagonal.
    QString cellText(int row, int column) const;

signals:
    // Table notes, counted from 0.
    void cellClicked(int tableRow, int tableColumn);
    void shadingChanged();

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    // One pixel a cell, made once a change and scaled without smoothing when painted.
    void rebuildImage();
    void drawLegend(QPainter &painter, const QRectF &legend) const;
    void drawNoteLabels(QPainter &painter, const QRectF &map) const;

    std::shared_ptr<const TuningAnalysis> analysis;
    long double threshold = 1e-6L;
    ErrorShading colours;
    QImage cells;
};
