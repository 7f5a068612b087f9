#pragma once

#include "window/tuningpicture.h"

#include <memory>

class TuningAnalysis;

// One period as a line of cents: a grid of 12 equal steps, the targets that the lowest tuned
// note (note 1 when it is tuned) asks for below the line, the tuned notes above it, and
// between each pair a bar in the error colours showing how far the note was pulled.
// Pitches beyond the period are folded into it.
class PitchLineView : public TuningPicture
{
    Q_OBJECT

public:
    explicit PitchLineView(QWidget *parent = nullptr);

    // periodCents: the repetition interval, 1200 for an octave.
    void setAnalysis(std::shared_ptr<const TuningAnalysis> analysis, double periodCents);

    void render(QPainter &painter, const QRectF &area) const override;
    QString fileStem() const override { return QStringLiteral("pitch-line"); }
    QSize sizeHint() const override { return QSize(480, 200); }
    QSize minimumSizeHint() const override { return QSize(240, 140); }

private:
    std::shared_ptr<const TuningAnalysis> analysis;
    double period = 1200;
};
