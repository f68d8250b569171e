/*
 * Builds the connection-parameters dialog in code and moves ConnectionSettings in and out of its
 * controls. The constructor fills the port list without scanning for devices. Each showEvent
 * rescans devices and then loads the saved settings through FormPaint and SetValue. Value reads
 * the controls back. Every way of closing emits SettingsLeft with that value and whether the
 * dialog was accepted. The port list holds kComPorts, then any extra source, then the scanned
 * devices, whose descriptions sit in kDescriptionRole for the popup's delegate.
 */
#include "link/widgets/TCParams.h"

#include "common/UserPrompts.h"
#include "link/protocol/ConnectionSettings.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

// The list's order must match ConnectionSettings::kKLine and kElm327, because the combo's current
// index is compared with and set from those constants.
const QStringList TCParams::kAdapterTypes = {QStringLiteral("K-line (прямой)"),
                                             QStringLiteral("ELM327")};

namespace {
constexpr int kDefaultInterval = ConnectionSettings::kDefaultInterval;

// For example, path "/dev/ttyUSB0" with description "USB serial" gives "/dev/ttyUSB0   (USB
// serial)", and an empty description gives the path alone.
QString EntryText(const QString& path, const QString& description) {
    return description.isEmpty() ? path
                                 : path + QStringLiteral("   (") + description + QLatin1Char(')');
}

// The popup shows what each device is beside its path; the edit field keeps the bare path,
// which is what the port opens and what is saved.
class PortEntryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // Only the painted text changes, so itemText, currentText and findText still see the bare
        // path.
        option->text = EntryText(option->text, index.data(TCParams::kDescriptionRole).toString());
    }
};

QPushButton* Button(const QString& name, const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    // With autoDefault off, a focused button does not become the dialog's default and take Enter.
    // The minimum width is the text's width plus 16 px.
    b->setAutoDefault(false);
    b->setMinimumWidth(b->fontMetrics().horizontalAdvance(text) + 16);
    return b;
}
} // namespace

TCParams::TCParams(IUserPrompts& prompts, QWidget* parent) : QDialog(parent), prompts_(prompts) {
    setObjectName(QStringLiteral("CParams"));
    setWindowTitle(QStringLiteral("Параметры соединения"));
    // A fixed single border with only the close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    auto* group = new QGroupBox(QStringLiteral(" Параметры соединения "), this);
    adapterType_ = new QComboBox(group);
    adapterType_->setObjectName(QStringLiteral("AdapterTypeComboBox"));
    adapterType_->addItems(kAdapterTypes);
    // An ELM327's own serial speed; the plain adapter always runs at 10400.
    elmSpeed_ = new QComboBox(group);
    elmSpeed_->setObjectName(QStringLiteral("ElmSpeedComboBox"));
    // Each entry carries its baud as item data; ElmSpeed reads it back and SelectAdapter finds it
    // with findData.
    for (int baud : ConnectionSettings::kElmSpeeds)
        elmSpeed_->addItem(QString::number(baud), baud);
    // If kDefaultElmSpeed is not in kElmSpeeds, indexOf gives -1 and no speed is selected.
    elmSpeed_->setCurrentIndex(
        int(ConnectionSettings::kElmSpeeds.indexOf(ConnectionSettings::kDefaultElmSpeed)));
    // Stays disabled until OnAdapterTypeChanged sees ELM327 chosen.
    elmSpeed_->setEnabled(false);
    port_ = new QComboBox(group);
    port_->setObjectName(QStringLiteral("PortComboBox"));
    port_->setEditable(true);
    // Editable, so a path missing from the list can be typed. NoInsert keeps typed text out of the
    // list, so the list holds only what FillPortList put there.
    port_->setInsertPolicy(QComboBox::NoInsert);
    port_->setItemDelegate(new PortEntryDelegate(port_));
    // Long device paths must not widen the dialog; the list drops down as wide as it needs.
    port_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    port_->setMinimumContentsLength(6);
    speed_ = new QComboBox(group);
    speed_->setObjectName(QStringLiteral("DataSpeedComboBox"));
    speed_->setEditable(true);
    speed_->addItems(ConnectionSettings::kSpeedTexts);
    speed_->setEnabled(false);
    timeOut_ = new QSpinBox(group);
    timeOut_->setObjectName(QStringLiteral("TimeOut"));
    timeOut_->setRange(ConnectionSettings::kMinInterval, ConnectionSettings::kMaxInterval);
    timeOut_->setValue(kDefaultInterval);
    rts_ = new QCheckBox(QStringLiteral("Сигнал RTS"), group);
    rts_->setObjectName(QStringLiteral("dxCheckRTS"));
    rts_->setEnabled(false);
    dtr_ = new QCheckBox(QStringLiteral("Сигнал DTR"), group);
    dtr_->setObjectName(QStringLiteral("dxCheckDTR"));
    dtr_->setEnabled(false);

    // The client area is fixed whatever the font: the rows are packed tight, the check boxes
    // share a row, and the buttons may narrow down to their texts. The adapter's type comes
    // first, an ELM327's speed right under its port.
    auto* grid = new QGridLayout(group);
    grid->setContentsMargins(6, 2, 6, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    grid->addWidget(new QLabel(QStringLiteral("Тип адаптера:"), group), 0, 0);
    grid->addWidget(adapterType_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Порт:"), group), 1, 0);
    grid->addWidget(port_, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Скорость порта ELM327:"), group), 2, 0);
    grid->addWidget(elmSpeed_, 2, 1, Qt::AlignLeft);
    grid->addWidget(new QLabel(QStringLiteral("Скорость обмена данными:"), group), 3, 0);
    grid->addWidget(speed_, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("Интервал между запросами:"), group), 4, 0);
    grid->addWidget(timeOut_, 4, 1, Qt::AlignLeft);
    auto* checks = new QHBoxLayout;
    checks->addWidget(rts_);
    checks->addWidget(dtr_);
    checks->addStretch();
    grid->addLayout(checks, 5, 0, 1, 2);

    auto* ok = Button(QStringLiteral("ButtonOk"), QStringLiteral("Ok"), group);
    auto* cancel = Button(QStringLiteral("ButtonCancel"), QStringLiteral("Отмена"), group);
    auto* save = Button(QStringLiteral("SaveParam"), QStringLiteral("Сохранить"), group);
    auto* defaults = Button(QStringLiteral("SetDefault"), QStringLiteral("По умолчанию"), group);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    buttons->addWidget(defaults);
    buttons->addWidget(save);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 6, 0, 1, 2);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(group);
    setFixedSize(kClientWidth, kClientHeight);

    connect(ok, &QPushButton::clicked, this, &TCParams::ButtonOkClick);
    connect(cancel, &QPushButton::clicked, this, &TCParams::ButtonCancelClick);
    connect(save, &QPushButton::clicked, this, &TCParams::SaveParamClick);
    connect(defaults, &QPushButton::clicked, this, &TCParams::SetDefaultClick);
    // The signal also fires when SelectAdapter changes the index while settings load, so a loaded
    // ELM327 enables the speed box. It does not fire if the index is already that value.
    connect(adapterType_, &QComboBox::currentIndexChanged, this, &TCParams::OnAdapterTypeChanged);
    // Every way of closing (the buttons, the close box, Escape) hands the value over.
    connect(this, &QDialog::finished, this,
            [this](int result) { emit SettingsLeft(Value(), result == QDialog::Accepted); });

    // No device scan here, so building the dialog never touches the system's device list. Index 0
    // is the first of kComPorts.
    FillPortList(false);
    port_->setCurrentIndex(0);
}

void TCParams::FillPortList(bool withDevices) {
    // clear() empties the edit text, so the current entry is saved first and restored below.
    const QString current = port_->currentText();
    port_->clear();
    port_->addItems(kComPorts);
    if (extraPorts_)
        port_->addItems(extraPorts_());
    if (withDevices && scan_) {
        for (const SerialDeviceInfo& d : scan_()) {
            port_->addItem(d.path);
            // The description goes both to the delegate's role and to the tooltip.
            port_->setItemData(port_->count() - 1, d.description, kDescriptionRole);
            port_->setItemData(port_->count() - 1, d.description, Qt::ToolTipRole);
        }
        // The popup may be wider than the field, so long device names stay readable.
        int widest = 0;
        for (int i = 0; i < port_->count(); ++i)
            widest = qMax(widest, port_->fontMetrics().horizontalAdvance(PortEntryText(i)));
        // The popup view gets 40 px beyond the widest entry's text. The field itself keeps its
        // minimum-contents width.
        port_->view()->setMinimumWidth(widest + 40);
    }
    // setCurrentText restores even a typed path not in the list. If the text matches an entry,
    // findText then selects that entry.
    port_->setCurrentText(current);
    const int i = port_->findText(current);
    if (i >= 0)
        port_->setCurrentIndex(i);
}

QString TCParams::PortEntryText(int index) const {
    return EntryText(port_->itemText(index), port_->itemData(index, kDescriptionRole).toString());
}

// The list is rebuilt at once, without a device scan.
void TCParams::SetExtraPortSource(std::function<QStringList()> source) {
    extraPorts_ = std::move(source);
    FillPortList(false);
}

void TCParams::SetExtraPorts(const QStringList& names) {
    // The lambda holds its own copy of names, so later changes to the caller's list are not seen.
    SetExtraPortSource([names] { return names; });
}

void TCParams::SetValue(const ConnectionSettings& s) {
    SelectAdapter(s.adapterType, s.elmSpeed);
    SelectPort(s.port, s.portPath);
    // An index outside the list clears the selection. For example, dataSpeed 5 with three entries
    // gives -1.
    speed_->setCurrentIndex(s.dataSpeed >= 0 && s.dataSpeed < speed_->count() ? s.dataSpeed : -1);
    timeOut_->setValue(s.IntervalMs());
}

ConnectionSettings TCParams::Value() const {
    ConnectionSettings s;
    // The port goes in as the field's text, not as an index.
    s.SetPortText(port_->currentText());
    s.dataSpeed = speed_->currentIndex();
    s.queryTimeOut = timeOut_->value();
    s.adapterType = adapterType_->currentIndex();
    // Taken whichever adapter is chosen.
    s.elmSpeed = ElmSpeed();
    return s;
}

bool TCParams::Elm327Chosen() const {
    return adapterType_->currentIndex() == ConnectionSettings::kElm327;
}

int TCParams::ElmSpeed() const {
    // With no selection the data is invalid and toInt gives 0.
    return elmSpeed_->currentData().toInt();
}

void TCParams::OnAdapterTypeChanged() {
    elmSpeed_->setEnabled(Elm327Chosen());
}

void TCParams::SelectAdapter(int adapterType, int elmSpeed) {
    // Any value other than kElm327 maps to K-line, so an unknown saved type falls back to the
    // plain adapter.
    adapterType_->setCurrentIndex(adapterType == ConnectionSettings::kElm327
                                      ? ConnectionSettings::kElm327
                                      : ConnectionSettings::kKLine);
    const int speed = elmSpeed_->findData(elmSpeed);
    // A speed not offered leaves the combo on its previous choice.
    if (speed >= 0)
        elmSpeed_->setCurrentIndex(speed);
}

void TCParams::ButtonOkClick() {
    accept();
}

// Nothing is applied and the controls are not reset: the next connection uses what they hold.
void TCParams::ButtonCancelClick() {
    reject();
}

// Only the controls are reset. Nothing is saved until Save, and nothing is handed over until the
// dialog closes.
void TCParams::SetDefaultClick() {
    port_->setCurrentIndex(0);
    speed_->setCurrentIndex(0);
    rts_->setChecked(false);
    dtr_->setChecked(false);
    timeOut_->setValue(kDefaultInterval);
    SelectAdapter(ConnectionSettings::kKLine, ConnectionSettings::kDefaultElmSpeed);
}

void TCParams::SaveParamClick() {
    // Writes whatever the controls hold now, even if the dialog is later cancelled.
    ConnectionSettingsStore::Save(Value());
}

// An index within kComPorts selects that entry. -1 with a path puts the path in the edit field.
// Anything else, such as -1 with no path or an index past kComPorts, clears the selection.
void TCParams::SelectPort(int index, const QString& path) {
    if (index >= 0 && index < kComPorts.size())
        port_->setCurrentIndex(index);
    else if (index == -1 && !path.isEmpty())
        port_->setCurrentText(path);
    else
        port_->setCurrentIndex(-1);
}

void TCParams::FormPaint() {
    QString error;
    const auto saved = ConnectionSettingsStore::Load(&error, kElmSpeeds);
    // With no saved settings the controls keep their current values.
    if (!saved)
        return;
    SetValue(*saved);
    // The loaded values stay in the controls even when an error is reported.
    if (!error.isEmpty())
        prompts_.Error(error);
}

void TCParams::showEvent(QShowEvent* event) {
    // The devices are scanned before FormPaint, so a saved path is restored into a freshly filled
    // list. When saved settings exist, edits left by a cancelled visit are replaced on the next
    // show.
    FillPortList(true);
    FormPaint();
    QDialog::showEvent(event);
}
