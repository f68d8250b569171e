// The link test page's histories as they grow: a history view holding 10^3 or 10^6 lines of
// the transport's usual mix (an exchange's seven lines, now and then an error line in
// Cyrillic), shown on screen and following its end. Measured in one run at both sizes:
//  - bytes per line, as the store counts them and as the heap grew while the lines came in;
//  - the time to append one line, and to append an exchange's seven and show them;
//  - the time to scroll to another place and repaint the view.
// A plain-text edit of 10^5 lines, as the histories were kept before, is measured alongside.
// Prints the figures and the ratios of 10^6 to 10^3; exits non-zero when a line costs more than
// 64 bytes at 10^6 lines or a ratio is over 2.

#include "link/Cp1251.h"
#include "link/HistoryView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QWindow>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kTimedAppends = 2000;
constexpr int kTimedExchanges = 300;
constexpr int kTimedScrolls = 300;
constexpr int kRuns = 5;

class Lines {
public:
    Lines() {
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

struct Result {
    double storeBytesPerLine = 0;
    double heapBytesPerLine = 0;
    double appendUs = 0;
    double exchangeUs = 0;
    double scrollPaintUs = 0;
};

bool Measure(long lines, Result& result) {
    const Lines mix;
    HistoryView view;
    view.resize(481, 161); // the error log's size on the page
    view.show();
    if (!WaitExposed(view)) {
        std::fprintf(stderr, "the view was never exposed\n");
        return false;
    }
    // Drawn once and cleared, so the font's caches are not counted as the lines' memory.
    for (long i = 0; i < 100; ++i)
        view.AppendLine(mix[i]);
    QApplication::processEvents();
    view.Clear();
    QApplication::processEvents();

    const double heapBefore = HeapInUse();
    long n = 0;
    for (; n < lines; ++n)
        view.AppendLine(mix[n]);
    result.heapBytesPerLine = (HeapInUse() - heapBefore) / double(lines);
    result.storeBytesPerLine = double(view.Store().Bytes()) / double(lines);
    QApplication::processEvents();

    // Appending keeps the size near `lines`: each run adds a few thousand to 10^3 or 10^6.
    std::vector<double> appends;
    for (int r = 0; r < kRuns; ++r) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kTimedAppends; ++i, ++n)
            view.AppendLine(mix[n]);
        appends.push_back(double(timer.nsecsElapsed()) / 1e3 / kTimedAppends);
        QApplication::processEvents(); // the repaint the appends asked for, untimed
        if (!view.IsFollowingEnd()) {
            std::fprintf(stderr, "the view stopped following the end\n");
            return false;
        }
    }
    result.appendUs = Median(appends);

    // An exchange's seven lines and the turn of the event loop that scrolls and repaints.
    std::vector<double> exchanges;
    for (int r = 0; r < kRuns; ++r) {
        QElapsedTimer timer;
        timer.start();
        for (int e = 0; e < kTimedExchanges; ++e) {
            for (int i = 0; i < 7; ++i, ++n)
                view.AppendLine(mix[n]);
            QApplication::processEvents();
        }
        exchanges.push_back(double(timer.nsecsElapsed()) / 1e3 / kTimedExchanges);
    }
    result.exchangeUs = Median(exchanges);

    QRandomGenerator random(13);
    const int pageLines = view.viewport()->height() / view.LineHeight();
    std::vector<double> scrolls;
    for (int r = 0; r < kRuns; ++r) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kTimedScrolls; ++i) {
            QScrollBar* bar = view.verticalScrollBar();
            bar->setValue(int(random.bounded(quint32(bar->maximum() + 1))));
            view.viewport()->repaint();
            if (view.LinesPainted() < pageLines || view.LinesPainted() > pageLines + 1) {
                std::fprintf(stderr, "a repaint drew %d lines for a view of %d\n",
                             view.LinesPainted(), pageLines);
                return false;
            }
        }
        scrolls.push_back(double(timer.nsecsElapsed()) / 1e3 / kTimedScrolls);
    }
    result.scrollPaintUs = Median(scrolls);
    return true;
}

// The histories as they were kept before: a plain-text edit without undo, appended to.
double PlainTextEditBytesPerLine(long lines) {
    const Lines mix;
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

    const long sizes[] = {1000, 1000000};
    std::vector<Result> results;
    std::printf("history view, 481 x 161, following its end; medians of %d runs\n", kRuns);
    std::printf("%10s %14s %14s %14s %16s %20s\n", "lines", "store B/line", "heap B/line",
                "append (us)", "exchange (us)", "scroll+paint (us)");
    for (const long lines : sizes) {
        Result r;
        if (!Measure(lines, r))
            return 2;
        results.push_back(r);
        std::printf("%10ld %14.1f %14.1f %14.3f %16.1f %20.1f\n", lines, r.storeBytesPerLine,
                    r.heapBytesPerLine, r.appendUs, r.exchangeUs, r.scrollPaintUs);
    }
    std::printf("before: a plain-text edit holding 10^5 lines takes %.0f heap bytes a line\n",
                PlainTextEditBytesPerLine(100000));

    const Result& small = results.front();
    const Result& large = results.back();
    const double appendRatio = large.appendUs / small.appendUs;
    const double exchangeRatio = large.exchangeUs / small.exchangeUs;
    const double paintRatio = large.scrollPaintUs / small.scrollPaintUs;
    const double bytes = std::max(large.storeBytesPerLine, large.heapBytesPerLine);
    std::printf("append at 10^6 / at 10^3: %.2f (limit 2)\n", appendRatio);
    std::printf("exchange shown at 10^6 / at 10^3: %.2f (limit 2)\n", exchangeRatio);
    std::printf("scroll+paint at 10^6 / at 10^3: %.2f (limit 2)\n", paintRatio);
    std::printf("bytes per line at 10^6: %.1f (limit 64)\n", bytes);
    const bool fast = appendRatio <= 2.0 && exchangeRatio <= 2.0 && paintRatio <= 2.0;
    return fast && bytes <= 64.0 ? 0 : 1;
}
