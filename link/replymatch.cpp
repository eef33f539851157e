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
    // The PDU's function code is not asked for: a reply's may be no code Qt knows.
    const bool exception = (quint8(adu.at(headerSize)) & 0x80) != 0;
    if (exception != response.isException() || adu.mid(headerSize + 1) != response.data())
        return true;
    const bool modbus = adu.at(2) == 0 && adu.at(3) == 0;
    return modbus && quint8(adu.at(headerSize - 1)) == unit;
}
