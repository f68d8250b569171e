#pragma once

#include "async/TaskFwd.h"

#include <QByteArray>
#include <QWidget>
#include <functional>

class QTreeWidget;
struct PageContext;

// The work-area page "PanelDEngineParam": the live engine quantities of the engine data
// record with their units, polled while shown.
class EngineParamPage : public QWidget {
    Q_OBJECT
public:
    static const QString kEmptyRecordError; // the warning when the record is empty
    // The warning when a record of `size` bytes is too short for some row.
    static QString ShortRecordError(int size);

    explicit EngineParamPage(PageContext& ctx, QWidget* parent = nullptr);

    // One refresh: clear the values, read the engine data record, fill the rows.
    Task<void> TimerEngineParamTimer();

    // Empties every row's value.
    void ClearRows();
    // Decodes an engine data record payload (its length decides the layout) and writes the
    // rows in the page's fill order. A row whose bytes lie beyond the payload's end is left
    // as it is; false when there was such a row.
    bool FillRows(const QByteArray& payload);

    QTreeWidget* LvEngineParam() const { return lvEngineParam_; }

    // Another view of the same record (the dashboard): while it is shown the page polls for
    // it as if shown itself, and each record read (empty for a failed read) is handed to it.
    void SetAlsoShown(std::function<bool()> shown) { alsoShown_ = std::move(shown); }
    // The page is shown, or its other view is: the record is polled.
    bool Polled() const { return isVisible() || (alsoShown_ && alsoShown_()); }

signals:
    void RecordRead(const QByteArray& payload);

private:
    Task<void> Poll();

    PageContext& ctx_;
    QTreeWidget* lvEngineParam_;
    std::function<bool()> alsoShown_;
};
