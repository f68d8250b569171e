#include "workbench/WrappedCaptionDelegate.h"

#include <QApplication>
#include <QHeaderView>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <algorithm>

WrappedCaptionDelegate::WrappedCaptionDelegate(QTreeView* view)
    : QStyledItemDelegate(view), view_(view) {
    view->setItemDelegate(this);
    view->setWordWrap(true);
    view->setUniformRowHeights(false);
    view->setTextElideMode(Qt::ElideNone);
    // A view keeps the heights it measured: once the column is wider or narrower, measure again
    // (after the resize is over, not inside it).
    auto* remeasure = new QTimer(this);
    remeasure->setSingleShot(true);
    remeasure->setInterval(0);
    connect(remeasure, &QTimer::timeout, view, &QTreeView::doItemsLayout);
    connect(view->header(), &QHeaderView::sectionResized, remeasure,
            [remeasure](int, int oldSize, int newSize) {
                if (oldSize != newSize)
                    remeasure->start();
            });
}

QSize WrappedCaptionDelegate::sizeHint(const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QSize plain = QStyledItemDelegate::sizeHint(option, index);
    int depth = view_->rootIsDecorated() ? 1 : 0;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        ++depth;
    const QStyle* style = view_->style() ? view_->style() : QApplication::style();
    // What the row gives the text: the column less the indentation, the check box and the
    // margins on either side of each.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &opt, view_) + 1;
    int width = view_->columnWidth(index.column()) - depth * view_->indentation() - 4 * margin;
    if (opt.features & QStyleOptionViewItem::HasCheckIndicator)
        width -= style->pixelMetric(QStyle::PM_IndicatorWidth, &opt, view_) + 2 * margin;
    if (width <= 0 || opt.text.isEmpty())
        return plain;
    const QRect text = opt.fontMetrics.boundingRect(QRect(0, 0, width, 1 << 20),
                                                    Qt::TextWordWrap | Qt::AlignLeft, opt.text);
    return {std::min(plain.width(), view_->columnWidth(index.column())),
            std::max(plain.height(), text.height() + 2 * margin)};
}
