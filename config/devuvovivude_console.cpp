// DEVUVOVivude: the command console's commands and polls, relayed to the reader.

#include "config/devuvovivude.h"

#include "config/readersettings.h"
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
        return;
    }
    const QByteArray command = data.toLatin1();
    QByteArray reply;
    if (!sendCommand(deviceAddress, command, &reply)) {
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
