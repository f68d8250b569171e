#include "pages/CheckEnginePage.h"

#include "pagebase/RunCaughtAsync.h"

#include "link/protocol/EventLog.h"
#include "link/protocol/KwpSession.h"
#include "link/protocol/KwpTransport.h"
#include "link/protocol/LinkState.h"
#include "link/widgets/StatusIcons.h"
#include "pagebase/PageContext.h"
#include "pages/CurrentFaults.h"
#include "pages/DtcDescriptionTable.h"
#include "pages/EngineRecord.h"
#include "pages/ReportList.h"
#include "pages/StoredCodes.h"

#include <QAction>
#include <QEvent>
#include <QHeaderView>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int kControllerRestartMs = 6000;

// The caption of a stored code: " - ", the code in decimal, and the description of every
// table entry whose key is the code.
QString CodeCaption(int code) {
    QString caption = QStringLiteral(" - ") + QString::number(code);
    for (const QString& entry : DtcDescriptionTable()) {
        if (DtcKey(entry) == code)
            caption += QLatin1Char(' ') + DtcDescription(entry);
    }
    return caption;
}

} // namespace

const QString CheckEnginePage::kNoCodes = QStringLiteral("  no codes");

CheckEnginePage::CheckEnginePage(PageContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("PanelDCheckEngine"));
    imageListPanels_ = {StatusIcons::Circle(QColor(40, 110, 220)),
                        StatusIcons::Circle(QColor(230, 120, 20))};

    auto* toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("ActionToolBar"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    toolbar->setMovable(false);
    aClearErrors_ = toolbar->addAction(QStringLiteral("Очистить"));
    aClearErrors_->setObjectName(QStringLiteral("aClearErrors"));
    aEcuReset_ = toolbar->addAction(QStringLiteral("Перезапуск ECU"));
    aEcuReset_->setObjectName(QStringLiteral("aEcuReset"));
    connect(aClearErrors_, &QAction::triggered, this, &CheckEnginePage::aClearErrorsExecute);
    connect(aEcuReset_, &QAction::triggered, this, &CheckEnginePage::aEcuResetExecute);

    lvCheckEngine_ = ReportList::Make(QStringLiteral("LvCheckEngine"),
                                      {QStringLiteral("Код неисправности/Описание")}, 400, this);
    lvCheckEngine_->header()->setStretchLastSection(false);
    lvCheckEngine_->setIconSize(QSize(16, 16));
    // The viewport is resized whenever the list is, and also when a scroll bar comes or goes.
    lvCheckEngine_->viewport()->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolbar);
    layout->addWidget(lvCheckEngine_, 1);
}

bool CheckEnginePage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lvCheckEngine_->viewport() && event->type() == QEvent::Resize)
        LvCheckEngineResize();
    return QWidget::eventFilter(watched, event);
}

void CheckEnginePage::LvCheckEngineResize() {
    lvCheckEngine_->setColumnWidth(0, lvCheckEngine_->viewport()->width());
    lvCheckEngine_->viewport()->update();
}

void CheckEnginePage::AddRow(const QString& caption, int image) {
    auto* row = new QTreeWidgetItem(lvCheckEngine_, QStringList{caption});
    if (image >= 0)
        row->setIcon(0, imageListPanels_.value(image));
}

// The page shows at once; it reads once the exchange under way is over, if it is still the
// page shown then.
Task<void> CheckEnginePage::ShowCheckEnginePage() {
    ctx_.showWorkPanel(objectName());
    lvCheckEngine_->clear();
    if (!isVisible() || !ctx_.state.DiagSessionActive)
        co_return;
    LinkTurn turn = co_await ctx_.link.Take();
    if (turn)
        co_await ListIfShown();
}

// A read that waited for the link lists the codes only if the page is still the one shown:
// the user who has moved on meanwhile is not pulled back.
Task<void> CheckEnginePage::ListIfShown() {
    if (!isVisible() || !ctx_.state.DiagSessionActive)
        co_return;
    lvCheckEngine_->clear();
    co_await RunCaughtAsync(ctx_.log, ListCodes());
}

Task<void> CheckEnginePage::ListCodes() {
    AddRow(QStringLiteral("Diagnostic Trouble Codes By Status:"), 0);
    const QByteArray codes = co_await ctx_.link.KwpQuery(0x18, 0x00, 0x00, 0x00);
    // A user who has left the page ends the listing; nothing that comes after is put on it.
    if (codes.isEmpty() || !isVisible())
        co_return;
    if (quint8(codes.at(0)) == 0) {
        AddRow(kNoCodes);
    } else {
        for (quint16 code : ParseStoredCodes(codes))
            AddRow(CodeCaption(code));
    }
    AddRow(QString());

    const EngineDataRecord record(co_await ctx_.link.KwpQuery(0x21, 0x01));
    if (!isVisible())
        co_return;
    AddRow(QStringLiteral("Current Check Engine Codes:"), 1);
    if (record.IsEmpty()) {
        ctx_.log.LogEvent(QStringLiteral("CheckEngine"), QStringLiteral("Ошибка чтения параметров"),
                          ekWarning);
        co_return;
    }
    bool listed = false;
    for (const CurrentFaults::Bit& e : CurrentFaults::Bits()) {
        if (record.Bit(e.offset, e.bit)) {
            AddRow(QString::fromUtf8(e.text));
            listed = true;
        }
    }
    // A record cut short before the last error byte cannot tell that there are none.
    if (!listed && record.Has(CurrentFaults::kLastOffset))
        AddRow(kNoCodes);
}

// A command given while an exchange is under way runs once it is over, as the link is then.
Task<void> CheckEnginePage::aClearErrorsExecute() {
    LinkTurn turn = co_await ctx_.link.Take();
    if (!turn || !ctx_.state.DiagSessionActive || ctx_.state.QueryBusy)
        co_return;
    co_await RunCaughtAsync(ctx_.log, ClearCodes());
}

Task<void> CheckEnginePage::ClearCodes() {
    co_await ctx_.link.KwpQuery(0x14, 0x00, 0x00);
    co_await ListIfShown();
}

Task<void> CheckEnginePage::aEcuResetExecute() {
    LinkTurn turn = co_await ctx_.link.Take();
    if (!turn || !ctx_.state.DiagSessionActive || ctx_.state.QueryBusy)
        co_return;
    co_await RunCaughtAsync(ctx_.log, ResetController());
}

// The turn is held throughout, so no page polls the controller while it restarts.
Task<void> CheckEnginePage::ResetController() {
    co_await ctx_.link.KwpQuery(0x11, 0x01);
    // The controller stays deaf while it restarts.
    co_await ctx_.link.WaitMs(kControllerRestartMs);
    // Each reports its own failure; a new session sets the session flag again.
    co_await ctx_.session.StartCommunication();
    co_await ctx_.session.StartDiagnosticSession();
}
