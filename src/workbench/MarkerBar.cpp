/*
 * A row widget with a combo box of marker labels, built by the supplied label function, plus edit
 * and remove buttons. Choosing an entry emits Picked with its index, and each button emits its
 * request with the current index only when an entry is selected. The indices are positions in the
 * vector last given to SetMarkers, so the owner must resolve them against that same vector.
 */
#include "workbench/MarkerBar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>

MarkerBar::MarkerBar(Label label, QWidget* parent) : QWidget(parent), label_(std::move(label)) {
    list_ = new QComboBox(this);
    list_->setObjectName(QStringLiteral("WorkbenchMarkers"));
    list_->setToolTip(QStringLiteral("Метки записи: выбранная ставит курсор на себя"));
    list_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    list_->setMinimumContentsLength(14);
    edit_ = new QPushButton(QStringLiteral("Изменить"), this);
    edit_->setObjectName(QStringLiteral("WorkbenchEditMarker"));
    edit_->setToolTip(QStringLiteral("Заменить заметку выбранной метки текстом из поля заметки"));
    remove_ = new QPushButton(QStringLiteral("Удалить"), this);
    remove_->setObjectName(QStringLiteral("WorkbenchRemoveMarker"));
    remove_->setToolTip(QStringLiteral("Удалить выбранную метку"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_);
    layout->addWidget(edit_);
    layout->addWidget(remove_);
    // QComboBox::activated fires only on a user's choice, not on the setCurrentIndex calls in
    // SetMarkers, so refreshing the list does not move the cursor.
    connect(list_, &QComboBox::activated, this, &MarkerBar::Picked);
    connect(edit_, &QPushButton::clicked, this, [this] {
        if (Current() >= 0)
            emit EditRequested(Current());
    });
    connect(remove_, &QPushButton::clicked, this, [this] {
        if (Current() >= 0)
            emit RemoveRequested(Current());
    });
    // Starts empty, so all three controls start disabled.
    SetMarkers({});
}

void MarkerBar::SetMarkers(const std::vector<DriveMarker>& markers) {
    // The selected position survives a refresh, clamped to the new length: position 5 with 3
    // markers becomes 2. A -1 left by min falls back to the first entry when any exist.
    const int keep = list_->currentIndex();
    list_->clear();
    for (const DriveMarker& m : markers)
        list_->addItem(label_(m));
    list_->setCurrentIndex(std::min(keep, list_->count() - 1));
    if (list_->currentIndex() < 0 && list_->count() > 0)
        list_->setCurrentIndex(0);
    const bool any = !markers.empty();
    list_->setEnabled(any);
    edit_->setEnabled(any);
    remove_->setEnabled(any);
}

// -1 when the list is empty.
int MarkerBar::Current() const {
    return list_->currentIndex();
}
