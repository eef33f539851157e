#include "link/rtuframe.h"

#include <QDataStream>
#include <QModbusPdu>
#include <QModbusReply>

namespace {

// The CRC of every byte value, so that a byte costs one lookup instead of eight shifts: the wire
// view looks for frames at every offset of noise, checking a CRC at each.
struct CrcTable
{
    quint16 entries[256] = {};
    constexpr CrcTable()
    {
        for (int value = 0; value < 256; ++value) {
            quint16 crc = quint16(value);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 1u) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
            entries[value] = crc;
        }
    }
};

constexpr CrcTable crcTable;

} // namespace

quint16 modbusCrc16(const char* bytes, int size)
{
    quint16 crc = 0xFFFF;
    for (int i = 0; i < size; ++i)
        crc = quint16((crc >> 8) ^ crcTable.entries[(crc ^ static_cast<quint8>(bytes[i])) & 0xFF]);
    return crc;
}

quint16 modbusCrc16(const QByteArray& bytes)
{
    return modbusCrc16(bytes.constData(), bytes.size());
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
