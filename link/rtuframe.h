#pragma once

// Modbus RTU framing as the traffic log shows it. The client does not expose the bytes that
// pass the wire, so the frame is computed from the PDU and the server address.

#include <QByteArray>
#include <QString>

class QModbusPdu;
class QModbusReply;

// CRC-16 of the Modbus RTU standard (reflected 0x8005, initial 0xFFFF, no final XOR).
quint16 modbusCrc16(const QByteArray& bytes);
quint16 modbusCrc16(const char* bytes, int size);

// Address (low 8 bits), function code (bit 7 set for an exception), data, CRC low byte first.
QByteArray makeRTUFrame(const QModbusPdu* pdu, int serverAddress);

// Upper-case hex digits without separators, for example 010300000001840A.
QString frameText(const QByteArray& frame);

// The frame text of a reply's raw response.
QString dumpReply(const QModbusReply* reply, int serverAddress);

// The function byte as it travels, bit 7 set for an exception reply. Read through Qt's
// serialisation: replies from Qt's clients hold exception codes outside the range of
// QModbusPdu::FunctionCode, so isException() and functionCode() on them are undefined.
quint8 functionByte(const QModbusPdu& pdu);
inline bool isExceptionReply(const QModbusPdu& pdu)
{
    return functionByte(pdu) & 0x80;
}
