#pragma once

#include "link/lines/SerialDeviceList.h"
#include "link/protocol/ConnectionSettings.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;
class IUserPrompts;

// The connection-parameters dialog: it shows a settings value and gives one back. Whatever way
// it is closed, the value left in it is the one the next connection uses (SettingsLeft); "Ok"
// also asks for it to be applied to the port at once.
class TCParams : public QDialog {
    Q_OBJECT
public:
    static inline const QStringList& kComPorts = ConnectionSettings::kComPorts;
    // "Тип адаптера": the plain K-line adapter (everything as it always was), or an ELM327.
    static const QStringList kAdapterTypes;
    // The serial speeds an ELM327 is offered at; 38400 is the usual one.
    static inline const QList<int>& kElmSpeeds = ConnectionSettings::kElmSpeeds;
    // The client area: the connection's rows, the adapter's two above and among them.
    static constexpr int kClientWidth = 356;
    static constexpr int kClientHeight = 200;
    // The port list's role holding what a detected device is.
    static constexpr int kDescriptionRole = Qt::UserRole + 1;

    explicit TCParams(IUserPrompts& prompts, QWidget* parent = nullptr);

    // Extra entries offered after COM1..COM4 (the demo controller, a replay), asked for each
    // time the list is filled; the devices found on the system are read afresh and added each
    // time the dialog is shown.
    void SetExtraPortSource(std::function<QStringList()> source);
    void SetExtraPorts(const QStringList& names);
    // Where those devices come from (the system's list unless a test says otherwise).
    void SetDeviceScan(SerialDeviceScan scan) { scan_ = std::move(scan); }
    // What the port list's popup shows for an entry: the path, and what the device is.
    QString PortEntryText(int index) const;

    // The controls from a value, and the value the controls hold.
    void SetValue(const ConnectionSettings& settings);
    ConnectionSettings Value() const;
    bool Elm327Chosen() const;
    int ElmSpeed() const;

    void ButtonOkClick();
    void ButtonCancelClick();
    void SetDefaultClick();
    void SaveParamClick();
    // Loads the saved settings into the controls (dialog shown).
    void FormPaint();

    QComboBox* AdapterTypeComboBox() const { return adapterType_; }
    QComboBox* ElmSpeedComboBox() const { return elmSpeed_; }
    QComboBox* PortComboBox() const { return port_; }
    QComboBox* DataSpeedComboBox() const { return speed_; }
    QSpinBox* TimeOut() const { return timeOut_; }

signals:
    // The dialog was closed: the value it holds, and whether "Ok" asked for it now.
    void SettingsLeft(const ConnectionSettings& settings, bool applyNow);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillPortList(bool withDevices);
    void SelectPort(int index, const QString& path);
    // The adapter's two controls from saved values.
    void SelectAdapter(int adapterType, int elmSpeed);
    void OnAdapterTypeChanged();

    IUserPrompts& prompts_;
    std::function<QStringList()> extraPorts_;
    SerialDeviceScan scan_ = ScanSerialDevices;
    QComboBox* adapterType_;
    QComboBox* elmSpeed_;
    QComboBox* port_;
    QComboBox* speed_;
    QSpinBox* timeOut_;
    QCheckBox* rts_;
    QCheckBox* dtr_;
};
