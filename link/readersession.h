#pragma once

// The conversation with the readers on one bus, free of widgets: the port, the scan, and the
// identification, reading and writing of one reader, each a sequence of requests that belong
// together (a command, its reply size, its reply, the buffer reset). Any face drives it: the
// command-line tool, and the main window, whose dialogs listen to its signals.
//
// A session either has its own client (the command-line tool) or is attached to a client, its
// exchange, tunnel and lock that a window owns, so that the window's sequences are the same
// requests as the tool's.
//
// Every operation blocks in a local event loop (the caller's events keep being served) and
// holds the conversation lock while it runs. abort() (from a signal handler's notifier, a
// progress dialog's button) stops the running operation at its next step: the request under
// way is waited for, so what the reader was told is always known.

#include "config/readersettings.h"
#include "link/commandtunnel.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSerialPort>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ConversationLock;
class ModbusExchange;
class QModbusClient;

class ReaderSession : public QObject
{
    Q_OBJECT
public:
    static constexpr int FirstAddress = 1;
    static constexpr int LastAddress = 247;
    // A request's wait outside a scan, as the window has it.
    static constexpr int ClientTimeoutMs = 2000;
    // A full scan's wait per address: long enough for any reader's turnaround.
    static constexpr int ScanWaitMs = 600;
    // After a quick scan's last address, how long it still listens for a late reply.
    static constexpr int LateReplyGraceMs = 60;
    // A scan's wait per address through a network gateway, quick or not: long enough for the
    // gateway's own wait for the reader.
    static constexpr int NetworkScanWaitMs = ClientTimeoutMs;

    struct LineSettings
    {
        int baud = 115200;
        QSerialPort::Parity parity = QSerialPort::NoParity;
        QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    };

    // Why the last operation failed.
    enum class Failure
    {
        None,
        NotOpen,        // the port is not open (or went away)
        NoReply,        // the reader did not answer
        BadReply,       // a reply came but did not fit its request
        LateReply,      // replies came, but only after the wait (lateReplyMs())
        Exception,      // the reader refused a request with a Modbus exception
        ErrorReply,     // the reader answered the command with "ERROR"
        TooLong,        // the command does not fit the reader's command buffer; nothing was sent
        Aborted,        // abort() stopped it
        GatewayRefused, // the gateway closed the connection before it answered anything
        GatewayClosed,  // the gateway closed the connection after it had answered
    };

    // One write command and what became of it.
    struct CommandResult
    {
        enum class Outcome
        {
            Confirmed,   // sent, and the reader's reply holds no "ERROR"
            Unconfirmed, // sent, but no usable reply came (see failure): the reader may or may
                         // not have taken it
            Refused,     // the reader answered "ERROR"
            NotSent,     // the write stopped before it
        };
        QByteArray command; // may hold a key: never show it, name it (settingNameOfCommand)
        Outcome outcome = Outcome::NotSent;
        Failure failure = Failure::None;
        int exceptionCode = 0;
        QByteArray reply;
    };

    // Called with each query of a read and its reply; returning false stops the read there
    // (it then fails with Aborted).
    using ReplyCallback = std::function<bool(const QByteArray& query, const QByteArray& reply)>;

    // A session with a client of its own.
    explicit ReaderSession(QObject* parent = nullptr);
    // A session on the client of `exchange`, with that tunnel and lock; none of them becomes
    // the session's.
    ReaderSession(ModbusExchange* exchange, CommandTunnel* tunnel, ConversationLock* lock,
                  QObject* parent = nullptr);
    ~ReaderSession() override;

    // The client the session talks through; open() replaces it when the port is of another
    // kind (a serial port or a network gateway).
    QModbusClient* client() const;
    ModbusExchange* exchange() const { return m_exchange; }
    CommandTunnel* tunnel() const { return m_tunnel; }
    ConversationLock* conversation() const { return m_lock; }

    // Opens the port with 8 data bits; false with errorString() (naming the port, and hinting at
    // the serial group when the user may not use it). A name "tcp://HOST:PORT" (see NetworkPort)
    // connects to a Modbus TCP gateway instead, waiting up to ConnectWaitMs; the line settings
    // do not apply to it.
    bool open(const QString& portName, const LineSettings& line);
    static constexpr int ConnectWaitMs = 3000;
    // Whether the open port is a network gateway.
    bool isNetwork() const;
    void close();
    bool isOpen() const;
    QString portName() const { return m_portName; }
    LineSettings lineSettings() const { return m_line; }
    QString errorString() const { return m_error; }

    // The wait for each reply outside a scan and how often a request goes out before the
    // reader counts as silent (ClientTimeoutMs and ModbusExchange::Attempts unless set); kept
    // across open(). Scans keep their own waits.
    void setRequestWaits(int timeoutMs, int attempts);

    // Stops the running operation at its next step; stays in force until resetAbort(), so that
    // an abort between two operations is not lost.
    void abort();
    void resetAbort() { m_abort = false; }
    bool abortRequested() const { return m_abort; }

    // The readers answering between first and last (clamped to 1..247), in address order. A
    // broadcast buffer reset goes first. Each address is asked once for its reply size, with a
    // wait of ScanWaitMs, or with quick the line's own time for a short exchange (see
    // LineTiming); an address where bytes but no valid reply were heard is asked once more.
    // On a serial line, a valid reply heard late names its reader, which is asked again with
    // the wait of ScanWaitMs before the scan ends. A scan the port was lost in returns the
    // readers found before, with lastFailure() NotOpen.
    QList<int> scan(int first, int last, bool quick);
    // What the last scan heard besides its answers.
    struct ScanReport
    {
        bool quick = false;
        int lateReplies = 0;    // valid replies that came after their wait
        int spoiledReplies = 0; // replies with a bad CRC, or bytes that were no reply
        bool portLost = false;  // the port went away during the scan
        int unusableReplies() const { return lateReplies + spoiledReplies; }
    };
    ScanReport lastScanReport() const { return m_scanReport; }
    // The wait per address of a scan through a gateway (0: NetworkScanWaitMs), for a gateway
    // that stays silent for absent units: its own wait for the reader, or less.
    void setGatewayWaitMs(int ms) { m_gatewayWaitMs = ms > 0 ? ms : NetworkScanWaitMs; }
    int gatewayWaitMs() const { return m_gatewayWaitMs; }
    // Switches a running scan between the two waits from its next address on.
    void setQuickScan(bool quick) { m_quickScan = quick; }
    // The wait per address of a scan as it stands.
    int scanWaitMs() const;
    // Whether a reader answers at the address within waitMs (one request, retried only after a
    // spoiled reply); for waiting until a reader is connected or gone.
    bool isPresent(int address, int waitMs);
    // Empties the reader's buffers; true when it confirmed (a reader that answers).
    bool dropBuffers(int address);
    // Whether anything answers at the address: asked once for its reply size (nothing is
    // changed or reset there), with the wait of a scan. A reader, or any device that refuses the
    // request or answers unreadably, counts; a gateway's word that nobody is there does not.
    // Asked before a write moves a reader onto that address.
    bool answersAt(int address);

    // "ATI": the reader's one-line description (see parseDevInfo). An "ERROR" reply means the
    // reader did not identify itself (Failure::ErrorReply).
    bool identify(int address, QString* description, QByteArray* reply = nullptr);
    // "ATI" to each address in turn, as a connection does before the user chooses: the
    // addresses that answered without "ERROR" with their replies, in the given order. The
    // readers' buffers are left for the caller to reset once it has chosen one.
    QList<QPair<int, QByteArray>> identifyEach(const QList<int>& addresses);
    // The configuration queries, each reply through the window's parser; nothing on failure.
    std::optional<ReaderSettings> readSettings(int address, const ReplyCallback& onReply = {});
    // The commands of a write, in the window's order: the connectivity record when asked for,
    // then every other setting, ending with saving them ("AT+P").
    static QList<QByteArray> writeCommands(const WriteSettings& settings, bool includeConnectivity);
    // Sends writeCommands() one after another until one is not confirmed; one result per
    // command, those after a failure NotSent; allConfirmed() tells whether all went through.
    QList<CommandResult> writeSettings(int address, const WriteSettings& settings,
                                       bool includeConnectivity);
    // One setting command of a write: sent, its reply fetched and the buffers reset. The
    // outcome is Confirmed, Refused ("ERROR") or, when no usable reply came, Unconfirmed
    // (NotSent for a command too long to send).
    CommandResult writeSetting(int address, const QByteArray& command);
    static bool allConfirmed(const QList<CommandResult>& results);
    // One command and its reply text; an "ERROR" reply is still a reply (true). The command is
    // sent once, never repeated: a free command may do anything, and a repeat the user did not
    // ask for may do it twice (its reply is still fetched with the usual retries).
    bool send(int address, const QByteArray& command, QByteArray* reply);

    Failure lastFailure() const { return m_failure; }
    // Whether the failure is the port's: it went away, or the gateway closed the connection.
    static bool isPortFailure(Failure failure)
    {
        return failure == Failure::NotOpen || failure == Failure::GatewayRefused ||
               failure == Failure::GatewayClosed;
    }
    int lastExceptionCode() const { return m_exceptionCode; }
    // What the failure means, for a message.
    static QString describe(Failure failure, int exceptionCode = 0);
    QString failureText() const;
    // With LateReply: how long after its request the late reply came.
    int lateReplyMs() const { return m_lateMs; }

signals:
    // open() put a client of the other kind in place of `previous`, which is deleted later; an
    // attached session's owner rewires its own connections to `current`.
    void clientReplaced(QModbusClient* current, QModbusClient* previous);
    // Before each address of a scan is asked, with the number of readers found so far.
    void scanProgress(int address, int found);
    void readerFound(int address);

private:
    bool ready();
    bool fail(Failure failure);
    bool tunnelFailed();
    // A command, its reply and the buffer reset the window sends after every reply.
    bool exchangeCommand(int address, const QByteArray& command, QByteArray* reply,
                         CommandTunnel::Repeat repeat = CommandTunnel::Repeat::Allowed);
    void setScanWaits(int waitMs);
    void restoreWaits();

    bool openNetwork(const QString& portName);
    // Why the port is not open: a serial port that went away, or a gateway that closed.
    Failure closedPortFailure() const;
    void useClientFor(const QString& portName);

    ModbusExchange* m_exchange = nullptr;
    CommandTunnel* m_tunnel = nullptr;
    std::unique_ptr<CommandTunnel> m_ownTunnel;
    ConversationLock* m_lock = nullptr;
    bool m_ownsClient = false;
    bool m_quickScan = false;
    QString m_portName;
    LineSettings m_line;
    QString m_error;
    int m_timeoutMs = ClientTimeoutMs;
    int m_savedTimeoutMs = ClientTimeoutMs;
    int m_savedAttempts = 0;
    int m_savedExchangeWaitMs = 0;
    bool m_abort = false;
    Failure m_failure = Failure::None;
    int m_exceptionCode = 0;
    int m_lateMs = 0;
    ScanReport m_scanReport;
    bool m_gatewayAnswered = false; // the gateway sent something since the connection was made
    int m_gatewayWaitMs = NetworkScanWaitMs;
};
