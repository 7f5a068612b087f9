#pragma once

#include <QString>
#include <QWidget>

// A picture of the tuning panel, painted with QPainter at whatever size it is given, so that
// the same code paints the widget, a PNG and an SVG. Its context menu saves it as either.
class TuningPicture : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;

    // Paints the picture into `area` of any paint device.
    virtual void render(QPainter &painter, const QRectF &area) const = 0;
    // Writes the picture at the widget's size, as SVG when the path ends in .svg and as PNG
    // otherwise; what went wrong, naming the file, or an empty text.
    QString saveTo(const QString &path) const;
    // What the file dialog suggests: "pitch-line", "error-map".
    virtual QString fileStem() const = 0;
    // Asks for a file name and saves there: suffix "png" or "svg". A failure goes to the
    // message signal.
    void saveWithDialog(const QString &suffix);

signals:
    // A line for the window's status bar.
    void message(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    // The font of labels: the widget's, never below 8 points, a little larger on large areas.
    QFont labelFont(const QRectF &area) const;
};
