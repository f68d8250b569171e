#pragma once

#include <QColor>
#include <QList>
#include <QSlider>
#include <QString>

// The replay's position slider with the recording's events marked as ticks under its groove,
// each told by its tooltip.
class EventSlider : public QSlider {
    Q_OBJECT
public:
    struct Mark {
        qint64 value = 0; // on the slider's scale
        QString text;     // the tooltip
        QColor colour;
    };

    explicit EventSlider(QWidget* parent = nullptr);

    void SetMarks(QList<Mark> marks);
    const QList<Mark>& Marks() const { return marks_; }
    // Where a mark's tick is drawn, in the slider's coordinates.
    int TickX(qint64 value) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRect Groove() const;

    QList<Mark> marks_;
};
