#pragma once

// Asks where to listen to a bus (File > Monitor bus...): the serial port of a second adapter on
// the same wires, and the line's baud rate, parity and stop bits. The line settings start as the
// program's own serial settings, since the bus is usually the one its readers are on; the port
// list is read again when the dialog opens and when the user asks. OK is offered only with a
// port and a baud rate.

#include "link/busmonitor.h"

#include <QDialog>
#include <QStringList>

#include <functional>

namespace Ui {
class MonitorSetupDialog;
}

class MonitorSetupDialog : public QDialog
{
    Q_OBJECT

public:
    using PortLister = std::function<QStringList()>;

    explicit MonitorSetupDialog(PortLister listPorts, QWidget* parent = nullptr);
    ~MonitorSetupDialog() override;

    // Fills the controls; a port that is not listed is typed in.
    void setSettings(const BusMonitor::Settings& settings);
    BusMonitor::Settings settings() const;
    // The line settings stored under the program's serial prefix, with `port`.
    static BusMonitor::Settings storedSettings(const QString& port = QString());

public slots:
    // Reads the port list again; the chosen port stays chosen.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateOk();
    static void choose(class QComboBox* combo, int value);

    Ui::MonitorSetupDialog* ui;
    PortLister m_listPorts;
};
