#include "link/interframegap.h"

#include <QModbusRtuSerialMaster>
#include <QSerialPort>
#include <QVariant>

namespace InterFrameGap {

namespace {

constexpr int FastLineBaud = 19200;
constexpr qint64 FastLineGapUs = 1750;

} // namespace

qint64 shortestUs(int baud, int bitsPerCharacter)
{
    if (baud <= 0)
        return 0;
    if (baud > FastLineBaud)
        return FastLineGapUs;
    // 3.5 characters, counted in half characters so the division rounds up only once.
    const qint64 numerator = qint64(7) * bitsPerCharacter * 1000000;
    const qint64 denominator = qint64(2) * baud;
    return (numerator + denominator - 1) / denominator;
}

void apply(QModbusClient* client)
{
    auto* rtu = qobject_cast<QModbusRtuSerialMaster*>(client);
    if (!rtu)
        return;
    const auto parameter = [rtu](QModbusDevice::ConnectionParameter p) {
        return rtu->connectionParameter(p).toInt();
    };
    const int parity = parameter(QModbusDevice::SerialParityParameter);
    const bool parityBit = parity > QSerialPort::NoParity;
    // One and a half stop bits take the line as long as two for this purpose.
    const int stopBits =
        parameter(QModbusDevice::SerialStopBitsParameter) == QSerialPort::OneStop ? 1 : 2;
    const int dataBits = parameter(QModbusDevice::SerialDataBitsParameter);
    const int bits = 1 + (dataBits > 0 ? dataBits : 8) + (parityBit ? 1 : 0) + stopBits;
    rtu->setInterFrameDelay(
        int(shortestUs(parameter(QModbusDevice::SerialBaudRateParameter), bits)));
}

} // namespace InterFrameGap
