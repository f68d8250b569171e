/*
 * Draws round status icons in code. Error and Warning each build their circle once, in a
 * function-local static, and return that icon on every later call.
 */
#include "link/widgets/StatusIcons.h"

#include <QPainter>
#include <QPixmap>

namespace StatusIcons {

QIcon Circle(const QColor& color, int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color.darker(150), 1));
    p.setBrush(color);
    // The 1.5 inset keeps the 1-pixel outline inside the pixmap: for size 16 the ellipse spans 1.5
    // to 14.5.
    p.drawEllipse(QRectF(1.5, 1.5, size - 3, size - 3));
    return QIcon(pm);
}

QIcon Error() {
    static const QIcon icon = Circle(QColor(220, 30, 30));
    return icon;
}

QIcon Warning() {
    static const QIcon icon = Circle(QColor(255, 176, 0));
    return icon;
}

} // namespace StatusIcons
