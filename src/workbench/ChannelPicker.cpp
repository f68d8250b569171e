/*
 * Lists each channel of WorkbenchChannels::All() in a tree. A new top-level group starts wherever
 * the group text changes from the previous channel. Each child keeps its channel index in
 * kChannelRole and has a check box. Checks go both ways with PlotViewState: ItemChanged passes
 * user checks to Add or Remove, and Refresh writes view_.Shows back while refreshing_ stops the
 * echo. The lane buttons act on the current item. LanesChanged is emitted after each change the
 * picker makes to the view.
 */
#include "workbench/ChannelPicker.h"

#include "workbench/Drive.h"
#include "workbench/PlotViewState.h"
#include "workbench/WrappedCaptionDelegate.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Holds the index into All(); group items lack it, which is how ItemChanged and CurrentChannel
// tell them apart.
constexpr int kChannelRole = Qt::UserRole + 1;
}

ChannelPicker::ChannelPicker(PlotViewState& view, QWidget* parent) : QWidget(parent), view_(view) {
    setObjectName(QStringLiteral("WorkbenchPicker"));
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("WorkbenchSearch"));
    search_->setPlaceholderText(QStringLiteral("Поиск величины"));
    search_->setClearButtonEnabled(true);
    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("WorkbenchChannels"));
    list_->setHeaderHidden(true);
    list_->setColumnCount(1);
    // Names whole however narrow the list: wrapped, and on hover.
    new WrappedCaptionDelegate(list_);
    QTreeWidgetItem* group = nullptr;
    const auto& all = WorkbenchChannels::All();
    for (int c = 0; c < int(all.size()); ++c) {
        const WorkbenchChannel& ch = all[std::size_t(c)];
        // A group is only reused while consecutive channels share it, so a group split apart in
        // All() appears twice.
        if (!group || group->text(0) != ch.group) {
            group = new QTreeWidgetItem(list_, {ch.group});
            // Group items are enabled only: neither selectable nor checkable.
            group->setFlags(Qt::ItemIsEnabled);
            group->setExpanded(true);
        }
        auto* item = new QTreeWidgetItem(group, {ch.CaptionWithUnit()});
        item->setData(0, kChannelRole, c);
        // The whole caption on hover, however narrow the list.
        item->setToolTip(0,
                         ch.CaptionWithUnit() + QStringLiteral(" (") + ch.name + QLatin1Char(')'));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // Every channel starts unchecked; Refresh sets the real states.
        item->setCheckState(0, Qt::Unchecked);
    }
    auto* share = new QPushButton(QStringLiteral("Общая полоса"), this);
    share->setObjectName(QStringLiteral("WorkbenchShareLane"));
    share->setToolTip(QStringLiteral("На полосу с той же единицей"));
    auto* own = new QPushButton(QStringLiteral("Своя полоса"), this);
    own->setObjectName(QStringLiteral("WorkbenchOwnLane"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(share);
    buttons->addWidget(own);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(search_);
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);

    connect(search_, &QLineEdit::textChanged, this, &ChannelPicker::SetFilter);
    connect(list_, &QTreeWidget::itemChanged, this, &ChannelPicker::ItemChanged);
    connect(share, &QPushButton::clicked, this, [this] {
        // CurrentChannel gives -1 for a group or no selection. LanesChanged is emitted only when
        // ShareLane reports a move.
        if (const int c = CurrentChannel(); c >= 0 && view_.ShareLane(c))
            emit LanesChanged();
    });
    connect(own, &QPushButton::clicked, this, [this] {
        // Only a shown channel can be moved back onto its own lane.
        if (const int c = CurrentChannel(); c >= 0 && view_.Shows(c)) {
            view_.OwnLane(c);
            emit LanesChanged();
        }
    });
}

void ChannelPicker::SetDrive(const Drive* drive) {
    drive_ = drive;
    // Greying depends on the drive, so it is redone at once.
    Refresh();
}

// Linear search over all groups; null when no item holds this index.
QTreeWidgetItem* ChannelPicker::Item(int channel) const {
    for (int g = 0; g < list_->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = list_->topLevelItem(g);
        for (int i = 0; i < group->childCount(); ++i)
            if (group->child(i)->data(0, kChannelRole).toInt() == channel)
                return group->child(i);
    }
    return nullptr;
}

void ChannelPicker::Refresh() {
    // setCheckState and setForeground both emit itemChanged; the flag keeps ItemChanged from
    // writing those back into view_.
    refreshing_ = true;
    for (int c = 0; c < int(WorkbenchChannels::All().size()); ++c) {
        // Used without a null check; the constructor made an item for each index in All().
        QTreeWidgetItem* item = Item(c);
        item->setCheckState(0, view_.Shows(c) ? Qt::Checked : Qt::Unchecked);
        // Without a drive, no quantity is greyed.
        const bool held = !drive_ || drive_->Has(c);
        item->setForeground(0, held ? palette().text() : palette().placeholderText());
    }
    refreshing_ = false;
}

void ChannelPicker::SetFilter(const QString& text) {
    // Mirrors a filter set from outside into the search box; when the box itself calls this, the
    // texts already match.
    if (search_->text() != text)
        search_->setText(text);
    const QString needle = text.trimmed();
    for (int g = 0; g < list_->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = list_->topLevelItem(g);
        int shown = 0;
        for (int i = 0; i < group->childCount(); ++i) {
            QTreeWidgetItem* item = group->child(i);
            // An empty needle shows all. Otherwise it matches the caption or the tooltip, ignoring
            // case.
            const bool match = needle.isEmpty() ||
                               item->text(0).contains(needle, Qt::CaseInsensitive) ||
                               item->toolTip(0).contains(needle, Qt::CaseInsensitive);
            item->setHidden(!match);
            shown += match ? 1 : 0;
        }
        // A group with no matching child is hidden as a whole.
        group->setHidden(shown == 0);
    }
}

void ChannelPicker::ItemChanged(QTreeWidgetItem* item) {
    // Ignores groups and changes made during Refresh.
    if (refreshing_ || !item->data(0, kChannelRole).isValid())
        return;
    const int c = item->data(0, kChannelRole).toInt();
    const bool on = item->checkState(0) == Qt::Checked;
    // itemChanged also fires for changes other than the check; those leave the view alone.
    if (on == view_.Shows(c))
        return;
    if (on)
        view_.Add(c);
    else
        view_.Remove(c);
    emit LanesChanged();
}

int ChannelPicker::CurrentChannel() const {
    const QTreeWidgetItem* item = list_->currentItem();
    if (!item || !item->data(0, kChannelRole).isValid())
        return -1;
    return item->data(0, kChannelRole).toInt();
}
