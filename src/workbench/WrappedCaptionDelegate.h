#pragma once

#include <QStyledItemDelegate>

class QTreeView;

// Captions of a one-column tree wrapped to the column's width, so a narrow list still shows
// whole names ("Соотношение Воздух/Топливо" on two lines, not cut). Rows are measured at the
// column's current width and measured again whenever it changes.
class WrappedCaptionDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Installs itself on `view` and turns on its word wrap.
    explicit WrappedCaptionDelegate(QTreeView* view);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QTreeView* view_;
};
