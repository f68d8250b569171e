#pragma once

#include <QWidget>

// A small key to a colour scale: the scale as a strip from its lowest colour to its highest,
// with the values at both ends. Empty until it has a range.
class ColorLegend : public QWidget {
    Q_OBJECT
public:
    explicit ColorLegend(QWidget* parent = nullptr);

    void SetRange(int low, int high);
    void ClearRange();
    bool HasRange() const { return hasRange_; }
    int Low() const { return low_; }
    int High() const { return high_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool hasRange_ = false;
    int low_ = 0;
    int high_ = 0;
};
