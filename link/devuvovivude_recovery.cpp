// DEVUVOVivude: the connection's state, and getting it back: Reconnect on the user's word, and
// re-attaching by itself when the port's device returns after it went away.

#include "config/devuvovivude.h"
#include "ui_devuvovivude.h"

#include "config/readersettings.h"
#include "link/conversationlock.h"
#include "link/deviceinfo.h"
#include "link/networkport.h"
#include "link/portidentity.h"
#include "link/portwatcher.h"
#include "link/readersession.h"
#include "widgets/commandconsoledialog.h"
#include "widgets/elidinglabel.h"

#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QModbusRtuSerialMaster>
#include <QPushButton>
#include <QSerialPort>
#include <QSettings>
#include <QStatusBar>
#include <QToolButton>

namespace {

// What the status bar keeps around its message: its own margins (6 and 12 pixels), the gap
// before the first permanent widget and a little air.
constexpr int MessageMarginsPx = 6 + 12 + 2 + 16;

} // namespace

void DEVUVOVivude::addReconnectButton(QMessageBox& box)
{
    if (port.isEmpty())
        return;
    QPushButton* again = box.addButton(tr("Reconnect"), QMessageBox::ActionRole);
    // Enter or Escape only closes the message; reconnecting is a choice.
    box.setDefaultButton(QMessageBox::Ok);
    QObject::connect(again, &QPushButton::clicked, this, [this] {
        // After the operation that showed the message has let go of the reader.
        QMetaObject::invokeMethod(this, &DEVUVOVivude::reconnect, Qt::QueuedConnection);
    });
}

void DEVUVOVivude::setLinkState(LinkState next)
{
    const LinkState previous = state;
    state = next;
    if (next == LinkState::Connected) {
        if (pollingWasOn)
            console->startPolling();
        pollingWasOn = false;
    } else if (previous == LinkState::Connected) {
        // Polls have no reader to go to; they come back with it.
        pollingWasOn = console->isPolling();
        if (pollingWasOn)
            console->display(
                QStringLiteral("<font color=\"red\">%1</font>").arg(tr("Not connected")));
        console->stopPolling();
    }
    showLinkState();
    updateControls();
}

void DEVUVOVivude::showLinkState()
{
    QString stateText;
    switch (state) {
    case LinkState::Connected:
        stateText = tr("Connected");
        break;
    case LinkState::Reconnecting:
        stateText = tr("Reconnecting");
        break;
    case LinkState::NotConnected:
        stateText = tr("Not connected");
        break;
    }
    const QString title = tr("ZODUVAZirU v%1").arg(QStringLiteral(ZODUVAZIRU_VERSION));
    if (port.isEmpty()) {
        connectionLabel->setParts(QString(), stateText);
        setWindowTitle(title);
        return;
    }
    setWindowTitle(QStringLiteral("%1 \u2014 %2").arg(title, port));
    // Until a reader was chosen, the address is the one asked for (0: the bus is scanned).
    const int address = identification.isEmpty() ? addressAsked : deviceAddress;
    if (onNetworkPort()) {
        // Behind a gateway the line's settings are the gateway's; the address is the unit.
        connectionLabel->setParts(
            QStringLiteral("%1 \u00b7 %2")
                .arg(port, address == 0 ? tr("scan") : tr("unit %1").arg(address)),
            QStringLiteral(" \u00b7 ") + stateText);
        return;
    }

    const auto parameter = [this](QModbusDevice::ConnectionParameter p) {
        return modbusDevice->connectionParameter(p).toInt();
    };
    QString parity = QStringLiteral("N");
    if (parameter(QModbusDevice::SerialParityParameter) == QSerialPort::EvenParity)
        parity = QStringLiteral("E");
    else if (parameter(QModbusDevice::SerialParityParameter) == QSerialPort::OddParity)
        parity = QStringLiteral("O");
    QString stop = QStringLiteral("1");
    if (parameter(QModbusDevice::SerialStopBitsParameter) == QSerialPort::TwoStop)
        stop = QStringLiteral("2");
    else if (parameter(QModbusDevice::SerialStopBitsParameter) == QSerialPort::OneAndHalfStop)
        stop = QStringLiteral("1.5");
    const QString line = QStringLiteral("%1 %2%3%4")
                             .arg(parameter(QModbusDevice::SerialBaudRateParameter))
                             .arg(parameter(QModbusDevice::SerialDataBitsParameter))
                             .arg(parity, stop);
    // The port path gives way first: the state and the address always show whole.
    // The middle gives way first (the tooltip and the description keep it all): the state
    // always shows whole.
    connectionLabel->setParts(
        QStringLiteral("%1 \u00b7 %2 \u00b7 %3")
            .arg(port, line, address == 0 ? tr("scan") : tr("address %1").arg(address)),
        QStringLiteral(" \u00b7 ") + stateText);
    fitStatusMessage();
}

void DEVUVOVivude::fitStatusMessage()
{
    // The status bar draws its message in the room its permanent widgets leave; the
    // connection label gives up its port path before a message is cut.
    const QString message = statusBar()->currentMessage();
    int room = statusBar()->contentsRect().width() - MessageMarginsPx;
    if (!message.isEmpty())
        room -= statusBar()->fontMetrics().horizontalAdvance(message);
    if (reconnectTool->isVisibleTo(this))
        room -= reconnectTool->sizeHint().width() + statusBar()->layout()->spacing();
    connectionLabel->setMaximumWidth(qMax(connectionLabel->minimumSizeHint().width(), room));
}

void DEVUVOVivude::updateControls()
{
    const bool connected =
        state == LinkState::Connected && modbusDevice->state() == QModbusDevice::ConnectedState;
    ui->readButton->setEnabled(connected);
    ui->writeButton->setEnabled(connected && readSucceeded);
    ui->fwTool->setEnabled(connected);
    ui->actionReconnect->setEnabled(!port.isEmpty() && state != LinkState::Reconnecting);
    // The line settings behind a gateway are set in the gateway, not searched through it.
    ui->actionFindReader->setEnabled(!port.isEmpty() && !onNetworkPort() &&
                                     state != LinkState::Reconnecting);
    ui->actionCompareProfile->setEnabled(connected);
    reconnectTool->setVisible(!port.isEmpty() && state == LinkState::NotConnected);
    fitStatusMessage();
}

void DEVUVOVivude::checkPortStillThere()
{
    if (state != LinkState::Connected)
        return;
    // This runs after every exchange: one look at the device file, nothing dearer. A name
    // that leads to another device than the one opened (its link made again, its number
    // handed on) is the port gone: the port still open is a terminal nobody answers on.
    if (modbusDevice->state() != QModbusDevice::ConnectedState || !watcher->holdsOpenedDevice())
        portLost();
}

void DEVUVOVivude::followPort(const QString& portName, const PortIdentity& before, bool opened)
{
    // Every port opened, or tried, is followed from then on, so that a reader that comes back
    // after a failed Reconnect is taken up too; what went or came meanwhile shows at once.
    watcher->watch(portName, PortIdentity::locationOf(portName), before);
    // A gateway that refused is tried again; a device file is heard when it comes.
    if (!opened && NetworkPort::isNetwork(portName))
        watcher->expectReturn();
}

void DEVUVOVivude::portLost()
{
    if (state != LinkState::Connected)
        return;
    // In the middle of an exchange the request fails by itself and its sequence reports it;
    // the state follows once the sequence lets go of the reader.
    if (conversation->isHeld())
        return;
    modbusDevice->disconnectDevice();
    setLinkState(LinkState::NotConnected);
    // The port's own error, when it gave one, says more than this.
    if (statusBar()->currentMessage().isEmpty())
        statusBar()->showMessage(
            tr("The port %1 has gone away; the window reconnects when it returns.").arg(port));
    // Re-attach as soon as the device is there again, even if it was back before the watcher
    // saw it leave.
    watcher->expectReturn();
}

void DEVUVOVivude::portReturned(const QString& portName)
{
    // Connected, the port held was replaced by the one that came: it is gone.
    if (state == LinkState::Connected)
        checkPortStillThere();
    if (state == LinkState::NotConnected)
        port = portName;
    // Busy (a Reconnect, a read), the return is taken up once the reader is free again, should
    // the window not be connected then.
    reattach();
}

void DEVUVOVivude::reattach()
{
    if (deferWhileBusy(Deferred::Reattach) || state != LinkState::NotConnected)
        return;
    ConversationLock::Hold hold(conversation);
    setLinkState(LinkState::Reconnecting);
    QSettings settings;
    if (!openClient(port, settings)) {
        // Just plugged in, the device may not be ready to open; the watcher looks again.
        setLinkState(LinkState::NotConnected);
        watcher->expectReturn();
        return;
    }
    QByteArray reply;
    if (!session->identify(deviceAddress, nullptr, &reply) ||
        replyHasError(replyLines(decodeReply(reply)))) {
        modbusDevice->disconnectDevice();
        setLinkState(LinkState::NotConnected);
        statusBar()->showMessage(tr("The port is back, but no reader answered at address %1. "
                                    "Use Reconnect once it is ready.")
                                     .arg(deviceAddress));
        return;
    }
    if (reply == identification) {
        setLinkState(LinkState::Connected);
        statusBar()->showMessage(tr("Reconnected"), 5000);
        return;
    }

    QMessageBox box(
        QMessageBox::Question, tr("Reconnect"),
        tr("The port is back, but a different reader answers at address %1:").arg(deviceAddress),
        QMessageBox::Yes | QMessageBox::No, this);
    // Reader text is shown as it is, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(parseDevInfo(reply).toHtmlEscaped() + QStringLiteral("<br><br>") +
                           tr("Use this reader and read its settings into the window?"));
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes) {
        modbusDevice->disconnectDevice();
        setLinkState(LinkState::NotConnected);
        // No asking again at every look: Reconnect takes it from here.
        watcher->stop();
        return;
    }
    identification = reply;
    ui->devInfoLabel->setText(parseDevInfo(reply));
    readSucceeded = false;
    setLinkState(LinkState::Connected);
    readConfiguration();
}

void DEVUVOVivude::reconnect()
{
    if (port.isEmpty() || deferWhileBusy(Deferred::Reconnect))
        return;
    bool readAfter = true;
    if (editsUnsaved) {
        QMessageBox box(QMessageBox::Question, tr("Reconnect"),
                        tr("The fields hold changes that were not written to the reader."),
                        QMessageBox::Cancel, this);
        box.setInformativeText(tr("Reconnecting reads the reader's settings into the window. "
                                  "Replace your changes, or keep them and only reconnect?"));
        QPushButton* replace = box.addButton(tr("Replace"), QMessageBox::AcceptRole);
        QPushButton* keep = box.addButton(tr("Keep my changes"), QMessageBox::AcceptRole);
        box.setDefaultButton(keep);
        box.exec();
        if (box.clickedButton() == keep)
            readAfter = false;
        else if (box.clickedButton() != replace)
            return;
        // Something may have started talking to the reader while the question was open.
        if (deferWhileBusy(Deferred::Reconnect))
            return;
    }
    ConversationLock::Hold hold(conversation);
    const QByteArray identificationBefore = identification;
    const int addressBefore = deviceAddress;
    connectError.clear();
    setLinkState(LinkState::Reconnecting);
    QSettings settings;
    if (!establish(settings)) {
        QMessageBox box(QMessageBox::Critical, tr("Reconnect"), tr("Reconnect failed"),
                        QMessageBox::Ok, this);
        box.setInformativeText(connectError.toHtmlEscaped());
        QPushButton* find = onNetworkPort()
                                ? nullptr
                                : box.addButton(tr("Find reader..."), QMessageBox::ActionRole);
        box.setDefaultButton(QMessageBox::Ok);
        box.exec();
        if (find && box.clickedButton() == find)
            QMetaObject::invokeMethod(this, &DEVUVOVivude::findReader, Qt::QueuedConnection);
        return;
    }
    // The read that went through was another reader's.
    if (identification != identificationBefore || deviceAddress != addressBefore)
        readSucceeded = false;
    if (readAfter)
        readConfiguration();
    else
        statusBar()->showMessage(tr("Reconnected"), 5000);
}
