// The link test page's histories as they grow: a history view holding 10^3 or 10^6 lines of
// the transport's usual mix (an exchange's seven lines, now and then an error line in
// Cyrillic), shown on screen and following its end. Measured in one run at both sizes:
//  - bytes per line, as the store counts them and as the heap grew while the lines came in;
//  - the time to append one line, and to append an exchange's seven and show them;
//  - the time to scroll to another place and repaint the view.
// A plain-text edit of 10^5 lines, as the histories were kept before, is measured alongside.
// Prints the figures and the ratios of 10^6 to 10^3; exits non-zero when a line costs more than
// 64 bytes at 10^6 lines or a ratio is over 2.

#include "common/Cp1251.h"
#include "link/widgets/HistoryView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QWindow>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kTimedAppends = 1000;
constexpr int kTimedExchanges = 100;
constexpr int kTimedScrolls = 100;
constexpr int kRuns = 21;

class SessionLines {
public:
    SessionLines() {
        mix_ = {QStringLiteral("- start transmiting - "),
                QStringLiteral("sent(cs): ") + Cp1251::Char(0x83),
                QStringLiteral("- stop transmiting - "),
                QStringLiteral("- start recieving -"),
                QStringLiteral("- stop recieving -"),
                QStringLiteral("- start recieving -"),
                QStringLiteral("- stop recieving -")};
    }
    // Line n of a long session: every 50th exchange also has an error line.
    const QString& operator[](long n) const {
        static const QString error = QStringLiteral("Несоответствие первого байта");
        const long exchange = n / 8;
        const long k = n % 8;
        if (k == 7)
            return exchange % 50 == 0 ? error : mix_[0];
        return mix_[std::size_t(k)];
    }

private:
    std::vector<QString> mix_;
};

double HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd); // large blocks are mapped, not in the arena
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool WaitExposed(QWidget& window) {
    QElapsedTimer waited;
    waited.start();
    while (!(window.windowHandle() && window.windowHandle()->isExposed())) {
        if (waited.elapsed() > 5000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// One history view of a given size on screen, with the times of its timed rounds.
class Subject {
public:
    // The error log's size on the page.
    explicit Subject(long lines) : lines_(lines) { view_.resize(481, 161); }

    bool Fill() {
        view_.show();
        if (!WaitExposed(view_)) {
            std::fprintf(stderr, "the view was never exposed\n");
            return false;
        }
        // Drawn once, so the font's caches are not counted as the lines' memory.
        Refill(100);
        view_.Clear();
        const double heapBefore = HeapInUse();
        Refill(lines_);
        heapBytesPerLine = (HeapInUse() - heapBefore) / double(lines_);
        storeBytesPerLine = double(view_.Store().Bytes()) / double(lines_);
        return true;
    }

    // One round of each timing. A round adds a few thousand lines, so the small view starts
    // each round again from 10^3 lines; the large one stays near 10^6.
    bool Round() {
        // Appends go into memory the heap has not handed out before, as a growing history's
        // do: a small view cleared and refilled would reuse its own freed memory and save the
        // first touch of new pages, which is most of the difference between two appends.
        HistoryView* growing = &view_;
        long n = n_;
        if (lines_ < 100000) {
            growing = grown_.emplace_back(std::make_unique<HistoryView>()).get();
            for (n = 0; n < lines_; ++n)
                growing->AppendLine(mix_[n]);
            QApplication::processEvents();
        }
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kTimedAppends; ++i)
            growing->AppendLine(mix_[n++]);
        appends_.push_back(double(timer.nsecsElapsed()) / 1e3 / kTimedAppends);
        QApplication::processEvents(); // the repaint the appends asked for, untimed
        if (!growing->IsFollowingEnd()) {
            std::fprintf(stderr, "the view stopped following the end\n");
            return false;
        }
        if (growing == &view_)
            n_ = n;
        else
            Refill(lines_);

        // An exchange's seven lines and the turn of the event loop that scrolls and repaints.
        timer.restart();
        for (int e = 0; e < kTimedExchanges; ++e) {
            for (int i = 0; i < 7; ++i)
                view_.AppendLine(mix_[n_++]);
            QApplication::processEvents();
        }
        exchanges_.push_back(double(timer.nsecsElapsed()) / 1e3 / kTimedExchanges);

        const int pageLines = view_.viewport()->height() / view_.LineHeight();
        QScrollBar* bar = view_.verticalScrollBar();
        timer.restart();
        for (int i = 0; i < kTimedScrolls; ++i) {
            bar->setValue(int(random_.bounded(quint32(bar->maximum() + 1))));
            view_.viewport()->repaint();
            if (view_.LinesPainted() < pageLines || view_.LinesPainted() > pageLines + 1) {
                std::fprintf(stderr, "a repaint drew %d lines for a view of %d\n",
                             view_.LinesPainted(), pageLines);
                return false;
            }
        }
        scrolls_.push_back(double(timer.nsecsElapsed()) / 1e3 / kTimedScrolls);
        bar->setValue(bar->maximum());
        return true;
    }

    double AppendUs() const { return Median(appends_); }
    double ExchangeUs() const { return Median(exchanges_); }
    double ScrollPaintUs() const { return Median(scrolls_); }

    double storeBytesPerLine = 0;
    double heapBytesPerLine = 0;

private:
    void Refill(long count) {
        view_.Clear();
        n_ = 0;
        while (n_ < count)
            view_.AppendLine(mix_[n_++]);
        QApplication::processEvents();
    }

    const long lines_;
    const SessionLines mix_;
    HistoryView view_;
    long n_ = 0;
    QRandomGenerator random_{13};
    std::vector<std::unique_ptr<HistoryView>> grown_;
    std::vector<double> appends_, exchanges_, scrolls_;
};

// The histories as they were kept before: a plain-text edit without undo, appended to.
double PlainTextEditBytesPerLine(long lines) {
    const SessionLines mix;
    QPlainTextEdit memo;
    memo.setLineWrapMode(QPlainTextEdit::NoWrap);
    memo.document()->setUndoRedoEnabled(false);
    const double heapBefore = HeapInUse();
    for (long n = 0; n < lines; ++n)
        memo.appendPlainText(mix[n]);
    return (HeapInUse() - heapBefore) / double(lines);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    Subject small(1000);
    Subject large(1000000);
    if (!small.Fill() || !large.Fill())
        return 2;
    // The two sizes take turns, so a busy moment of the machine falls on both alike.
    for (int r = 0; r < kRuns; ++r)
        if (!small.Round() || !large.Round())
            return 2;

    std::printf("history view, 481 x 161, following its end; medians of %d rounds\n", kRuns);
    std::printf("%10s %14s %14s %14s %16s %20s\n", "lines", "store B/line", "heap B/line",
                "append (us)", "exchange (us)", "scroll+paint (us)");
    for (const auto& [lines, r] : {std::pair<long, const Subject*>{1000, &small},
                                   std::pair<long, const Subject*>{1000000, &large}})
        std::printf("%10ld %14.1f %14.1f %14.3f %16.1f %20.1f\n", lines, r->storeBytesPerLine,
                    r->heapBytesPerLine, r->AppendUs(), r->ExchangeUs(), r->ScrollPaintUs());
    std::printf("before: a plain-text edit holding 10^5 lines takes %.0f heap bytes a line\n",
                PlainTextEditBytesPerLine(100000));

    const double appendRatio = large.AppendUs() / small.AppendUs();
    const double exchangeRatio = large.ExchangeUs() / small.ExchangeUs();
    const double paintRatio = large.ScrollPaintUs() / small.ScrollPaintUs();
    const double bytes = std::max(large.storeBytesPerLine, large.heapBytesPerLine);
    std::printf("append at 10^6 / at 10^3: %.2f (limit 2)\n", appendRatio);
    std::printf("exchange shown at 10^6 / at 10^3: %.2f (limit 2)\n", exchangeRatio);
    std::printf("scroll+paint at 10^6 / at 10^3: %.2f (limit 2)\n", paintRatio);
    std::printf("bytes per line at 10^6: %.1f (limit 64)\n", bytes);
    const bool fast = appendRatio <= 2.0 && exchangeRatio <= 2.0 && paintRatio <= 2.0;
    return fast && bytes <= 64.0 ? 0 : 1;
}
