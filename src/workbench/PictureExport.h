#pragma once

#include "workbench/PlotPainter.h"

#include <QImage>
#include <QSize>
#include <QString>

// The time plot as a file: PNG (or another raster format Qt writes) , SVG or PDF, by the
// file's suffix.
namespace PictureExport {

QImage Render(const PlotPicture& picture, const QSize& size);
bool Save(const PlotPicture& picture, const QString& path, const QSize& size, QString* error);

} // namespace PictureExport
