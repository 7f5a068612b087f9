/*
 * Paints the errors of a tuning's intervals as a square picture with one pixel for each pair of
 * tuned notes, and turns mouse positions on it back into pairs of notes. Both setters end in
 * rebuildImage, which derives the colours and the image from the analysis and the threshold;
 * render then only stretches that image and draws lines, labels and legend over it. Painting and
 * hit testing share mapRect, so that a point finds the cell drawn under it. Rows and columns are
 * positions in the tuning, and become table notes only in labels, tooltips and the click signal.
 */
#include "window/errormapview.h"

#include "model/numbertext.h"
#include "model/tuninganalysis.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

const QColor diagonalColour(225, 225, 225);

} // namespace

ErrorMapView::ErrorMapView(QWidget *parent) : TuningPicture(parent)
{
    setObjectName(QStringLiteral("errorMap"));
    // Without tracking, move events arrive only while a button is held, and hovering would show no
    // tooltip.
    setMouseTracking(true);
}

void ErrorMapView::setAnalysis(std::shared_ptr<const TuningAnalysis> newAnalysis)
{
    analysis = std::move(newAnalysis);
    rebuildImage();
}

void ErrorMapView::setWeightThreshold(long double minimumWeight)
{
    threshold = minimumWeight;
    rebuildImage();
}

void ErrorMapView::rebuildImage()
{
    if (!analysis || analysis->isEmpty()) {
        colours = ErrorShading();
        cells = QImage();
    } else {
        // The scale follows the largest error found for this threshold, so a new threshold can
        // change the colour of any cell, not just of those that turn grey.
        colours = ErrorShading(analysis,
                               ErrorShading::roundedScale(analysis->largestErrorCents(threshold)),
                               threshold);
        const int count = int(analysis->notes().size());
        // The image starts with undefined pixels, so the two loops have to reach every cell. They
        // do as long as each pair is stored once: 3 notes give 3 diagonal cells and 3 pairs of 2
        // cells, 9 in all.
        cells = QImage(count, count, QImage::Format_RGB32);
        // Straight into the pixels: a million setPixel calls would each check for sharing.
        const qsizetype stride = cells.bytesPerLine() / qsizetype(sizeof(QRgb));
        QRgb *pixels = reinterpret_cast<QRgb *>(cells.bits());
        for (int r = 0; r < count; ++r)
            pixels[r * stride + r] = diagonalColour.rgb();
        // Each stored pair fills two cells, the mirrored one with the sign turned. An interval 2
        // cents flat from position 0 to 3 colours row 0, column 3 as -2 and row 3, column 0 as +2.
        for (const TuningAnalysis::IntervalError &row : analysis->intervals()) {
            pixels[row.low * stride + row.high] =
                colours.colourFor(row.errorCents, row.weight).rgb();
            pixels[row.high * stride + row.low] =
                colours.colourFor(-row.errorCents, row.weight).rgb();
        }
    }
    // Sent once colours is in place, so that a receiver calling shading() gets the new shading; it
    // also goes out when the analysis is taken away.
    emit shadingChanged();
    update();
}

// Finds the largest square that leaves room for labels at the left and top and for the legend
// below, centred in the remaining width. In an area of 420 by 460 with labels of 36 and a legend
// of 54, the side is min(376, 362) = 362 and the left edge lies at 36 + 14 / 2 = 43.
QRectF ErrorMapView::mapRect(const QRectF &area) const
{
    const QFontMetricsF metrics(labelFont(area));
    // The 6 has to match drawNoteLabels, whose boxes are this text width plus 2 and stand 4 away
    // from the map.
    const qreal labels = metrics.horizontalAdvance(QStringLiteral("1024")) + 6;
    const qreal legend = metrics.height() * 3.6;
    // The floor of 1 keeps the side positive in an area smaller than its margins; cellAt divides
    // by it.
    const qreal side = std::max<qreal>(
        1, std::min(area.width() - labels - 8, area.height() - labels - legend - 8));
    return QRectF(area.left() + labels + (area.width() - labels - 8 - side) / 2,
                  area.top() + labels, side, side);
}

void ErrorMapView::render(QPainter &painter, const QRectF &area) const
{
    painter.save();
    painter.fillRect(area, palette().color(QPalette::Base));
    const QFont font = labelFont(area);
    painter.setFont(font);
    // An image exists only if rebuildImage had an analysis to fill it from, so the code below this
    // branch may use analysis without a check.
    if (cells.isNull()) {
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(area, Qt::AlignCenter, QStringLiteral("No tuning yet"));
        painter.restore();
        return;
    }
    const QRectF map = mapRect(area);
    // Smoothing would blend neighbouring cells into colours that belong to neither of them.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(map, cells);

    // Period boundaries, so that the octaves of the table show here as well.
    const int count = cells.width();
    const int period = analysis->notesPerPeriod();
    const qreal cell = map.width() / count;
    // Lines closer than 6 units would crowd the map: with 12 notes a period they appear once a
    // cell is at least half a unit wide. The test for a positive period also protects the
    // divisions below.
    if (period > 0 && cell * period >= 6) {
        painter.setPen(QPen(palette().color(QPalette::Text), 1, Qt::DotLine));
        const auto &notes = analysis->notes();
        for (int k = 1; k < count; ++k) {
            // Compares table notes, not positions, since the tuned notes may have gaps. With a
            // period of 12 and tuned notes 0, 4, 7 and 12, the quotients are 0, 0, 0 and 1, so the
            // one line goes before position 3.
            if (notes[std::size_t(k)].note / period != notes[std::size_t(k - 1)].note / period) {
                painter.drawLine(QPointF(map.left() + k * cell, map.top()),
                                 QPointF(map.left() + k * cell, map.bottom()));
                painter.drawLine(QPointF(map.left(), map.top() + k * cell),
                                 QPointF(map.right(), map.top() + k * cell));
            }
        }
    }
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(map);
    drawNoteLabels(painter, map);
    const QFontMetricsF metrics(font);
    // The gap of 8 and the 3.4 text lines stay within what mapRect sets aside below the map, 8 and
    // 3.6 lines.
    drawLegend(painter, QRectF(map.left(), map.bottom() + 8, map.width(), metrics.height() * 3.4));
    painter.restore();
}

void ErrorMapView::drawNoteLabels(QPainter &painter, const QRectF &map) const
{
    const QFontMetricsF metrics(painter.font());
    const int count = cells.width();
    const qreal cell = map.width() / count;
    // Every first, second, fifth, tenth ... note: as many as fit without touching.
    int every = 1;
    // With cells 3 wide and text 14 high a step has to cover 16: 5 gives 15 and fails, 10 gives 30
    // and is taken. If no step is wide enough, the last one, 500, remains.
    for (const int step : {1, 2, 5, 10, 20, 50, 100, 200, 500}) {
        every = step;
        if (cell * step >= metrics.height() + 2)
            break;
    }
    painter.setPen(palette().color(QPalette::Text));
    const auto &notes = analysis->notes();
    const qreal labels = metrics.horizontalAdvance(QStringLiteral("1024")) + 2;
    for (int k = 0; k < count; k += every) {
        // The loop steps through positions, but the label is the table note counted from 1: a
        // position that holds note 7 is labelled 8.
        const QString label = QString::number(notes[std::size_t(k)].note + 1);
        const qreal middle = (k + 0.5) * cell;
        painter.drawText(QRectF(map.left() + middle - 40, map.top() - metrics.height() - 2, 80,
                                metrics.height()),
                         Qt::AlignHCenter | Qt::AlignBottom, label);
        painter.drawText(QRectF(map.left() - labels - 4, map.top() + middle - metrics.height() / 2,
                                labels, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, label);
    }
}

void ErrorMapView::drawLegend(QPainter &painter, const QRectF &legend) const
{
    const QFontMetricsF metrics(painter.font());
    const qreal barHeight = metrics.height() * 0.8;
    const QRectF bar(legend.left(), legend.top(), legend.width(), barHeight);
    QLinearGradient gradient(bar.topLeft(), bar.topRight());
    const double scale = colours.scaleCents();
    // Nine stops run from -scale over 0 in the middle to +scale. With a scale of 20 cents, k = 6
    // puts the colour for +10 at 0.75 of the bar.
    for (int k = 0; k <= 8; ++k)
        gradient.setColorAt(k / 8.0, ErrorShading::errorColour(scale * (k - 4) / 4.0, scale));
    painter.fillRect(bar, gradient);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(bar);

    // The ends in words where they fit, in numbers alone where the map is narrow.
    painter.setPen(palette().color(QPalette::Text));
    // A text such as "20.000" shortens to "20", while "2.500" stays as it is.
    const QString scaleText = centsText(scale).remove(QStringLiteral(".000"));
    QString flat = QStringLiteral("\u2212%1 c flat").arg(scaleText);
    QString sharp = QStringLiteral("+%1 c sharp").arg(scaleText);
    const QString middle = QStringLiteral("0");
    // The three texts are drawn into one rectangle and nothing else keeps them apart, so the long
    // forms need 24 units to spare.
    if (metrics.horizontalAdvance(flat + sharp + middle) + 24 > bar.width()) {
        flat = QStringLiteral("\u2212%1").arg(scaleText);
        sharp = QStringLiteral("+%1 c").arg(scaleText);
    }
    const QRectF labels(bar.left(), bar.bottom() + 1, bar.width(), metrics.height());
    painter.drawText(labels, Qt::AlignLeft, flat);
    painter.drawText(labels, Qt::AlignHCenter, middle);
    painter.drawText(labels, Qt::AlignRight, sharp);

    const QRectF grey(bar.left(), labels.bottom() + 3, barHeight, barHeight);
    painter.fillRect(grey, ErrorShading::lightWeightColour());
    painter.drawText(QRectF(grey.right() + 4, grey.top() - 2, bar.width(), metrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("weight below %1")
                         .arg(QString::fromStdString(formatLongDouble(threshold, 3, false))));
}

// The area has to be the one given to render, or the cells found are not those on the screen. On a
// map 300 wide with 12 cells, a point 130 from its left edge gives 130 / 300 * 12 = 5.2, column 5.
std::optional<std::pair<int, int>> ErrorMapView::cellAt(const QRectF &area,
                                                        const QPointF &point) const
{
    if (cells.isNull())
        return std::nullopt;
    const QRectF map = mapRect(area);
    if (!map.contains(point))
        return std::nullopt;
    const int count = cells.width();
    // QRectF::contains accepts the right and bottom edges too, where the quotient reaches count;
    // the clamp puts such points into the last cell.
    const int column =
        std::clamp(int((point.x() - map.left()) / map.width() * count), 0, count - 1);
    const int row = std::clamp(int((point.y() - map.top()) / map.height() * count), 0, count - 1);
    return std::make_pair(row, column);
}

QString ErrorMapView::cellText(int row, int column) const
{
    // No interval is stored from a note to itself; the empty text makes mouseMoveEvent hide the
    // tooltip.
    if (!analysis || row == column)
        return QString();
    const auto &notes = analysis->notes();
    const int from = notes[std::size_t(row)].note;
    const int to = notes[std::size_t(column)].note;
    // Pairs are stored low note first, so the lookup orders the two positions and the sign is
    // turned for cells below the diagonal. If 2 to 5 is stored with -2 cents, row 5, column 2
    // reads +2.
    const TuningAnalysis::IntervalError &interval =
        analysis
            ->intervals()[analysis->intervalIndex(std::min(row, column), std::max(row, column))];
    const double error = row < column ? interval.errorCents : -interval.errorCents;
    return QStringLiteral("Notes %1: %2 cents, weight %3")
        .arg(QStringLiteral("%1-%2").arg(from + 1).arg(to + 1), signedCentsText(error),
             QString::fromStdString(formatLongDouble(interval.weight, 4, false)));
}

void ErrorMapView::mouseMoveEvent(QMouseEvent *event)
{
    const std::optional<std::pair<int, int>> cell = cellAt(QRectF(rect()), event->position());
    const QString text = cell ? cellText(cell->first, cell->second) : QString();
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPosition().toPoint(), text, this);
    TuningPicture::mouseMoveEvent(event);
}

void ErrorMapView::mousePressEvent(QMouseEvent *event)
{
    const std::optional<std::pair<int, int>> cell = cellAt(QRectF(rect()), event->position());
    if (event->button() == Qt::LeftButton && cell) {
        const auto &notes = analysis->notes();
        // Table notes go out rather than positions, so that the receiver need not know which notes
        // are tuned. A diagonal cell is reported as well, with both notes equal.
        emit cellClicked(notes[std::size_t(cell->first)].note,
                         notes[std::size_t(cell->second)].note);
        return;
    }
    TuningPicture::mousePressEvent(event);
}
