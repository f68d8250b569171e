/*
 * Turns a PlotPicture into an image file, choosing the backend from the lowercased path suffix.
 * SVG and PDF are painted as vectors through QSvgGenerator and QPdfWriter. Any other suffix goes
 * through Render to a raster QImage, whose save picks the format from the suffix. Every backend
 * paints with PlotPainter onto the same rectangle, from the origin, at the requested size.
 */
#include "workbench/PictureExport.h"

#include "common/FileReason.h"

#include <QDir>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>

namespace {

// Explains a failed write. A suffix outside the known raster and vector kinds is blamed on the
// suffix; otherwise FileReason is asked why the path cannot be written.
QString Reason(const QString& suffix, const QString& path) {
    static const QStringList kinds = {QStringLiteral("png"),  QStringLiteral("svg"),
                                      QStringLiteral("pdf"),  QStringLiteral("jpg"),
                                      QStringLiteral("jpeg"), QStringLiteral("bmp")};
    if (!kinds.contains(suffix))
        return QStringLiteral("неизвестный вид изображения «.") + suffix +
               QStringLiteral("»: нужен .png, .svg или .pdf");
    return FileReason::ForWriting(path);
}

} // namespace

namespace PictureExport {

QImage Render(const PlotPicture& picture, const QSize& size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    PlotPainter(picture).Paint(painter, QRect(QPoint(0, 0), size));
    return image;
}

bool Save(const PlotPicture& picture, const QString& path, const QSize& size, QString* error) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QRect area(QPoint(0, 0), size);
    bool ok = false;
    if (suffix == QLatin1String("svg")) {
        QSvgGenerator svg;
        svg.setFileName(path);
        svg.setSize(size);
        svg.setViewBox(area);
        svg.setTitle(QFileInfo(path).completeBaseName());
        QPainter painter;
        ok = painter.begin(&svg);
        if (ok) {
            PlotPainter(picture).Paint(painter, area);
            ok = painter.end();
        }
    } else if (suffix == QLatin1String("pdf")) {
        QPdfWriter pdf(path);
        // A page sized in points at a resolution of 72 makes one device unit one point, so `area`
        // maps one to one onto the page: 1600x900 gives a 1600 by 900 point page.
        pdf.setPageSize(QPageSize(QSizeF(size), QPageSize::Point));
        pdf.setPageMargins(QMarginsF());
        pdf.setResolution(72);
        QPainter painter;
        ok = painter.begin(&pdf);
        if (ok) {
            PlotPainter(picture).Paint(painter, area);
            ok = painter.end();
        }
    } else {
        ok = Render(picture, size).save(path);
    }
    // A missing or empty file counts as a failure even when the writer reported success.
    ok = ok && QFileInfo(path).size() > 0;
    if (!ok && error)
        *error = QStringLiteral("Не удалось записать изображение ") +
                 QDir::toNativeSeparators(path) + QStringLiteral(": ") + Reason(suffix, path);
    return ok;
}

} // namespace PictureExport
