/*
 * A window that serves as an IEventLog. LogEvent adds one row with a red or amber icon for each
 * error or warning and drops every other kind. Rows are only ever appended. Each resize recomputes
 * the single column's width from the list's width.
 */
#include "link/widgets/TFConnectionLog.h"

#include "common/Clock.h"
#include "common/TimeText.h"
#include "link/widgets/StatusIcons.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

TFConnectionLog::TFConnectionLog(IClock& clock, QWidget* parent)
    : QWidget(parent, Qt::Window), clock_(clock), list_(new QTreeWidget(this)) {
    setObjectName(QStringLiteral("FConnectionLog"));
    setWindowTitle(QStringLiteral("Состояние диагностической сессии"));
    // The window opens at a fixed position and size.
    setGeometry(241, 117, 549, 348);

    list_->setObjectName(QStringLiteral("LvDiagLog"));
    list_->setColumnCount(1);
    list_->setHeaderLabels({QStringLiteral("Ошибки/Предупреждения")});
    list_->setRootIsDecorated(false);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setUniformRowHeights(true);
    list_->setIconSize(QSize(16, 16));
    list_->header()->setStretchLastSection(false);
    list_->setStyleSheet(QStringLiteral("QTreeView::item { border-bottom: 1px solid #d0d0d0; }"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_);
}

// For an error from "Port" saying "no answer", the row reads "[Error] (<time>) Port: no answer".
// The time comes from the clock's time of day.
void TFConnectionLog::LogEvent(const QString& source, const QString& message, int kind) {
    const QString time = LongTimeText(clock_.TimeOfDay());
    QString prefix;
    if (kind == ekError)
        prefix = QStringLiteral("[Error] (");
    else if (kind == ekWarning)
        prefix = QStringLiteral("[Warning] (");
    else
        return;
    auto* row = new QTreeWidgetItem(list_);
    row->setText(0, prefix + time + QStringLiteral(") ") + source + QStringLiteral(": ") + message);
    row->setIcon(0, kind == ekError ? StatusIcons::Error() : StatusIcons::Warning());
    list_->viewport()->update();
}

void TFConnectionLog::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FormResize();
}

void TFConnectionLog::FormResize() {
    // stretchLastSection is off, so the column is sized here on each resize. For example, a 549-px
    // list gets a 527-px column.
    list_->setColumnWidth(0, list_->width() - 22);
    list_->viewport()->update();
}
