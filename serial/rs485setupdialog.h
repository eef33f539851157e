#pragma once

#include <QDialog>
#include <QHash>
#include <QString>
#include <QVariant>

namespace Ui {
class RS485SetupDialog;
}

// Lets the user pick the reader's bus address (or a scan of the whole bus) and the line's baud
// rate, parity and stop bits. It speaks the serial parameter set of serialparams.h: set() and get()
// exchange an in-memory set, readSettings() and writeSettings() the settings store.
class RS485SetupDialog : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(bool scanning READ scanning WRITE setScanning)

public:
    // Which addresses a device may have and which address value stands for "scan the bus".
    enum AddressingMode
    {
        Addressing_RS458 = 0, // devices 0..254, 255 = scan
        Addressing_MODBUS = 1 // devices 1..247, 0 = scan
    };
    Q_ENUM(AddressingMode)

    // Indexes into the table of rates offered in the baud list.
    enum StandardBaudrates
    {
        BAUD_300 = 0,
        BAUD_600,
        BAUD_1200,
        BAUD_2400,
        BAUD_4800,
        BAUD_9600,
        BAUD_14400,
        BAUD_19200,
        BAUD_38400,
        BAUD_57600,
        BAUD_74880,
        BAUD_115200,
        BAUD_128000,
        BAUD_230400,
        BAUD_256000,
        BAUD_460800,
        BAUD_921600,
        BAUD_LAST = BAUD_921600
    };
    Q_ENUM(StandardBaudrates)

    explicit RS485SetupDialog(QWidget* parent = nullptr);
    ~RS485SetupDialog() override;

    // The rate at `index` of the standard table; 115200 for an index past its end.
    static unsigned standardBaudrate(unsigned short index);

    // Also narrows the address field to the mode's device addresses.
    void setAddressingMode(AddressingMode mode);

    // Whether "Scan All" is offered. Looks at the hidden flag, so it holds before the dialog is
    // ever shown.
    bool scanning() const;
    void setScanning(bool on);
    // "Quick" beside "Scan All": the scan waits for each address only as long as the line
    // needs. Not part of the line settings, so the caller keeps it.
    bool quickScan() const;
    void setQuickScan(bool quick);
    // The port the settings are for, shown above them; hidden while empty.
    // Names the port; for a gateway (tcp://) the line settings are hidden and the scan's wait
    // per address is offered instead.
    void setPortName(const QString& portName);
    int gatewayWaitMs() const;
    void setGatewayWaitMs(int ms);

    // Fills the controls from a set keyed under "RS485". A scan request only ever ticks
    // "Scan All"; it never clears it.
    void set(const QHash<QString, QVariant>& params);
    // The set the controls describe, keyed under "RS485" (flow control is always none).
    QHash<QString, QVariant> get() const;

    // Move the set between the dialog and the settings store, where it lives under `prefix`.
    void readSettings(const QString& prefix);
    void writeSettings(const QString& prefix);

private:
    Ui::RS485SetupDialog* ui;
    AddressingMode addressingMode = Addressing_RS458;
};
