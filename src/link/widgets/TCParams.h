#pragma once

#include "link/lines/SerialDeviceList.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;
class TCommPortDriver;
class IUserPrompts;

// The connection-parameters dialog. Its controls are the live settings: the transport reads
// the interval from it at every exchange and the connection procedure applies its port.
class TCParams : public QDialog {
    Q_OBJECT
public:
    static const QStringList kComPorts;
    // "Тип адаптера": the plain K-line adapter (everything as it always was), or an ELM327.
    static const QStringList kAdapterTypes;
    // The client area: the connection's rows, the adapter's two above and among them.
    static constexpr int kClientWidth = 356;
    static constexpr int kClientHeight = 200;
    // Told, whenever the settings are applied to the port, whether an ELM327 is chosen and
    // at what speed: whoever holds the link puts the adapter and its speed in place.
    using AdapterHook = std::function<void(bool elm327, int elmSpeed)>;
    // The port list's role holding what a detected device is.
    static constexpr int kDescriptionRole = Qt::UserRole + 1;

    TCParams(TCommPortDriver& port, IUserPrompts& prompts, QWidget* parent = nullptr);

    // Extra entries offered after COM1..COM4 (the demo controller); the devices found on the
    // system are read afresh and added each time the dialog is shown.
    void SetExtraPorts(const QStringList& names);
    const QStringList& ExtraPorts() const { return extraPorts_; }
    // Where those devices come from (the system's list unless a test says otherwise).
    void SetDeviceScan(SerialDeviceScan scan) { scan_ = std::move(scan); }
    // What the port list's popup shows for an entry: the path, and what the device is.
    QString PortEntryText(int index) const;

    double QueryInterval() const;
    QString SpeedText() const;
    bool Elm327Chosen() const;
    int ElmSpeed() const;
    void SetAdapterHook(AdapterHook hook) { adapterHook_ = std::move(hook); }

    void ButtonOkClick();
    void ButtonCancelClick();
    void SetDefaultClick();
    void SaveParamClick();
    // Loads the saved settings into the controls (dialog shown).
    void FormPaint();
    // Start-up: the saved port and speed go to the port, the interval to the dialog. False
    // when a saved value was unusable (the error box has been shown; defaults kept).
    bool LoadAtStartUp();

    QComboBox* AdapterTypeComboBox() const { return adapterType_; }
    QComboBox* ElmSpeedComboBox() const { return elmSpeed_; }
    QComboBox* PortComboBox() const { return port_; }
    QComboBox* DataSpeedComboBox() const { return speed_; }
    QSpinBox* TimeOut() const { return timeOut_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillPortList(bool withDevices);
    void ApplyToPort();
    void SelectPort(int index, const QString& path);
    // The adapter's two controls from saved values.
    void SelectAdapter(int adapterType, int elmSpeed);
    void OnAdapterTypeChanged();

    TCommPortDriver& cpdrv_;
    IUserPrompts& prompts_;
    QStringList extraPorts_;
    SerialDeviceScan scan_ = ScanSerialDevices;
    AdapterHook adapterHook_;
    QComboBox* adapterType_;
    QComboBox* elmSpeed_;
    QComboBox* port_;
    QComboBox* speed_;
    QSpinBox* timeOut_;
    QCheckBox* rts_;
    QCheckBox* dtr_;
};
