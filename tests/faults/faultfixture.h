#pragma once

// The fault matrix: the main window on a virtual bus whose reader misbehaves in one way at a
// time, and the checks every cell shares: how long the operation took against the waits it
// is allowed, and whether the traffic log and its export still read as requests and replies.

#include "../support/modalanswerer.h"
#include "../support/quitprobe.h"
#include "../support/settingsstore.h"
#include "../support/windowfixture.h"

#include "link/modbusexchange.h"
#include "link/rtuframe.h"
#include "widgets/logexport.h"
#include "widgets/trafficlogmodel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

namespace faults {

// One request's wait for a reader that does not answer (every attempt waits in full), and the
// time a cell may take beyond the waits it is allowed: generous, to catch a hang and never a
// slow machine.
constexpr int ReplyWaitMs = ModbusExchange::Attempts * ModbusExchange::ReplyWaitMs;
constexpr int SlackMs = 3000;

// What goes wrong in a cell.
struct Trouble
{
    sim::Fault fault = sim::Fault::None;
    sim::Request kind = sim::Request::Other;
    QByteArray command;    // with a fault: only this command's write suffers
    QByteArray canned;     // a reply put in place of `command`'s own
    bool portGone = false; // the port disappears once the faulty request reached the reader
    int times = sim::VirtualReader::Always; // how many requests the fault strikes
    int replyDelayMs = 0;                   // every answer this much after its request

    static Trouble on(sim::Request kind, sim::Fault fault)
    {
        Trouble t;
        t.kind = kind;
        t.fault = fault;
        return t;
    }
    static Trouble onCommand(const char* command, sim::Fault fault)
    {
        Trouble t;
        t.kind = sim::Request::CommandWrite;
        t.command = command;
        t.fault = fault;
        return t;
    }
    // A slow reader, or a slow link in front of it: every answer comes `ms` late.
    static Trouble late(int ms)
    {
        Trouble t;
        t.replyDelayMs = ms;
        return t;
    }
    // The fault strikes one request only, as a frame lost or spoiled on a noisy line.
    Trouble once() const
    {
        Trouble t = *this;
        t.times = 1;
        return t;
    }
    static Trouble reply(const char* command, const char* text)
    {
        Trouble t;
        t.command = command;
        t.canned = text;
        return t;
    }
    // The reader stays silent on the command, or on the kind of request, and the port is
    // pulled out while that request waits.
    static Trouble portGoneDuring(const char* command)
    {
        Trouble t = onCommand(command, sim::Fault::Silent);
        t.portGone = true;
        return t;
    }
    static Trouble portGoneDuring(sim::Request kind)
    {
        Trouble t = on(kind, sim::Fault::Silent);
        t.portGone = true;
        return t;
    }
};

// Pulls the port out (closes the pseudo-terminal's master side) once the reader has heard the
// request the trouble names, as an adapter unplugged in the middle of a session.
class PortPuller
{
public:
    PortPuller(sim::VirtualBus& bus, const sim::VirtualReader& reader, const Trouble& trouble)
    {
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout, [this, &bus, &reader, trouble] {
            if (!heard(reader, trouble))
                return;
            m_timer.stop();
            bus.stop();
            pulled = true;
        });
        m_timer.start();
    }
    bool pulled = false;

private:
    static bool heard(const sim::VirtualReader& reader, const Trouble& trouble)
    {
        static const QMap<sim::Request, int> functions{{sim::Request::CommandWrite, 16},
                                                       {sim::Request::PendingRead, 4},
                                                       {sim::Request::ReplyRead, 3},
                                                       {sim::Request::BufferReset, 6}};
        for (const sim::Received& r : reader.received()) {
            if (trouble.command.isEmpty() ? r.function == functions.value(trouble.kind)
                                          : r.command == trouble.command.toStdString())
                return true;
        }
        return false;
    }

    QTimer m_timer;
};

// Puts the trouble in place on the reader; a port puller is returned when the port is to go.
inline std::unique_ptr<PortPuller> inject(const Trouble& t, sim::VirtualBus& bus,
                                          sim::VirtualReader& reader)
{
    if (!t.canned.isNull())
        reader.setCannedReply(t.command.toStdString(), t.canned.toStdString());
    if (t.replyDelayMs > 0)
        reader.setReplyDelay(t.replyDelayMs);
    if (t.fault != sim::Fault::None) {
        if (t.command.isEmpty())
            reader.setFault(t.kind, t.fault, t.times);
        else
            reader.setCommandFault(t.command.toStdString(), t.fault, t.times);
    }
    if (t.portGone)
        return std::make_unique<PortPuller>(bus, reader, t);
    return nullptr;
}

inline void clear(sim::VirtualReader& reader)
{
    reader.clearFaults();
    reader.clearCannedReplies();
}

// The time a cell may take: its reply waits plus the slack.
inline QByteArray overTime(qint64 elapsedMs, int waits)
{
    if (elapsedMs <= qint64(waits) * ReplyWaitMs + SlackMs)
        return QByteArray();
    return QByteArray::number(elapsedMs) + " ms for " + QByteArray::number(waits) + " waits";
}

struct Frame
{
    bool request = false;
    int address = -1;
    int function = -1;
};

// A log row "<< 5F0402000B513A" as a frame; an empty error means it is well formed: a known
// direction, upper-case hex of whole bytes, at least address, function code and CRC, and a
// CRC that fits.
inline QString parseRow(const QString& row, Frame* frame)
{
    static const QRegularExpression shape(QStringLiteral("^(>>|<<) ((?:[0-9A-F]{2}){4,})$"));
    const QRegularExpressionMatch match = shape.match(row);
    if (!match.hasMatch())
        return QStringLiteral("malformed row: ") + row;
    const QByteArray bytes = QByteArray::fromHex(match.captured(2).toLatin1());
    const quint16 crc = modbusCrc16(bytes.left(bytes.size() - 2));
    if (quint8(bytes.at(bytes.size() - 2)) != (crc & 0xFF) ||
        quint8(bytes.at(bytes.size() - 1)) != (crc >> 8))
        return QStringLiteral("wrong CRC: ") + row;
    frame->request = match.captured(1) == QLatin1String(">>");
    frame->address = quint8(bytes.at(0));
    frame->function = quint8(bytes.at(1));
    return QString();
}

// Whether a reply's function code fits the request's: the same, its exception, or the empty
// response of a request the client ended itself.
inline bool replyFits(const Frame& request, const Frame& reply)
{
    return reply.address == request.address &&
           (reply.function == request.function || reply.function == (request.function | 0x80) ||
            reply.function == 0);
}

// The traffic log reads as requests, each followed by at most one reply that fits it. With
// nesting allowed (a poll that runs inside another request's wait) a reply may answer any
// earlier request still unanswered, the latest first.
inline QString checkTrafficLog(const QStringList& rows, bool nesting = false)
{
    QList<Frame> open;
    Frame previous;
    for (const QString& row : rows) {
        Frame frame;
        const QString error = parseRow(row, &frame);
        if (!error.isEmpty())
            return error;
        if (frame.request) {
            open.append(frame);
        } else if (!nesting) {
            if (!previous.request || !replyFits(previous, frame))
                return QStringLiteral("reply without its request: ") + row;
        } else {
            int i = open.size() - 1;
            while (i >= 0 && !replyFits(open.at(i), frame))
                --i;
            if (i < 0)
                return QStringLiteral("reply without its request: ") + row;
            open.removeAt(i);
        }
        previous = frame;
    }
    return QString();
}

// Exports the traffic log as the log window does and reads it back: a header and one line per
// row, each holding exactly the row's cells as the log's view shows them.
inline QString checkExport(const WindowFixture& f)
{
    const QAbstractItemModel* view =
        f.window->trafficLog()->findChild<QTableView*>(QStringLiteral("logTable"))->model();
    const TrafficLogModel* log = f.window->trafficLog()->computedLog();
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("traffic.log")));
    if (!view || !file.open(QIODevice::WriteOnly) || !LogExport::write(*log, file))
        return QStringLiteral("export failed");
    file.close();
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("export unreadable");
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (lines.size() != view->rowCount() + 2 || !lines.last().isEmpty() ||
        lines.first() != QLatin1String("#Time\tDirection\tData"))
        return QStringLiteral("export has %1 lines for %2 rows")
            .arg(lines.size())
            .arg(view->rowCount());
    for (int r = 0; r < view->rowCount(); ++r) {
        const QStringList cells = lines.at(r + 1).split(QLatin1Char('\t'));
        if (cells.size() != 3 || cells.at(1) != view->index(r, 1).data().toString() ||
            cells.at(2) != view->index(r, 2).data().toString())
            return QStringLiteral("export line %1 differs: ").arg(r + 1) + lines.at(r + 1);
    }
    return QString();
}

// The main window connected to one reader at 95, with the settings snapshot taken before the
// cell so the cell can show it left them alone.
struct ConnectedCell
{
    WindowFixture f;
    sim::VirtualReader& reader;
    Store storeBefore;

    explicit ConnectedCell(const char* identification = "Reader 7") : reader(f.bus.addReader(95))
    {
        reader.setIdentification(identification);
    }

    bool connect()
    {
        if (!f.connectWithOptions(95))
            return false;
        storeBefore = storeContents();
        return true;
    }
};

} // namespace faults

Q_DECLARE_METATYPE(faults::Trouble)
