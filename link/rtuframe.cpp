#include "link/rtuframe.h"

#include <QDataStream>
#include <QModbusPdu>
#include <QModbusReply>

quint16 modbusCrc16(const QByteArray& bytes)
{
    quint16 crc = 0xFFFF;
    for (const char byte : bytes) {
        crc ^= static_cast<quint8>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            const bool dropped = crc & 1u;
            crc >>= 1;
            if (dropped)
                crc ^= 0xA001;
        }
    }
    return crc;
}

QByteArray makeRTUFrame(const QModbusPdu* pdu, int serverAddress)
{
    QByteArray frame(1, static_cast<char>(serverAddress & 0xFF));
    // Qt's own serialisation gives the function byte as it travels, exception bit included. The
    // inline accessors cannot be used for that: Qt's clients store a received function byte
    // sign-extended, outside the range of QModbusPdu::FunctionCode, and reading such a value
    // through the enumeration is undefined behaviour in our code.
    QByteArray pduBytes;
    QDataStream stream(&pduBytes, QIODevice::WriteOnly);
    stream << *pdu;
    frame.append(pduBytes);
    const quint16 crc = modbusCrc16(frame);
    frame.append(static_cast<char>(crc & 0xFF));
    frame.append(static_cast<char>(crc >> 8));
    return frame;
}

quint8 functionByte(const QModbusPdu& pdu)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << pdu;
    return bytes.isEmpty() ? 0 : quint8(bytes.at(0));
}

QString frameText(const QByteArray& frame)
{
    return QString::fromLatin1(frame.toHex().toUpper());
}

QString dumpReply(const QModbusReply* reply, int serverAddress)
{
    const QModbusResponse response = reply->rawResult();
    return frameText(makeRTUFrame(&response, serverAddress));
}
