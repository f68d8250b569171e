#include "app/WindowPlacement.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>

void CentreOnScreen(QWidget* window) {
    const QRect area = window->screen()->geometry();
    const QSize outer = window->frameGeometry().size();
    const QPoint corner(area.left() + std::max(0, (area.width() - outer.width()) / 2),
                        area.top() + std::max(0, (area.height() - outer.height()) / 2));
    window->move(corner);
}
