#include "link/replymatch.h"

namespace {

int quantityOf(const QModbusRequest& request)
{
    const QByteArray data = request.data();
    if (data.size() < 4)
        return -1;
    return (quint8(data.at(2)) << 8) | quint8(data.at(3));
}

} // namespace

bool replyAnswersRequest(const QModbusRequest& request, const QModbusResponse& response)
{
    if (response.isException() || response.functionCode() != request.functionCode())
        return true; // the client has judged these already
    const QByteArray asked = request.data();
    const QByteArray answer = response.data();
    switch (request.functionCode()) {
    case QModbusPdu::ReadCoils:
    case QModbusPdu::ReadDiscreteInputs: {
        const int quantity = quantityOf(request);
        return !answer.isEmpty() && quint8(answer.at(0)) == (quantity + 7) / 8 &&
               answer.size() == 1 + (quantity + 7) / 8;
    }
    case QModbusPdu::ReadHoldingRegisters:
    case QModbusPdu::ReadInputRegisters: {
        const int quantity = quantityOf(request);
        return !answer.isEmpty() && quint8(answer.at(0)) == 2 * quantity &&
               answer.size() == 1 + 2 * quantity;
    }
    case QModbusPdu::WriteSingleCoil:
    case QModbusPdu::WriteSingleRegister:
        return answer == asked;
    case QModbusPdu::WriteMultipleCoils:
    case QModbusPdu::WriteMultipleRegisters:
        return answer == asked.left(4);
    default:
        return true;
    }
}

bool tcpHeaderAnswers(const QByteArray& adu, int unit, const QModbusResponse& response)
{
    constexpr int headerSize = 7; // transaction, protocol, length, unit identifier
    if (adu.size() <= headerSize)
        return true;
    // Only the data is compared: the function code of a reply Qt made from an exception may
    // be held as no value its type has, and reading it is undefined.
    if (adu.mid(headerSize + 1) != response.data())
        return true;
    const bool modbus = adu.at(2) == 0 && adu.at(3) == 0;
    return modbus && quint8(adu.at(headerSize - 1)) == unit;
}
