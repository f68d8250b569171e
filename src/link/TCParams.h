#pragma once

#include "link/SerialDeviceList.h"

#include <QDialog>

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

    void ButtonOkClick();
    void ButtonCancelClick();
    void SetDefaultClick();
    void SaveParamClick();
    // Loads the saved settings into the controls (dialog shown).
    void FormPaint();
    // Start-up: the saved port and speed go to the port, the interval to the dialog. False
    // when a saved value was unusable (the error box has been shown; defaults kept).
    bool LoadAtStartUp();

    QComboBox* PortComboBox() const { return port_; }
    QComboBox* DataSpeedComboBox() const { return speed_; }
    QSpinBox* TimeOut() const { return timeOut_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillPortList(bool withDevices);
    void ApplyToPort();
    void SelectPort(int index, const QString& path);

    TCommPortDriver& cpdrv_;
    IUserPrompts& prompts_;
    QStringList extraPorts_;
    SerialDeviceScan scan_ = ScanSerialDevices;
    QComboBox* port_;
    QComboBox* speed_;
    QSpinBox* timeOut_;
    QCheckBox* rts_;
    QCheckBox* dtr_;
};
