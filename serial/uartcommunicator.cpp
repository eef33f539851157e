/*
 * Turns serial command-line options into stored settings and runs a framed message link over one
 * QSerialPort. Received bytes pass from the port through the frame splitter into a queue, and
 * readyRead() announces each queued message; that signal is also what ends a wait. Outgoing
 * messages are built into a single frame and written at once. The option functions need no open
 * port: they leave their values in the settings store, which open() uses when it is given no
 * configuration, so options take effect when they are processed before opening.
 */
#include "serial/uartcommunicator.h"

#include "serial/lineoptionvalues.h"
#include "serial/qcomport.h"
#include "serial/serialparams.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QEventLoop>
#include <QSerialPort>
#include <QSettings>
#include <QStringList>
#include <QTimer>

namespace {

// The long names are shared by the declaration, the isSet() checks and the value lookups, so an
// option is renamed in one place.
const QString baudOption = QStringLiteral("baud");
const QString parityOption = QStringLiteral("parity");
const QString stopOption = QStringLiteral("stop");
const QString addressOption = QStringLiteral("address");

// Decimal, or hexadecimal after "0x"/"0X"; a bus address is one byte.
bool parseAddress(const QString& text, int& address)
{
    bool ok = false;
    // The prefix is cut off before the conversion: "0x1F" leaves "1F" and gives 31, while a bare
    // "1F" fails as a decimal number. "0x" alone leaves nothing to convert and fails too.
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        address = text.mid(2).toInt(&ok, 16);
    else
        address = text.toInt(&ok, 10);
    // Taken as unsigned, every negative number is out of range as well.
    return ok && unsigned(address) <= 255;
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
    // isSet() ignores the defaults declared with the options, so a run without serial options
    // gives false here and stores nothing in app_processParserOptions().
    return parser.isSet(baudOption) || parser.isSet(addressOption) || parser.isSet(stopOption) ||
           parser.isSet(parityOption);
}

bool UARTCommunicator::app_processParserOptions(QCommandLineParser& parser, QString& errorText)
{
    using namespace SerialParams;
    // A default-constructed QSettings finds its store by the organization and application names,
    // so these have to be set before this runs.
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
        // Lower-cased first, so the case the user typed does not matter; an error message quotes
        // the lower-cased text.
        const QString text = parser.value(parityOption).toLower();
        const std::optional<QSerialPort::Parity> parity = LineOptionValues::parity(text);
        if (!parity) {
            errorText = tr("Invalid parity value %1").arg(text);
            return false;
        }
        settings.setValue(key(prefix, Parity), int(*parity));
    }

    if (parser.isSet(baudOption)) {
        const QString text = parser.value(baudOption);
        bool isNumber = false;
        // A sign as in "-9600", a fraction or a number too large for uint fails here and gets the
        // short message. A well-formed number that is not an accepted rate gets the message below,
        // which lists the rates.
        const uint number = text.toUInt(&isNumber, 10);
        if (!isNumber) {
            errorText = tr("Invalid baudrate %1").arg(text);
            return false;
        }
        // 0 is stored as given: the store reads it as the default rate.
        if (number != 0 && !LineOptionValues::baud(text)) {
            errorText = tr("Invalid baudrate %1 (accepted rates: %2)")
                            .arg(text, BaudRates::acceptedText(tr("%1 to %2")));
            return false;
        }
        settings.setValue(key(prefix, Baud), number);
    }

    if (parser.isSet(stopOption)) {
        const QString text = parser.value(stopOption);
        const std::optional<QSerialPort::StopBits> stopBits = LineOptionValues::stopBits(text);
        if (!stopBits) {
            errorText = tr("Invalid stop bits value %1").arg(text);
            return false;
        }
        // The store holds the enum's number, not the text the user typed: OneAndHalfStop is stored
        // as 3 and TwoStop as 2.
        settings.setValue(key(prefix, StopBits), int(*stopBits));
    }

    return true;
}

namespace {

constexpr int NoMessageAddress = 255;
constexpr int DefaultWaitMs = 30000;
// A wait with a time limit gets this much on top, so a message under way can still arrive.
constexpr int WaitGraceMs = 500;

// Tells the errors that end the connection from those that leave the port open. NoError falls
// under the default, so a report of it closes nothing.
bool isFatal(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
    case QSerialPort::WriteError:
    case QSerialPort::ReadError:
    case QSerialPort::ResourceError:
    case QSerialPort::TimeoutError:
    case QSerialPort::NotOpenError:
        return true;
    default:
        return false;
    }
}

} // namespace

UARTCommunicator::UARTCommunicator(QObject* parent) : QObject(parent), m_port(new QSerialPort(this))
{
    // Lets the message type and the target property travel through the meta-object system.
    qRegisterMetaType<UARTMessage>("UARTMessage");
    qRegisterMetaType<uint8_t>("uint8_t");

    connect(m_port, &QSerialPort::readyRead, this, &UARTCommunicator::hnd_readyRead);
    connect(m_port, &QSerialPort::errorOccurred, this, &UARTCommunicator::hnd_error);
    connect(m_port, &QSerialPort::aboutToClose, this, &UARTCommunicator::disconnected);
}

UARTCommunicator::~UARTCommunicator()
{
    // Going away is not a disconnection anyone could still react to.
    disconnect(m_port, nullptr, this, nullptr);
    if (m_port->isOpen()) {
        m_port->flush();
        m_port->close();
    }
    m_received.clear();
}

void UARTCommunicator::setBaud(int baud)
{
    // On a closed port the rate is only remembered here; open() takes its line parameters from the
    // configuration or the settings store, not from this field.
    m_baud = baud;
    if (m_port->isOpen())
        m_port->setBaudRate(baud, QSerialPort::AllDirections);
}

QString UARTCommunicator::portName() const
{
    if (!m_port->isOpen())
        return QString();
    return m_port->portName() + QStringLiteral(":%1").arg(int(m_target));
}

bool UARTCommunicator::isOpen() const
{
    return m_port->isOpen();
}

bool UARTCommunicator::open(const QString& port, const QHash<QString, QVariant>& cfg)
{
    QSettings settings;
    // The start of a frame left over from an earlier connection would otherwise be joined with the
    // first bytes of the new one.
    m_received.clear();
    const QString prefix = QLatin1String(SerialParams::Prefix);
    if (!cfg.isEmpty())
        return QComPort::setupComPortFromHash(port, cfg, prefix, *m_port);
    return QComPort::setupComPortFromSettings(port, settings, prefix, *m_port);
}

bool UARTCommunicator::open(const QString& port)
{
    return open(port, QHash<QString, QVariant>());
}

void UARTCommunicator::close()
{
    if (m_port->isOpen()) {
        // Closing discards what is still in the write buffer, so flush() first hands over as much
        // as can be written without blocking.
        m_port->flush();
        m_port->close();
    }
    m_received.clear();
}

void UARTCommunicator::drop()
{
    m_queue.clear();
}

void UARTCommunicator::clear()
{
    // Reads until the port's buffer is empty. The splitter is not touched and keeps the bytes it
    // already holds.
    while (m_port->isOpen() && !m_port->readAll().isEmpty()) {
    }
}

bool UARTCommunicator::pending() const
{
    return !m_queue.isEmpty();
}

int UARTCommunicator::queue() const
{
    return m_queue.size();
}

UARTMessage UARTCommunicator::get()
{
    // A real frame may carry address 255 as well, so pending() is the sure way to tell an empty
    // queue from a message.
    if (m_queue.isEmpty())
        return UARTMessage(NoMessageAddress, QByteArray());
    return m_queue.takeFirst();
}

bool UARTCommunicator::waitMessageReady(int ms)
{
    if (ms == 0)
        return pending();

    // The nested loop keeps events running, so port data is handled and other slots may be called
    // before this function returns.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // This is the class's own signal, sent once a whole message is queued; bytes that do not yet
    // complete a frame do not end the wait. With `ms` = 1000 the timer ends it after 1500 ms.
    connect(this, &UARTCommunicator::readyRead, &loop, &QEventLoop::quit);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (ms > 0)
        timer.start(ms + WaitGraceMs);
    loop.exec();
    timer.stop();

    // True does not promise a queued message: another receiver of readyRead() may already have
    // taken it.
    if (ms < 0)
        return true;
    return pending() || (m_port->isOpen() && m_port->bytesAvailable() > 0);
}

bool UARTCommunicator::waitMessageReady()
{
    return waitMessageReady(DefaultWaitMs);
}

bool UARTCommunicator::sendto(uint8_t addr, const QByteArray& msg)
{
    if (!m_port->isOpen())
        return false;
    // The length byte cannot describe a longer payload; cutting it would deliver something the
    // sender never meant, so it is refused whole.
    if (msg.size() > MaxPayload)
        return false;
    // For address 5 and payload 01 02 the frame is 7E 02 05 01 02 88, the last byte being the sum
    // of the five before it.
    const QByteArray frame = UARTFrame::build(addr, msg);
    // write() returns -1 on an error, which is also less than the frame size, so one comparison
    // covers failure and a short write.
    if (m_port->write(frame) < frame.size())
        return false;
    return m_port->flush();
}

bool UARTCommunicator::sendto(const UARTMessage& msg)
{
    return sendto(msg.first, msg.second);
}

bool UARTCommunicator::send(const QByteArray& msg)
{
    return sendto(m_target, msg);
}

void UARTCommunicator::readAll()
{
    // Runs the same handler as the port's signal, so new messages are queued and announced before
    // this returns.
    if (m_port->isOpen())
        hnd_readyRead();
}

void UARTCommunicator::hnd_readyRead()
{
    // The port is drained before the first message is announced, so receivers run with all bytes
    // read so far already in the splitter.
    for (QByteArray chunk = m_port->readAll(); !chunk.isEmpty(); chunk = m_port->readAll())
        m_received.append(chunk);
    // A receiver of readyRead() may wait for more messages; the nested receive goes on from where
    // this one stands.
    UARTMessage message;
    while (m_received.takeMessage(&message)) {
        // Queued before the signal goes out, so that a receiver can call get() straight from its
        // slot.
        m_queue.append(message);
        emit readyRead();
    }
}

void UARTCommunicator::hnd_error(QSerialPort::SerialPortError error)
{
    // Besides harmless errors this skips those raised while close() is running below, and those
    // reported when no port is open, such as after a failed open.
    if (!isFatal(error) || m_closingOnError || !m_port->isOpen())
        return;
    m_closingOnError = true;
    m_port->close(); // emits disconnected() through aboutToClose
    m_closingOnError = false;
    // The signal from aboutToClose came while the port was still open; receivers of this one find
    // isOpen() false.
    emit disconnected();
}
