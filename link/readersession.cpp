/*
 * Carries out whole request sequences with Modbus readers over one client, serial or TCP:
 * scanning, identifying, reading and writing settings. An operation starts with ready(), which
 * clears the last failure and refuses a closed port or a pending abort, then holds the
 * conversation lock while its requests go through m_tunnel. Where a tunnel failure is reported,
 * tunnelFailed() turns it into m_failure, which the caller reads afterwards. Scans and presence
 * checks swap the waits of client and exchange for their own and must put them back before
 * returning. open() may replace the client, so the code asks client() afresh instead of keeping a
 * pointer across calls.
 */
#include "link/readersession.h"

#include "link/conversationlock.h"
#include "link/deviceinfo.h"
#include "link/interframegap.h"
#include "link/linetiming.h"
#include "link/modbusexchange.h"
#include "link/networkport.h"
#include "link/scanlistener.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QModbusRtuSerialMaster>
#include <QModbusTcpClient>
#include <QTimer>
#include <QVariant>

#include <algorithm>

namespace {

// Serial devices are usually group-owned; a refused open most often means the user is not in
// that group yet.
bool permissionDenied(const QString& portName)
{
    // A bare name such as "ttyUSB0" is looked up as "/dev/ttyUSB0"; a name that starts with a
    // slash is taken as it is.
    const QString location =
        portName.startsWith(QLatin1Char('/')) ? portName : QStringLiteral("/dev/") + portName;
    const QFileInfo device(location);
    // A path that does not exist gives false, so a mistyped name does not bring up the hint about
    // groups. Lacking either right is enough, since the port is used for reading and writing.
    return device.exists() && !(device.isReadable() && device.isWritable());
}

bool holdsError(const QByteArray& reply)
{
    return replyHasError(replyLines(decodeReply(reply)));
}

} // namespace

// Members are initialised in the order the class declares them, so m_exchange is set by the time
// m_ownTunnel is built from it. Declaring m_ownTunnel before m_exchange would hand the tunnel an
// uninitialised pointer.
ReaderSession::ReaderSession(QObject* parent)
    : QObject(parent), m_exchange(new ModbusExchange(new QModbusRtuSerialMaster(this), this)),
      m_ownTunnel(std::make_unique<CommandTunnel>(m_exchange)), m_lock(new ConversationLock(this)),
      m_ownsClient(true)
{
    m_tunnel = m_ownTunnel.get();
    client()->setTimeout(ClientTimeoutMs);
}

// m_ownsClient stays false and m_ownTunnel empty here, so the destructor neither closes the client
// nor frees the tunnel. The three objects passed in have to outlive the session's last operation.
ReaderSession::ReaderSession(ModbusExchange* exchange, CommandTunnel* tunnel,
                             ConversationLock* lock, QObject* parent)
    : QObject(parent), m_exchange(exchange), m_tunnel(tunnel), m_lock(lock)
{
}

ReaderSession::~ReaderSession()
{
    // An attached client is its owner's to close.
    if (m_ownsClient)
        close();
}

// Asked of the exchange each time, because useClientFor() can swap the client there; a copy kept
// here would go stale.
QModbusClient* ReaderSession::client() const
{
    return m_exchange->client();
}

// Goes by the type of the client, not by its state: it holds for a TCP client that is not
// connected too. closedPortFailure() relies on that once the connection is gone.
bool ReaderSession::isNetwork() const
{
    return qobject_cast<QModbusTcpClient*>(client()) != nullptr;
}

// Keeps the client when it already suits the kind of port, and then clientReplaced is not emitted.
// Otherwise it builds one of the other kind and hands it to the exchange.
void ReaderSession::useClientFor(const QString& portName)
{
    QModbusClient* previous = client();
    const bool network = NetworkPort::isNetwork(portName);
    if (previous && network == isNetwork())
        return;
    // The new client takes the old one's place, owner and waits included.
    QObject* owner = previous ? previous->parent() : this;
    QModbusClient* current = network ? static_cast<QModbusClient*>(new QModbusTcpClient(owner))
                                     : new QModbusRtuSerialMaster(owner);
    current->setTimeout(previous ? previous->timeout() : ClientTimeoutMs);
    // The exchange gets the new client before the old one is disconnected, so code that runs on
    // the old one's state change already finds the new one through client().
    m_exchange->setClient(current);
    if (previous) {
        previous->disconnectDevice();
        // Deleted only once control is back in the event loop, so slots called directly by
        // clientReplaced can still use `previous`, for example to undo their connections.
        previous->deleteLater();
    }
    emit clientReplaced(current, previous);
}

bool ReaderSession::open(const QString& portName, const LineSettings& line)
{
    // Closes the old client before useClientFor() may replace it. A client that is kept must be
    // closed as well, since new connection parameters only count at the next connectDevice().
    close();
    m_error.clear();
    m_portName = portName;
    m_line = line;
    useClientFor(portName);
    if (isNetwork())
        return openNetwork(portName);
    client()->setConnectionParameter(QModbusDevice::SerialPortNameParameter, portName);
    client()->setConnectionParameter(QModbusDevice::SerialBaudRateParameter, line.baud);
    client()->setConnectionParameter(QModbusDevice::SerialParityParameter, int(line.parity));
    client()->setConnectionParameter(QModbusDevice::SerialStopBitsParameter, int(line.stopBits));
    client()->setConnectionParameter(QModbusDevice::SerialDataBitsParameter,
                                     int(QSerialPort::Data8));
    InterFrameGap::apply(client());
    // Uses the wait kept from setRequestWaits(), which replaces the one useClientFor() copied from
    // the previous client.
    client()->setTimeout(m_timeoutMs);
    // An empty name is not passed to connectDevice(); the message below then says that no port was
    // named.
    if (!portName.isEmpty() && client()->connectDevice())
        return true;

    // Both texts go in with one arg() call, so a percent sign with a digit in the port name is not
    // taken for a place marker.
    m_error =
        tr("The serial port %1 could not be opened: %2")
            .arg(portName, portName.isEmpty() ? tr("no port named") : client()->errorString());
    if (permissionDenied(portName))
        m_error += QLatin1Char('\n') +
                   tr("Your user may not use this port; on most systems it has to belong to the "
                      "group of the serial ports (often \"dialout\"). Log in again after adding "
                      "it.");
    return false;
}

bool ReaderSession::openNetwork(const QString& portName)
{
    NetworkPort::Address address;
    QString reason;
    if (!NetworkPort::parse(portName, &address, &reason)) {
        m_error = reason;
        return false;
    }
    QModbusClient* tcp = client();
    // The client reads its address parameter as a URL's host: an IPv6 literal only in brackets.
    const bool ipv6 = address.host.contains(QLatin1Char(':'));
    // "::1" is passed as "[::1]", while a host name or an IPv4 address goes in unchanged.
    tcp->setConnectionParameter(QModbusDevice::NetworkAddressParameter,
                                ipv6 ? QLatin1Char('[') + address.host + QLatin1Char(']')
                                     : address.host);
    tcp->setConnectionParameter(QModbusDevice::NetworkPortParameter, address.port);
    tcp->setTimeout(m_timeoutMs);
    // connectDevice() returns true while the TCP connection is still being made, so its result
    // alone does not mean the gateway is there. The loop is skipped when the call failed or the
    // state is already connected.
    if (tcp->connectDevice() && tcp->state() != QModbusDevice::ConnectedState) {
        // The connection is made in the background; the caller's events are served meanwhile.
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        // A refused connection falls back to UnconnectedState and ends the wait early instead of
        // using up the whole ConnectWaitMs. The loop is the connection's context object, so the
        // lambda that refers to it is disconnected when the loop goes out of scope.
        connect(tcp, &QModbusDevice::stateChanged, &loop, [&loop](QModbusDevice::State state) {
            if (state == QModbusDevice::ConnectedState || state == QModbusDevice::UnconnectedState)
                loop.quit();
        });
        timer.start(ConnectWaitMs);
        loop.exec();
    }
    // The loop ends alike on success, refusal and time-out, so the state decides which it was.
    if (tcp->state() == QModbusDevice::ConnectedState) {
        // Starts afresh with each connection, so that an answer heard on an earlier one does not
        // count when closedPortFailure() chooses between GatewayRefused and GatewayClosed.
        m_gatewayAnswered = false;
        if (auto* socket = tcp->findChild<QIODevice*>())
            connect(
                socket, &QIODevice::readyRead, this, [this] { m_gatewayAnswered = true; },
                Qt::UniqueConnection);
        return true;
    }
    // The error is read before disconnectDevice() below can change it. After a mere time-out there
    // is none, and the text becomes "no answer within 3 s" (3000 / 1000).
    const QString why = tcp->error() != QModbusDevice::NoError
                            ? tcp->errorString()
                            : tr("no answer within %1 s").arg(ConnectWaitMs / 1000);
    // A client still connecting has to be stopped, or it could come up after open() has already
    // returned false.
    if (tcp->state() != QModbusDevice::UnconnectedState)
        tcp->disconnectDevice();
    m_error = tr("The gateway %1 could not be reached: %2").arg(portName, why);
    return false;
}

// m_timeoutMs is kept for open() to apply again. Call this between operations: during a scan,
// restoreWaits() would put the earlier waits and attempts back over the new ones.
void ReaderSession::setRequestWaits(int timeoutMs, int attempts)
{
    m_timeoutMs = timeoutMs;
    client()->setTimeout(timeoutMs);
    // The exchange waits as long as the client: the client's time-out is then the reply
    // counting as missing.
    m_exchange->setWaitMs(timeoutMs);
    m_exchange->setAttempts(attempts);
}

// Each value returned here satisfies isPortFailure(), which is how scan() recognises a lost port.
ReaderSession::Failure ReaderSession::closedPortFailure() const
{
    if (!isNetwork())
        return Failure::NotOpen;
    return m_gatewayAnswered ? Failure::GatewayClosed : Failure::GatewayRefused;
}

void ReaderSession::close()
{
    if (client()->state() != QModbusDevice::UnconnectedState)
        client()->disconnectDevice();
}

bool ReaderSession::isOpen() const
{
    return client()->state() == QModbusDevice::ConnectedState;
}

// Only raises a flag, which ready() and the loops of scan(), readSettings() and writeSettings()
// look at between requests.
void ReaderSession::abort()
{
    m_abort = true;
}

// Returns false in every case, so that a caller can record the reason and leave with one `return
// fail(...)`.
bool ReaderSession::fail(Failure failure)
{
    m_failure = failure;
    return false;
}

// Clears the outcome of the previous operation, so lastFailure() speaks of the current one. The
// port is checked before the abort flag: when both apply, the port failure is reported.
bool ReaderSession::ready()
{
    m_failure = Failure::None;
    m_exceptionCode = 0;
    if (!isOpen())
        return fail(closedPortFailure());
    if (m_abort)
        return fail(Failure::Aborted);
    return true;
}

// Copies the tunnel's last failure into the session's own and returns false in every case. Call it
// before the next tunnel request, which may overwrite what it reads.
bool ReaderSession::tunnelFailed()
{
    m_exceptionCode = m_tunnel->lastExceptionCode();
    switch (m_tunnel->lastFailure()) {
    case CommandTunnel::Failure::TooLong:
        return fail(Failure::TooLong);
    case CommandTunnel::Failure::BadReply:
        return fail(Failure::BadReply);
    case CommandTunnel::Failure::LateReply:
        // Kept for failureText(), which puts the delay into its message.
        m_lateMs = m_exchange->lateReplyMs();
        return fail(Failure::LateReply);
    case CommandTunnel::Failure::Exception:
        // A gateway's word that the reader behind it is silent is silence.
        return fail(ModbusExchange::isGatewayException(m_exceptionCode) ? Failure::NoReply
                                                                        : Failure::Exception);
    case CommandTunnel::Failure::None:
    case CommandTunnel::Failure::NoReply:
        break;
    }
    // The exchange closes a client whose port has gone away.
    return fail(isOpen() ? Failure::NoReply : closedPortFailure());
}

bool ReaderSession::exchangeCommand(int address, const QByteArray& command, QByteArray* reply,
                                    CommandTunnel::Repeat repeat)
{
    if (!m_tunnel->sendCommand(address, command, reply, repeat))
        return tunnelFailed();
    // The result is ignored: the reply is already in hand, and a failed reset does not turn it
    // into a failure.
    m_tunnel->dropBuffers(address);
    return true;
}

// Pairs with restoreWaits(). The old values sit in single members, so the pair must not be nested:
// a second call before the restore would save the scan's waits as if they were the normal ones.
void ReaderSession::setScanWaits(int waitMs)
{
    // A silent address should cost one short wait, not the retries on top; the exchange still
    // tries again where something but no valid reply was heard.
    m_savedTimeoutMs = client()->timeout();
    m_savedAttempts = m_exchange->attempts();
    m_savedExchangeWaitMs = m_exchange->waitMs();
    client()->setTimeout(waitMs);
    m_exchange->setAttempts(1);
    // The client's own time-out ends a silent address, whatever wait the requests have.
    m_exchange->setWaitMs(qMax(m_savedExchangeWaitMs, waitMs + 1));
}

void ReaderSession::restoreWaits()
{
    client()->setTimeout(m_savedTimeoutMs);
    m_exchange->setAttempts(m_savedAttempts);
    m_exchange->setWaitMs(m_savedExchangeWaitMs);
}

// Asks the addresses in order, then goes back to those that a late reply has named. Once the waits
// are switched there is no early return; a stop only sets `interrupted`, so the waits are restored
// and the readers found so far are returned.
QList<int> ReaderSession::scan(int first, int last, bool quick)
{
    QList<int> found;
    m_scanReport = ScanReport();
    m_scanReport.quick = quick;
    if (!ready()) {
        m_scanReport.portLost = isPortFailure(m_failure);
        return found;
    }
    ConversationLock::Hold hold(m_lock);
    // A range of 0 to 300 becomes 1 to 247. If first is greater than last, the loop does not run
    // and nothing is found.
    first = qBound(FirstAddress, first, LastAddress);
    last = qBound(FirstAddress, last, LastAddress);
    // On a serial line the client drops what comes late; the listener still hears it. Over
    // TCP every reply carries its request's number and is not lost that way.
    std::unique_ptr<ScanListener> listener;
    if (!isNetwork())
        listener = std::make_unique<ScanListener>(client());
    // Address 0 is the Modbus broadcast, which no device answers, so the result is not looked at.
    m_tunnel->dropBuffers(0);
    // Has to be set before scanWaitMs(), which reads it. A slot may change it through
    // setQuickScan() while the scan runs.
    m_quickScan = quick;
    setScanWaits(scanWaitMs());
    // The size itself does not matter here: a valid answer is what proves the reader, even if it
    // reports nothing pending.
    const auto probe = [&](int address) {
        int pending = 0;
        if (m_tunnel->getPendingBufferSize(address, &pending)) {
            found << address;
            emit readerFound(address);
        }
    };
    // Records why the scan ends as well as telling that it does; the report below is drawn from
    // that failure.
    const auto stopped = [&] {
        if (m_abort) {
            fail(Failure::Aborted);
            return true;
        }
        if (!isOpen()) {
            fail(closedPortFailure());
            return true;
        }
        return false;
    };
    bool interrupted = false;
    for (int address = first; address <= last; ++address) {
        // Emitted before stopped() is asked, so an abort() called in a directly connected slot
        // keeps this address from being asked.
        emit scanProgress(address, found.size());
        // A listener may have switched the wait.
        client()->setTimeout(scanWaitMs());
        if ((interrupted = stopped()))
            break;
        probe(address);
    }
    // The last address's reply may still be on its way after a quick wait.
    if (listener && quick && !interrupted) {
        // A local loop rather than a sleep, so the serial port's events still reach the listener.
        QEventLoop loop;
        QTimer::singleShot(LateReplyGraceMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // A reader whose reply came late named itself in it: it is asked again with the full
    // wait before the scan ends (and so is one whose late reply comes during that).
    QList<int> askedAgain;
    // If the reply of address 7 comes while 8 is being asked, 7 is listed as late and probed again
    // here. Whether it then answers or not, `found` or `askedAgain` keeps it out of the next pass,
    // so the loop ends.
    while (listener && !interrupted) {
        QList<int> late;
        for (int address : listener->lateAddresses()) {
            if (address >= first && address <= last && !found.contains(address) &&
                !askedAgain.contains(address))
                late << address;
        }
        if (late.isEmpty())
            break;
        client()->setTimeout(ScanWaitMs);
        for (int address : qAsConst(late)) {
            if ((interrupted = stopped()))
                break;
            askedAgain << address;
            probe(address);
        }
    }
    // Readers found on the second asking were appended last: 3, 9, 5 becomes 3, 5, 9.
    std::sort(found.begin(), found.end());
    if (listener) {
        // Read after the second asking, so late and spoiled replies heard during it are counted
        // too.
        m_scanReport.lateReplies = listener->lateReplies();
        m_scanReport.spoiledReplies = listener->spoiledReplies();
    }
    // A scan stopped by abort() leaves this false.
    m_scanReport.portLost = isPortFailure(m_failure);
    restoreWaits();
    return found;
}

int ReaderSession::scanWaitMs() const
{
    // A gateway answers for an absent reader itself once its own wait is over, and serves
    // one request at a time: a shorter wait would only queue the next address behind it.
    if (isNetwork())
        return m_gatewayWaitMs;
    if (!m_quickScan)
        return ScanWaitMs;
    // The client's own rate comes first, because an attached session's client may have been set up
    // without open(), and m_line would then still hold its default. toInt() gives 0 when no usable
    // rate is set, and m_line steps in.
    const int baud = client()->connectionParameter(QModbusDevice::SerialBaudRateParameter).toInt();
    return LineTiming::shortExchangeWaitMs(baud > 0 ? baud : m_line.baud);
}

bool ReaderSession::isPresent(int address, int waitMs)
{
    if (!ready())
        return false;
    ConversationLock::Hold hold(m_lock);
    setScanWaits(waitMs);
    int pending = 0;
    const bool present = m_tunnel->getPendingBufferSize(address, &pending);
    restoreWaits();
    // tunnelFailed() runs only when nothing valid came; it records the reason and is itself false.
    return present || tunnelFailed();
}

// Does not call tunnelFailed(), so after a request that found nobody lastFailure() stays None. A
// false with a failure set means that the address was not asked at all.
bool ReaderSession::answersAt(int address)
{
    if (!ready())
        return false;
    ConversationLock::Hold hold(m_lock);
    setScanWaits(scanWaitMs());
    int pending = 0;
    bool answered = m_tunnel->getPendingBufferSize(address, &pending);
    if (!answered) {
        const int code = m_tunnel->lastExceptionCode();
        switch (m_tunnel->lastFailure()) {
        // A reply that does not fit the request still shows that some device is using the address.
        case CommandTunnel::Failure::BadReply:
            answered = true;
            break;
        case CommandTunnel::Failure::Exception:
            // An exception from the device itself proves that it is there; one from the gateway
            // only speaks of the reader missing behind it.
            answered = !ModbusExchange::isGatewayException(code);
            break;
        default:
            break;
        }
    }
    restoreWaits();
    return answered;
}

bool ReaderSession::dropBuffers(int address)
{
    if (!ready())
        return false;
    ConversationLock::Hold hold(m_lock);
    return m_tunnel->dropBuffers(address) || tunnelFailed();
}

bool ReaderSession::identify(int address, QString* description, QByteArray* reply)
{
    if (!ready())
        return false;
    ConversationLock::Hold hold(m_lock);
    QByteArray answer;
    if (!exchangeCommand(address, "ATI", &answer))
        return false;
    // Handed over before the check for "ERROR", so the caller has the raw text even when
    // identify() fails. The description is written on success only.
    if (reply)
        *reply = answer;
    if (holdsError(answer))
        return fail(Failure::ErrorReply);
    if (description)
        *description = parseDevInfo(answer);
    return true;
}

// An address that fails is left out and its failure is not recorded, so one silent reader does not
// end the round and lastFailure() stays None.
QList<QPair<int, QByteArray>> ReaderSession::identifyEach(const QList<int>& addresses)
{
    QList<QPair<int, QByteArray>> identified;
    if (!ready())
        return identified;
    ConversationLock::Hold hold(m_lock);
    for (int address : addresses) {
        QByteArray reply;
        // A reader that answers "ERROR" has not told who it is.
        if (m_tunnel->sendCommand(address, "ATI", &reply) && !holdsError(reply))
            identified.append({address, reply});
    }
    return identified;
}

// All or nothing: the lines of all replies are collected first and parsed once at the end, so a
// failure on the way returns no settings rather than some of them.
std::optional<ReaderSettings> ReaderSession::readSettings(int address, const ReplyCallback& onReply)
{
    if (!ready())
        return std::nullopt;
    ConversationLock::Hold hold(m_lock);
    QStringList lines;
    for (const QByteArray& query : configurationQueries()) {
        if (m_abort) {
            fail(Failure::Aborted);
            return std::nullopt;
        }
        QByteArray reply;
        if (!exchangeCommand(address, query, &reply))
            return std::nullopt;
        // The callback sees the reply before it is checked for "ERROR", so it is given a refused
        // one too.
        if (onReply && !onReply(query, reply)) {
            fail(Failure::Aborted);
            return std::nullopt;
        }
        // An "ERROR" line voids the whole reply, and a read missing a reply is no read.
        const QStringList replyText = replyLines(decodeReply(reply));
        if (replyHasError(replyText)) {
            fail(Failure::ErrorReply);
            return std::nullopt;
        }
        lines << replyText;
    }
    // The rules apply line by line, the later line winning, so one pass over every reply
    // gives what the window shows after applying them one after another.
    return parseReply(lines);
}

QList<QByteArray> ReaderSession::writeCommands(const WriteSettings& settings,
                                               bool includeConnectivity)
{
    QList<QByteArray> commands;
    if (includeConnectivity)
        commands << connectivityCommand(settings);
    return commands + settingCommands(settings);
}

QList<ReaderSession::CommandResult>
ReaderSession::writeSettings(int address, const WriteSettings& settings, bool includeConnectivity)
{
    // The list is filled with NotSent entries before the port is checked, so it has one entry per
    // command however early the write ends. Of five commands with the third refused, the outcomes
    // are Confirmed, Confirmed, Refused, NotSent, NotSent.
    QList<CommandResult> results;
    for (const QByteArray& command : writeCommands(settings, includeConnectivity)) {
        CommandResult result;
        result.command = command;
        results << result;
    }
    if (!ready())
        return results;
    ConversationLock::Hold hold(m_lock);
    for (CommandResult& result : results) {
        if (m_abort) {
            fail(Failure::Aborted);
            break;
        }
        // The command is passed by reference out of the entry being replaced. That works because
        // writeSetting() builds a result of its own, and the entry is overwritten only after it
        // has returned.
        result = writeSetting(address, result.command);
        // The reader keeps what it confirmed; after a refusal the rest would be written over a
        // configuration the user did not ask for, so the write stops as the window's does.
        if (result.outcome != CommandResult::Outcome::Confirmed)
            break;
    }
    return results;
}

// Also used on its own, hence its own ready() and lock. Within writeSettings() the lock is already
// held, so the Hold here is a nested one.
ReaderSession::CommandResult ReaderSession::writeSetting(int address, const QByteArray& command)
{
    CommandResult result;
    result.command = command;
    if (!ready()) {
        // The outcome keeps its default, NotSent.
        result.failure = m_failure;
        return result;
    }
    ConversationLock::Hold hold(m_lock);
    if (!m_tunnel->sendCommand(address, command, &result.reply)) {
        tunnelFailed();
        // After any failure but TooLong the command may have reached the reader, so the result
        // must not claim that it was not sent.
        result.outcome = m_failure == Failure::TooLong ? CommandResult::Outcome::NotSent
                                                       : CommandResult::Outcome::Unconfirmed;
        result.failure = m_failure;
        result.exceptionCode = m_exceptionCode;
        return result;
    }
    // Done before the check for "ERROR", so the buffers are reset after a refusal too.
    m_tunnel->dropBuffers(address);
    if (holdsError(result.reply)) {
        result.outcome = CommandResult::Outcome::Refused;
        result.failure = Failure::ErrorReply;
        fail(Failure::ErrorReply);
        return result;
    }
    result.outcome = CommandResult::Outcome::Confirmed;
    return result;
}

// An empty list counts as confirmed.
bool ReaderSession::allConfirmed(const QList<CommandResult>& results)
{
    for (const CommandResult& result : results) {
        if (result.outcome != CommandResult::Outcome::Confirmed)
            return false;
    }
    return true;
}

bool ReaderSession::send(int address, const QByteArray& command, QByteArray* reply)
{
    if (!ready())
        return false;
    ConversationLock::Hold hold(m_lock);
    return exchangeCommand(address, command, reply, CommandTunnel::Repeat::Never);
}

QString ReaderSession::failureText() const
{
    // The first division is in whole numbers and cuts to tenths of a second: 2399 ms gives 23,
    // then 2.3. The value is not rounded up.
    if (m_failure == Failure::LateReply)
        return tr("replies came too late: %1 s after the request, where the wait is %2 s")
            .arg(m_lateMs / 100 / 10.0, 0, 'f', 1)
            .arg(m_exchange->waitMs() / 100 / 10.0, 0, 'f', 1);
    return describe(m_failure, m_exceptionCode);
}

QString ReaderSession::describe(Failure failure, int exceptionCode)
{
    switch (failure) {
    case Failure::None:
        return QString();
    case Failure::NotOpen:
        return tr("the serial port is not open");
    case Failure::NoReply:
        return tr("the reader did not answer");
    case Failure::BadReply:
        return tr("a reply came, but it does not fit the request");
    case Failure::LateReply:
        return tr("replies came too late");
    case Failure::Exception:
        return tr("the reader refused the request (Modbus exception %1)").arg(exceptionCode);
    case Failure::ErrorReply:
        return tr("the reader answered ERROR");
    case Failure::TooLong:
        return tr("the command is longer than %1 characters").arg(CommandTunnel::MaxCommandLength);
    case Failure::Aborted:
        return tr("stopped");
    case Failure::GatewayRefused:
        return tr("the gateway closed the connection at once; another client may be holding it");
    case Failure::GatewayClosed:
        return tr("the gateway closed the connection");
    }
    // The switch has no default, so a compiler can warn when a new Failure has no text; this line
    // is reached only by a value outside the enum.
    return QString();
}
