#include "serial/uartcommunicator.h"

#include "serial/serialparams.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QSerialPort>
#include <QSettings>
#include <QStringList>

namespace {

const QString baudOption = QStringLiteral("baud");
const QString parityOption = QStringLiteral("parity");
const QString stopOption = QStringLiteral("stop");
const QString addressOption = QStringLiteral("address");

// Decimal, or hexadecimal after "0x"/"0X"; a bus address is one byte.
bool parseAddress(const QString& text, int& address)
{
    bool ok = false;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        address = text.mid(2).toInt(&ok, 16);
    else
        address = text.toInt(&ok, 10);
    // Taken as unsigned, every negative number is out of range as well.
    return ok && unsigned(address) <= 255;
}

bool parseParity(const QString& lowerText, int& parity)
{
    if (lowerText == QLatin1String("odd"))
        parity = QSerialPort::OddParity;
    else if (lowerText == QLatin1String("even"))
        parity = QSerialPort::EvenParity;
    else if (lowerText == QLatin1String("none"))
        parity = QSerialPort::NoParity;
    else
        return false;
    return true;
}

// Exact texts only: "1.50" is refused rather than read as a number.
bool parseStopBits(const QString& text, int& stopBits)
{
    if (text == QLatin1String("1.5"))
        stopBits = QSerialPort::OneAndHalfStop;
    else if (text == QLatin1String("2"))
        stopBits = QSerialPort::TwoStop;
    else if (text == QLatin1String("1"))
        stopBits = QSerialPort::OneStop;
    else
        return false;
    return true;
}

} // namespace

void UARTCommunicator::app_addParserOptions(QCommandLineParser& parser)
{
    parser.addOption(QCommandLineOption({QStringLiteral("b"), baudOption},
                                        QStringLiteral("Baud <rate> (default: 115200)."),
                                        QStringLiteral("baud"), QStringLiteral("115200")));
    parser.addOption(QCommandLineOption({QStringLiteral("p"), parityOption},
                                        QStringLiteral("Parity (none,odd,even; default: none)"),
                                        QStringLiteral("parity"), QStringLiteral("none")));
    parser.addOption(QCommandLineOption({QStringLiteral("s"), stopOption},
                                        QStringLiteral("Stop bits (1,1.5,2; default: 1)"),
                                        QStringLiteral("stops"), QStringLiteral("1")));
    parser.addOption(QCommandLineOption(
        {QStringLiteral("a"), addressOption},
        QStringLiteral("Pre-select the device addrss (default: ask)."), QStringLiteral("address")));
}

bool UARTCommunicator::app_parserOptionsSet(const QCommandLineParser& parser)
{
    return parser.isSet(baudOption) || parser.isSet(addressOption) || parser.isSet(stopOption) ||
           parser.isSet(parityOption);
}

bool UARTCommunicator::app_processParserOptions(QCommandLineParser& parser, QString& errorText)
{
    using namespace SerialParams;
    QSettings settings;
    const QString prefix = QLatin1String(Prefix);

    if (parser.isSet(addressOption)) {
        const QString text = parser.value(addressOption);
        int address = 0;
        if (!parseAddress(text, address)) {
            errorText = tr("Invalid address %1").arg(text);
            return false;
        }
        settings.setValue(key(prefix, Address), address);
    }

    if (parser.isSet(parityOption)) {
        const QString text = parser.value(parityOption).toLower();
        int parity = 0;
        if (!parseParity(text, parity)) {
            errorText = tr("Invalid parity value %1").arg(text);
            return false;
        }
        settings.setValue(key(prefix, Parity), parity);
    }

    if (parser.isSet(baudOption)) {
        const QString text = parser.value(baudOption);
        bool ok = false;
        const unsigned baud = text.toUInt(&ok, 10);
        if (!ok) {
            errorText = tr("Invalid baudrate %1").arg(text);
            return false;
        }
        settings.setValue(key(prefix, Baud), baud);
    }

    if (parser.isSet(stopOption)) {
        const QString text = parser.value(stopOption);
        int stopBits = 0;
        if (!parseStopBits(text, stopBits)) {
            errorText = tr("Invalid stop bits value %1").arg(text);
            return false;
        }
        settings.setValue(key(prefix, StopBits), stopBits);
    }

    return true;
}
