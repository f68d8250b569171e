#include "app/MainStatusBar.h"

#include "common/TimeText.h"
#include "link/protocol/LinkState.h"

#include <QFrame>
#include <QLabel>
#include <QStatusBar>

MainStatusBar::MainStatusBar(QStatusBar* bar, QObject* parent) : QObject(parent) {
    auto field = [bar](const char* name, const QString& text, int width, bool etched) {
        auto* l = new QLabel(text, bar);
        l->setObjectName(QLatin1String(name));
        if (width > 0)
            l->setFixedWidth(width);
        if (etched)
            l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        return l;
    };
    // "LOG:" and "Нормы:" each start a group, marked by a line before them.
    auto groupStart = [bar](const char* name) {
        auto* line = new QFrame(bar);
        line->setObjectName(QLatin1String(name));
        line->setFrameStyle(QFrame::VLine | QFrame::Sunken);
        return line;
    };
    bar->setSizeGripEnabled(false);
    static1_ = field("dxBarStatic1", QString(), 177, true);
    auto* static3 = field("dxBarStatic3", QStringLiteral("LOG:"), 0, false);
    logStatus_ = field("dxBarLogStatus", QStringLiteral("idle"), 100, true);
    auto* static5 = field("dxBarStatic5", QStringLiteral("FILE:"), 0, false);
    static2_ = field("dxBarStatic2", QString(), 0, true);
    auto* static4 = field("dxBarStatic4", QStringLiteral("Online:"), 0, false);
    static6_ = field("dxBarStatic6", QString(), 60, true);
    static6_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* static7 = field("dxBarStatic7", QStringLiteral("Нормы:"), 0, false);
    static8_ = field("dxBarStatic8", QString(), 60, true);
    bar->addWidget(static1_);
    bar->addWidget(groupStart("dxBarGroupLog"));
    bar->addWidget(static3);
    bar->addWidget(logStatus_);
    bar->addWidget(static5);
    bar->addWidget(static2_, 1);
    bar->addPermanentWidget(static4);
    bar->addPermanentWidget(static6_);
    bar->addPermanentWidget(groupStart("dxBarGroupNorms"));
    bar->addPermanentWidget(static7);
    bar->addPermanentWidget(static8_);
}

void MainStatusBar::SetLogStatus(const QString& text) {
    logStatus_->setText(text);
}

void MainStatusBar::SetFileField(const QString& text) {
    static2_->setText(text);
}

void MainStatusBar::ShowSession(const LinkState& state, const QTime& now) {
    static8_->setText(state.IsRussia83 ? QStringLiteral("Россия-83") : QStringLiteral("Евро-II"));
    // A start time never set (the link brought up from the test page) counts as 0, so the
    // field shows the time of day. Across midnight the time of day wraps; the elapsed time
    // must not go negative.
    const QTime start = state.ConnectStartTime.isValid() ? state.ConnectStartTime : QTime(0, 0);
    int elapsed = start.msecsTo(now);
    if (elapsed < 0)
        elapsed += 24 * 3600 * 1000;
    static6_->setText(LongTimeText(QTime(0, 0).addMSecs(elapsed)));
}

void MainStatusBar::ShowDisconnected() {
    static1_->setText(QStringLiteral("Disconnected"));
    static1_->setToolTip(QString());
    static8_->clear();
}
