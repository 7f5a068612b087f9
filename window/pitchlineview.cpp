/*
 * Draws a tuning on a horizontal line one period long, with each note's target, its tuned place
 * and the pull between them. setAnalysis() stores the data with a usable period and asks for a
 * repaint; render() then derives the whole layout from the given area and the font height, keeping
 * nothing between calls. Notes beyond the period are folded back onto the line. One rounded error
 * scale serves the colours, the bar lengths and the figure in the legend, so these must stay in
 * step.
 */
#include "window/pitchlineview.h"

#include "model/tuninganalysis.h"
#include "table/errorshading.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// Into [0, period]: the note a whole period up stays at its right end.
double folded(double cents, double period)
{
    if (cents >= 0 && cents <= period * (1 + 1e-12))
        return cents;
    return cents - period * std::floor(cents / period);
}

} // namespace

PitchLineView::PitchLineView(QWidget *parent) : TuningPicture(parent)
{
    setObjectName(QStringLiteral("pitchLine"));
    setMinimumHeight(140);
}

void PitchLineView::setAnalysis(std::shared_ptr<const TuningAnalysis> newAnalysis,
                                double periodCents)
{
    analysis = std::move(newAnalysis);
    // Zero, negative, infinite and NaN periods all fall back to 1200, since folding and placing
    // both divide by the period.
    period = periodCents > 0 && std::isfinite(periodCents) ? periodCents : 1200;
    update();
}

void PitchLineView::render(QPainter &painter, const QRectF &area) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(area, palette().color(QPalette::Base));
    const QFont font = labelFont(area);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const QColor text = palette().color(QPalette::Text);
    const QColor grid = palette().color(QPalette::Mid);

    // Has to precede the drawing below, which takes the first note without asking. The painter is
    // restored on this way out too.
    if (!analysis || analysis->isEmpty()) {
        painter.setPen(text);
        painter.drawText(area, Qt::AlignCenter, QStringLiteral("No tuning yet"));
        painter.restore();
        return;
    }

    // Half a label fits beyond each end of the line, as labels are centred on their marks.
    const qreal margin = metrics.horizontalAdvance(QStringLiteral("1200")) / 2 + 6;
    const qreal left = area.left() + margin;
    const qreal width = std::max<qreal>(1, area.width() - 2 * margin);
    const qreal lineHeight = metrics.height();
    const qreal legendBottom = area.top() + lineHeight + 4;
    // The middle of what remains under the legend's line. With height 140 and line height 16, the
    // axis lies 78 below the top and reach is 38, which leaves room for the step labels
    // underneath.
    const qreal axis = area.top() + (area.height() + lineHeight) / 2;
    const qreal reach = std::max<qreal>(
        lineHeight,
        std::min<qreal>((area.height() - lineHeight) / 2 - lineHeight * 1.5, lineHeight * 6));
    const auto xOf = [&](double cents) {
        return left + width * cents / period;
    };

    // Legend: what the marks are.
    painter.setPen(text);
    painter.drawText(QRectF(area.left() + 6, area.top() + 2, area.width() - 12, lineHeight),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("\u25cf tuned   \u25bd target from note %1   "
                                    "\u2503 pull, full at \u00b1%2 c")
                         .arg(analysis->notes().front().note + 1)
                         .arg(ErrorShading::roundedScale(analysis->largestErrorCents())));

    // The grid of 12 equal steps, labelled as often as the width allows.
    const int steps = int(std::floor(period / 100 + 1e-9));
    const qreal labelWidth = metrics.horizontalAdvance(QStringLiteral("0000")) + 4;
    int labelEvery = 1;
    // At width 300 and period 1200 a step takes 25 pixels; if a label needs 32, every second step
    // gets one. The bound on steps ends the search on very narrow lines.
    while (labelEvery < steps && width * 100 * labelEvery / period < labelWidth)
        ++labelEvery;
    for (int step = 0; step <= steps; ++step) {
        const qreal x = xOf(step * 100.0);
        painter.setPen(QPen(grid, 1, step % 12 == 0 ? Qt::SolidLine : Qt::DotLine));
        painter.drawLine(QPointF(x, axis - reach), QPointF(x, axis + reach));
        if (step % labelEvery == 0) {
            painter.setPen(text);
            painter.drawText(QRectF(x - labelWidth / 2, axis + reach + 2, labelWidth, lineHeight),
                             Qt::AlignCenter, QString::number(step * 100));
        }
    }
    painter.setPen(QPen(text, 1.5));
    painter.drawLine(QPointF(xOf(0), axis), QPointF(xOf(period), axis));

    const auto &notes = analysis->notes();
    const double scale = ErrorShading::roundedScale(analysis->largestErrorCents());
    const qreal mark = std::max<qreal>(3, lineHeight / 3);
    qreal lastLabelRight = -1e9;
    for (std::size_t k = 0; k < notes.size(); ++k) {
        // The interval from the first note to note k gives the target; the first note is its own
        // origin. A target ratio of 0 would give minus infinity here, and NaN once folded.
        const double unfoldedTarget =
            k == 0
                ? 0
                : 1200 *
                      std::log2(analysis->intervals()[analysis->intervalIndex(0, int(k))].target);
        // Both by the target's fold, so that a pair never lands at opposite ends of the line.
        const double target = folded(unfoldedTarget, period);
        // Target 2395 and tuning 2405 with period 1200 become 1195 and 1205, 10 cents apart as
        // before. Folded on its own, the tuning would land at 5. A tuned mark may therefore lie
        // slightly past an end of the line.
        const double tuned = notes[k].cents - (unfoldedTarget - target);
        // Nothing sensible to place; infinite coordinates would only trouble the painter.
        if (!std::isfinite(tuned) || !std::isfinite(target))
            continue;
        const qreal x = xOf(tuned);
        const qreal targetX = xOf(target);
        // The pull from target to tuning, in the error map's colours.
        painter.setPen(QPen(ErrorShading::errorColour(tuned - target, scale), mark * 0.9,
                            Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(QPointF(targetX, axis), QPointF(x, axis));

        QPainterPath triangle;
        triangle.moveTo(targetX - mark, axis + mark * 0.6);
        triangle.lineTo(targetX + mark, axis + mark * 0.6);
        triangle.lineTo(targetX, axis + mark * 2.4);
        triangle.closeSubpath();
        painter.setPen(QPen(text, 1));
        // The brush is still filled from the previous note's dot, and the target has to stay
        // hollow.
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(triangle);

        painter.setBrush(text);
        painter.drawLine(QPointF(x, axis), QPointF(x, axis - reach * 0.6));
        painter.drawEllipse(QPointF(x, axis - reach * 0.6), mark, mark);

        // The pull magnified, downwards from the target: the line alone shows a few cents as
        // next to nothing.
        const qreal pullTop = axis + mark * 2.4 + 2;
        // A full bar ends 2 pixels short of reach, clear of the step labels. An error of half the
        // scale fills half of this room, and larger errors than the scale are cut at the full
        // length.
        const qreal pullRoom = std::max<qreal>(0, reach - mark * 2.4 - 4);
        const qreal pull = std::min(1.0, std::fabs(tuned - target) / scale) * pullRoom;
        if (pull > 0.5)
            painter.fillRect(QRectF(targetX - mark / 2, pullTop, mark, pull),
                             ErrorShading::errorColour(tuned - target, scale));

        const QString label = QString::number(notes[k].note + 1);
        const qreal labelHalf = metrics.horizontalAdvance(label) / 2 + 1;
        // A number is left out where it would touch the last one drawn or run into the legend.
        // Notes folded back to the left stay unnumbered until they pass that last label.
        if (x - labelHalf > lastLabelRight &&
            axis - reach * 0.6 - mark - lineHeight > legendBottom) {
            painter.drawText(QRectF(x - labelHalf, axis - reach * 0.6 - mark - lineHeight,
                                    2 * labelHalf, lineHeight),
                             Qt::AlignCenter, label);
            lastLabelRight = x + labelHalf;
        }
    }
    painter.restore();
}
