#pragma once

#include <QWidget>

class Drive;
class PlotViewState;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

// The quantities to plot: grouped as the pages list them, each with the page's caption and
// its unit, found by typing part of a caption or a name. A check puts a quantity on a lane of
// its own; "Общая полоса" moves the current one onto a lane with the same unit, "Своя полоса"
// back onto its own. Quantities the drive does not hold are greyed.
class ChannelPicker : public QWidget {
    Q_OBJECT
public:
    ChannelPicker(PlotViewState& view, QWidget* parent = nullptr);

    void SetDrive(const Drive* drive);
    // Checks follow the lanes.
    void Refresh();
    void SetFilter(const QString& text);
    QTreeWidget* List() const { return list_; }
    // The item of a quantity.
    QTreeWidgetItem* Item(int channel) const;

signals:
    void LanesChanged();

private:
    void ItemChanged(QTreeWidgetItem* item);
    int CurrentChannel() const;

    PlotViewState& view_;
    const Drive* drive_ = nullptr;
    QLineEdit* search_;
    QTreeWidget* list_;
    bool refreshing_ = false;
};
