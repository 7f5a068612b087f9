/*
 * Puts a subclass's drawing on screen or into a file, always through the virtual render, so
 * screen, PNG and SVG share one painting path. The context menu leads to saveWithDialog, which
 * hands the chosen path to saveTo and emits the text it returns. saveTo paints into a temporary
 * file and replaces the target only at the final commit.
 */
#include "window/tuningpicture.h"

#include "model/writetarget.h"

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>

#include <algorithm>

QString TuningPicture::saveTo(const QString &path) const
{
    const QString name = QFileInfo(path).fileName();
    if (const QString problem = writeTargetProblem(path); !problem.isEmpty())
        return QStringLiteral("Could not write %1: %2").arg(name, problem);
    // Written beside the target and renamed into place: a failed save leaves the old picture.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("Could not write %1: %2").arg(name, file.errorString());
    // A small widget still gives a usable picture: 100 by 500 is saved as 320 by 500.
    const QSize size = this->size().expandedTo(QSize(320, 200));
    const QRectF area(QPointF(0, 0), size);
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        QSvgGenerator generator;
        generator.setOutputDevice(&file);
        generator.setSize(size);
        generator.setViewBox(area);
        generator.setTitle(fileStem());
        generator.setDescription(QStringLiteral("Made by Corvanth"));
        QPainter painter;
        // Returning before commit drops the temporary file, so the target keeps its old content.
        if (!painter.begin(&generator))
            return QStringLiteral("Could not write %1").arg(name);
        render(painter, area);
        // Ending the painter completes the SVG in the file, so it must come before commit.
        painter.end();
    } else {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, so the background must be filled before
        // painting.
        image.fill(palette().color(QPalette::Base));
        {
            // The inner scope ends the painter before the image is encoded.
            QPainter painter(&image);
            render(painter, area);
        }
        if (!image.save(&file, "PNG"))
            return QStringLiteral("Could not write %1").arg(name);
    }
    if (!file.commit())
        return QStringLiteral("Could not write %1: %2").arg(name, file.errorString());
    return QString();
}

void TuningPicture::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    render(painter, QRectF(rect()));
}

QFont TuningPicture::labelFont(const QRectF &area) const
{
    QFont font = this->font();
    // pointSizeF is -1 for a font sized in pixels, hence the fallback of 9.
    const qreal base = font.pointSizeF() > 0 ? font.pointSizeF() : 9;
    // The shorter side sets the scale: with a 9 point base, 450 gives 9, 900 is capped at 1.4 and
    // gives 12.6, and 300 is held at 0.9 and gives 8.1.
    const qreal scaled = base * std::clamp(std::min(area.width(), area.height()) / 450.0, 0.9, 1.4);
    font.setPointSizeF(std::max<qreal>(8, scaled));
    return font;
}

void TuningPicture::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    connect(menu.addAction(QStringLiteral("Save as PNG...")), &QAction::triggered, this,
            [this] { saveWithDialog(QStringLiteral("png")); });
    connect(menu.addAction(QStringLiteral("Save as SVG...")), &QAction::triggered, this,
            [this] { saveWithDialog(QStringLiteral("svg")); });
    menu.exec(event->globalPos());
}

void TuningPicture::saveWithDialog(const QString &suffix)
{
    QFileDialog dialog(this, QStringLiteral("Save Picture"), QDir::currentPath(),
                       suffix == u"svg" ? QStringLiteral("SVG pictures (*.svg)")
                                        : QStringLiteral("PNG pictures (*.png)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(suffix);
    dialog.selectFile(fileStem() + u'.' + suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString problem = saveTo(dialog.selectedFiles().constFirst());
    // Emitted after a successful save too, then with an empty text.
    emit message(problem);
}
