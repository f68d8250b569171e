#pragma once

#include "workbench/MarkersFile.h"

#include <QWidget>
#include <functional>
#include <vector>

class QComboBox;
class QPushButton;

// The drive's markers in a list to pick from: picking one puts the cursor on it; "Изменить"
// gives it the note typed beside it, "Удалить" takes it away.
class MarkerBar : public QWidget {
    Q_OBJECT
public:
    // The text a marker is listed by ("0:01:30 подъём"), from its moment on the timeline.
    using Label = std::function<QString(const DriveMarker& marker)>;

    MarkerBar(Label label, QWidget* parent = nullptr);

    void SetMarkers(const std::vector<DriveMarker>& markers);
    // The marker picked, or -1.
    int Current() const;
    QComboBox* List() const { return list_; }

signals:
    void Picked(int index);
    void EditRequested(int index);
    void RemoveRequested(int index);

private:
    Label label_;
    QComboBox* list_;
    QPushButton* edit_;
    QPushButton* remove_;
};
