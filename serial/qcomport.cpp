/*
 * Turns a stored or in-memory serial parameter set into a configured, open port. Both set-ups take
 * the same path: the name is looked up through SerialPortList, the values pass through one shared
 * validation, the result is applied to the port, and opening comes last. The validation reads
 * values and reports replacements through two callables, so the settings path can write
 * corrections back while the hash path drops them.
 */
#include "serial/qcomport.h"

#include "serial/serialportlist.h"

#include <QSettings>

namespace {

// A QVariant holding text that is no number converts to 0, which fails this check, so the default
// of 8 takes its place.
bool isValidDataBits(int bits)
{
    return bits >= QSerialPort::Data5 && bits <= QSerialPort::Data8;
}

// 1 sits in the middle of QSerialPort::Parity's numbering without naming a parity.
bool isValidParity(int parity)
{
    return parity == QSerialPort::NoParity ||
           (parity >= QSerialPort::EvenParity && parity <= QSerialPort::MarkParity);
}

bool isValidFlowControl(int flow)
{
    return flow >= QSerialPort::NoFlowControl && flow <= QSerialPort::SoftwareControl;
}

bool isValidStopBits(int stopBits)
{
    return stopBits >= QSerialPort::OneStop && stopBits <= QSerialPort::OneAndHalfStop;
}

// `read(suffix, fallback)` gives a stored value; `replace(suffix, value)` learns of each invalid
// value and what stands in for it. The replacements are the defaults, which the members of
// ComPortParameters already hold.
template <typename Read, typename Replace> ComPortParameters resolve(Read read, Replace replace)
{
    using namespace SerialParams;
    ComPortParameters parameters;
    // The raw value is kept so that its text can be compared with the accepted rate. " 115200 "
    // trims to the same digits and is left alone; "0115200" gives the same rate but different
    // text, so it is reported and replaced, as is "abc", which becomes 115200.
    const QVariant baud = read(Baud, DefaultBaud);
    parameters.baudRate = baudRate(baud);
    if (baud.toString().trimmed() != QString::number(parameters.baudRate))
        replace(Baud, int(parameters.baudRate));

    // On a failed check the member is not assigned and still holds its default, which is then what
    // gets reported: a stored 9 leaves Data8 in place and passes 8 to `replace`.
    const int bits = read(Bits, DefaultBits).toInt();
    if (isValidDataBits(bits))
        parameters.dataBits = QSerialPort::DataBits(bits);
    else
        replace(Bits, parameters.dataBits);

    const int parity = read(Parity, DefaultParity).toInt();
    if (isValidParity(parity))
        parameters.parity = QSerialPort::Parity(parity);
    else
        replace(Parity, parameters.parity);

    const int flow = read(FlowCtrl, DefaultFlowCtrl).toInt();
    if (isValidFlowControl(flow))
        parameters.flowControl = QSerialPort::FlowControl(flow);
    else
        replace(FlowCtrl, parameters.flowControl);

    const int stopBits = read(StopBits, DefaultStopBits).toInt();
    if (isValidStopBits(stopBits))
        parameters.stopBits = QSerialPort::StopBits(stopBits);
    else
        replace(StopBits, parameters.stopBits);

    return parameters;
}

} // namespace

// operator!= is built on this comparison, so a field added to ComPortParameters has to be compared
// here for either operator to notice it.
bool operator==(const ComPortParameters& a, const ComPortParameters& b)
{
    return a.baudRate == b.baudRate && a.dataBits == b.dataBits && a.parity == b.parity &&
           a.flowControl == b.flowControl && a.stopBits == b.stopBits;
}

void QComPort::defaultComSettings(QSettings& settings, const QString& prefix)
{
    using namespace SerialParams;
    settings.setValue(key(prefix, Baud), int(DefaultBaud));
    settings.setValue(key(prefix, Parity), DefaultParity);
    settings.setValue(key(prefix, Bits), DefaultBits);
    settings.setValue(key(prefix, FlowCtrl), DefaultFlowCtrl);
    settings.setValue(key(prefix, StopBits), DefaultStopBits);
}

bool QComPort::setupComPortFromSettings(const QString& portName, QSettings& settings,
                                        const QString& prefix, QSerialPort& port)
{
    // The lookup comes before the parameters are read because that reading can write to the store,
    // and an unknown name must leave the store as it was.
    if (!SerialPortList::select(portName, port))
        return false;
    const ComPortParameters parameters = parametersFromSettings(settings, prefix);
    // QSerialPort keeps values set while it is closed and applies them on opening, so the line
    // starts with the right parameters.
    applyParameters(parameters, port);
    return port.open(QIODevice::ReadWrite);
}

bool QComPort::setupComPortFromHash(const QString& portName, const QHash<QString, QVariant>& params,
                                    const QString& prefix, QSerialPort& port)
{
    if (!SerialPortList::select(portName, port))
        return false;
    applyParameters(parametersFromHash(params, prefix), port);
    return port.open(QIODevice::ReadWrite);
}

ComPortParameters QComPort::parametersFromSettings(QSettings& settings, const QString& prefix)
{
    using SerialParams::key;
    // This test must run before resolve(), which would see only the fallback for a missing rate
    // and store nothing. A parity stored without a baud rate is overwritten here too.
    if (settings.value(key(prefix, SerialParams::Baud), QString()).toString().isEmpty())
        defaultComSettings(settings, prefix);
    return resolve(
        [&](const char* suffix, const QVariant& fallback) {
            // A key missing beside a stored baud rate yields its fallback, which is valid, so it
            // is not written to the store.
            return settings.value(key(prefix, suffix), fallback);
        },
        [&](const char* suffix, int value) { settings.setValue(key(prefix, suffix), value); });
}

ComPortParameters QComPort::parametersFromHash(const QHash<QString, QVariant>& params,
                                               const QString& prefix)
{
    using SerialParams::key;
    return resolve(
        [&](const char* suffix, const QVariant& fallback) {
            return params.value(key(prefix, suffix), fallback);
        },
        [](const char*, int) {});
}

void QComPort::applyParameters(const ComPortParameters& parameters, QSerialPort& port)
{
    const qint32 rate = qint32(parameters.baudRate);
    port.setBaudRate(rate, QSerialPort::Input);
    port.setBaudRate(rate, QSerialPort::Output);
    port.setDataBits(parameters.dataBits);
    port.setParity(parameters.parity);
    port.setFlowControl(parameters.flowControl);
    port.setStopBits(parameters.stopBits);
}
