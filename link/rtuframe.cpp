#include "link/rtuframe.h"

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
    QByteArray frame;
    frame.append(static_cast<char>(serverAddress & 0xFF));
    quint8 function = static_cast<quint8>(pdu->functionCode());
    if (pdu->isException())
        function |= QModbusPdu::ExceptionByte;
    frame.append(static_cast<char>(function));
    frame.append(pdu->data());
    const quint16 crc = modbusCrc16(frame);
    frame.append(static_cast<char>(crc & 0xFF));
    frame.append(static_cast<char>(crc >> 8));
    return frame;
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
