// DEVUVOVivude: File > Monitor bus..., listening to a bus without sending a byte.

#include "config/devuvovivude.h"
#include "ui_devuvovivude.h"

#include "serial/monitorsetupdialog.h"
#include "serial/serialportlist.h"
#include "widgets/monitorwindow.h"

#include <QEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QModbusClient>

namespace {

// The device file a port name stands for, with links resolved: "ttyUSB0", "/dev/ttyUSB0" and a
// link to it are one port.
QString deviceFile(const QString& name)
{
    QString path = SerialPortList::systemLocation(name);
    if (path.isEmpty())
        path = name.startsWith(QLatin1Char('/')) ? name : QStringLiteral("/dev/") + name;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

// Closes the monitor when the main window is closed: leaving the program stops listening, and a
// monitor left open must not keep the program alive.
class MonitorCloser : public QObject
{
public:
    MonitorCloser(QWidget* window, std::function<MonitorWindow*()> monitor)
        : QObject(window), m_monitor(std::move(monitor))
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // While the main window is being destroyed it is no longer a DEVUVOVivude, and its
        // monitor pointer must not be read.
        if (event->type() == QEvent::Hide && !event->spontaneous() &&
            qobject_cast<DEVUVOVivude*>(watched)) {
            MonitorWindow* monitor = m_monitor();
            if (monitor && !static_cast<QWidget*>(watched)->isVisible())
                monitor->close();
        }
        return false;
    }

private:
    std::function<MonitorWindow*()> m_monitor;
};

} // namespace

void DEVUVOVivude::setUpBusMonitor()
{
    new MonitorCloser(this, [this] { return monitorWindow; });
    QObject::connect(ui->actionMonitorBus, &QAction::triggered, this, [this] {
        MonitorSetupDialog dialog([] { return SerialPortList::names(); }, this);
        if (monitorWindow && !monitorWindow->portName().isEmpty())
            dialog.setSettings(monitorWindow->settings());
        if (dialog.exec() != QDialog::Accepted)
            return;
        QString error;
        if (!monitorBus(dialog.settings(), &error))
            QMessageBox::warning(this, tr("Monitor Bus"), error);
    });
}

bool DEVUVOVivude::talksThrough(const QString& portName) const
{
    if (port.isEmpty() || onNetworkPort())
        return false;
    const bool open = state != LinkState::NotConnected ||
                      modbusDevice->state() != QModbusDevice::UnconnectedState;
    return open && deviceFile(port) == deviceFile(portName);
}

bool DEVUVOVivude::monitorBus(const BusMonitor::Settings& settings, QString* error)
{
    if (talksThrough(settings.port)) {
        // Both would read the same port, and each would steal bytes from the other.
        if (error)
            *error = tr("This window talks to the reader through %1, so it cannot listen on it "
                        "as well. Listen with a second adapter on the same wires.")
                         .arg(settings.port);
        return false;
    }
    if (!monitorWindow) {
        monitorWindow = new MonitorWindow;
        monitorWindow->setAttribute(Qt::WA_QuitOnClose, false);
    }
    QString reason;
    const bool started = monitorWindow->start(settings, &reason);
    monitorWindow->show();
    monitorWindow->raise();
    if (!started && error)
        *error = tr("Cannot listen on %1: %2").arg(settings.port, reason);
    return started;
}
