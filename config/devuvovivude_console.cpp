// DEVUVOVivude: the command console's commands and polls, relayed to the reader.

#include "config/devuvovivude.h"

#include "config/readersettings.h"
#include "link/commandtunnel.h"
#include "link/conversationlock.h"
#include "widgets/commandconsoledialog.h"

#include <QModbusRtuSerialMaster>

namespace {

QString red(const QString& text)
{
    return QStringLiteral("<font color=\"red\">%1</font>").arg(text);
}

QString green(const QString& text)
{
    return QStringLiteral("<font color=\"green\">%1</font>").arg(text);
}

} // namespace

void DEVUVOVivude::console_commit(const QString& data)
{
    if (modbusDevice->state() != QModbusDevice::ConnectedState) {
        console->display(red(tr("Not connected")));
        // One line says it; polling on would add the same line twice a second without end.
        if (data.isEmpty())
            console->stopPolling();
        return;
    }
    const QString unsendable = charactersOutsideLatin1(data);
    if (!unsendable.isEmpty()) {
        console->display(
            red(tr("Not sent: the line cannot carry %1").arg(unsendable.toHtmlEscaped())));
        return;
    }
    const QByteArray command = data.toLatin1();
    if (command.size() > CommandTunnel::MaxCommandLength) {
        console->display(red(tr("Not sent: the command is %1 characters long, at most %2 fit")
                                 .arg(command.size())
                                 .arg(CommandTunnel::MaxCommandLength)));
        return;
    }
    // A poll that comes while the reader is busy is skipped, not kept: the next one is due
    // in half a second, and one run in between would take replies that are not its own.
    if ((command.isEmpty() && conversation->isHeld()) || deferWhileBusy(Deferred::Command, data))
        return;
    ConversationLock::Hold hold(conversation);
    QByteArray reply;
    // A typed command goes out once: the user, not the program, decides whether to repeat it.
    if (!tunnel->sendCommand(deviceAddress, command, &reply, CommandTunnel::Repeat::Never)) {
        const CommandTunnel::Failure failure = tunnel->lastFailure();
        // A port that went away has closed the client already; that path says so itself.
        if (command.isEmpty() && failure == CommandTunnel::Failure::NoReply &&
            modbusDevice->state() == QModbusDevice::ConnectedState) {
            // A poll nobody answered: the reader is gone, as when its port goes. One line says
            // so, polling stops (it comes back with Reconnect) and the state shows it; polling
            // on would add a line every few seconds without end.
            console->display(red(tr("The device is not responding")));
            console->stopPolling();
            modbusDevice->disconnectDevice();
            setLinkState(LinkState::NotConnected);
            pollingWasOn = true;
            return;
        }
        console->display(red(tr("Command error")));
        return;
    }
    if (command.isEmpty() && reply.isEmpty())
        return; // a poll that found nothing
    dropBuffers(deviceAddress);
    if (reply.isEmpty()) {
        console->display(green(tr("Command completed")));
        return;
    }
    // Reader text is shown as it is, never as markup.
    console->displayPlain(replyLines(decodeReply(reply)).join(QLatin1Char('\n')).trimmed());
}
