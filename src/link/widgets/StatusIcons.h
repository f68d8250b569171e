#pragma once

#include <QIcon>

// Small round icons drawn in code: red for errors, amber for warnings, and the page images.
namespace StatusIcons {
QIcon Error();
QIcon Warning();
QIcon Circle(const QColor& color, int size = 16);
} // namespace StatusIcons
