#include "link/commandtunnel.h"

#include "link/modbusexchange.h"
#include "link/rtuframe.h"

#include <QModbusClient>
#include <QModbusDataUnit>
#include <QModbusReply>

#include <memory>

namespace {

int evenSize(int size)
{
    return (size + 1) & ~1;
}

using ReplyPtr = std::unique_ptr<QModbusReply>;

} // namespace

CommandTunnel::CommandTunnel(ModbusExchange* exchange) : m_exchange(exchange) {}

QModbusRequest CommandTunnel::commandWriteRequest(const QByteArray& command)
{
    const int length = command.size();
    const int quantity = (length + 1) / 2;
    QByteArray data;
    data.append('\0').append('\0'); // starting register 0
    data.append(static_cast<char>(quantity >> 8)).append(static_cast<char>(quantity & 0xFF));
    data.append(static_cast<char>(evenSize(length) & 0xFF));
    data.append(command);
    if (length % 2)
        data.append('\0');
    return QModbusRequest(QModbusPdu::WriteMultipleRegisters, data);
}

QVector<CommandTunnel::RegisterRange> CommandTunnel::replyReads(int pendingSize)
{
    const int n = evenSize(pendingSize);
    if (n <= 0)
        return {};
    if (n <= 2 * RegistersPerRead)
        return {{0, n / 2}};
    return {{0, RegistersPerRead}, {SecondReadRegister, (n - 2 * RegistersPerRead) / 2}};
}

bool CommandTunnel::extractReply(int byteCount, const QByteArray& registerBytes, int pendingSize,
                                 QByteArray* reply)
{
    const int n = evenSize(pendingSize);
    if (byteCount != n || registerBytes.size() < n)
        return false;
    if (reply)
        *reply = registerBytes.left(pendingSize);
    return true;
}

bool CommandTunnel::failed(Failure failure)
{
    m_failure = failure;
    return false;
}

bool CommandTunnel::failed(const QModbusReply* reply)
{
    // Replies that always come after the wait, or always spoiled, are no silence: the reader is
    // there, and the wiring is not what to check.
    switch (m_exchange->lastUnanswered()) {
    case ModbusExchange::Unanswered::Late:
        return failed(Failure::LateReply);
    case ModbusExchange::Unanswered::Spoiled:
        if (!reply)
            return failed(Failure::BadReply);
        break;
    case ModbusExchange::Unanswered::None:
    case ModbusExchange::Unanswered::Silence:
        break;
    }
    if (!reply)
        return failed(Failure::NoReply);
    const QModbusResponse response = reply->rawResult();
    if (reply->error() == QModbusDevice::ProtocolError && isExceptionReply(response)) {
        m_exceptionCode = response.data().isEmpty() ? 0 : quint8(response.data().at(0));
        return failed(Failure::Exception);
    }
    // A reply the exchange found not to fit its request carries ProtocolError too; any other
    // error means the request ended without a reply (the port closed, for one).
    return failed(reply->error() == QModbusDevice::ProtocolError ||
                          reply->error() == QModbusDevice::UnknownError
                      ? Failure::BadReply
                      : Failure::NoReply);
}

bool CommandTunnel::sendCommand(int serverAddress, const QByteArray& command, QByteArray* reply,
                                Repeat repeat)
{
    m_failure = Failure::None;
    if (!command.isEmpty()) {
        if (command.size() > MaxCommandLength)
            return failed(Failure::TooLong);
        ReplyPtr written(m_exchange->raw(commandWriteRequest(command), serverAddress,
                                         repeat == Repeat::Never ? ModbusExchange::Once
                                                                 : ModbusExchange::WithRetries));
        if (!written) {
            if (reply)
                reply->clear();
            // Nobody answers a broadcast, so its success is the client's. A reader addressed on
            // its own that did not confirm the write has not taken the command: reporting
            // success would let a read or write run on and end as if it had worked.
            const QModbusClient* client = m_exchange->client();
            if (serverAddress == 0 && client && client->error() == QModbusDevice::NoError)
                return true;
            return failed(nullptr);
        }
        if (written->error() != QModbusDevice::NoError)
            return failed(written.get());
    }
    if (!reply)
        return true;

    int pending = 0;
    if (!getPendingBufferSize(serverAddress, &pending))
        return false;
    if (pending == 0) {
        reply->clear();
        return true;
    }
    if (pending > MaxPendingSize)
        return failed(Failure::BadReply);
    return readReply(serverAddress, pending, reply);
}

bool CommandTunnel::readReply(int serverAddress, int pendingSize, QByteArray* reply)
{
    QByteArray registerBytes;
    int byteCount = 0;
    for (const RegisterRange& range : replyReads(pendingSize)) {
        const QModbusDataUnit unit(QModbusDataUnit::HoldingRegisters, range.first,
                                   static_cast<quint16>(range.count));
        ReplyPtr answer(m_exchange->read(unit, serverAddress));
        if (!answer || answer->error() != QModbusDevice::NoError)
            return failed(answer.get());
        const QByteArray data = answer->rawResult().data();
        if (data.isEmpty())
            return failed(Failure::BadReply);
        byteCount += static_cast<quint8>(data.at(0));
        registerBytes.append(data.mid(1));
    }
    return extractReply(byteCount, registerBytes, pendingSize, reply) || failed(Failure::BadReply);
}

bool CommandTunnel::getPendingBufferSize(int serverAddress, int* size)
{
    if (serverAddress == 0)
        return failed(Failure::NoReply); // nobody answers a broadcast
    const QModbusDataUnit unit(QModbusDataUnit::InputRegisters, 0, 1);
    ReplyPtr answer(m_exchange->read(unit, serverAddress));
    if (!answer || answer->error() != QModbusDevice::NoError)
        return failed(answer.get());
    const QModbusDataUnit result = answer->result();
    if (result.valueCount() != 1)
        return failed(Failure::BadReply);
    if (size)
        *size = result.value(0);
    return true;
}

bool CommandTunnel::dropBuffers(int serverAddress)
{
    const QModbusDataUnit unit(QModbusDataUnit::HoldingRegisters, ResetRegister,
                               QVector<quint16>{0});
    ReplyPtr answer(m_exchange->write(unit, serverAddress));
    if (answer)
        return true;
    // Nobody confirms a broadcast reset; that is no failure to tell.
    return serverAddress != 0 && failed(nullptr);
}
