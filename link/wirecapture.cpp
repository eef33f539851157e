#include "link/wirecapture.h"

#include <QDateTime>
#include <QList>
#include <QLoggingCategory>
#include <QModbusClient>
#include <QModbusTcpClient>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <cstdio>
#include <cstring>

namespace {

const char ModbusCategory[] = "qt.modbus";
const char LowLevelCategory[] = "qt.modbus.lowlevel";

// The parts of the client's messages that the capture reads, as Qt 5.15 words them.
const char WrittenPrefix[] = "(RTU client) Sent Serial ADU: 0x";
const char BufferedPrefix[] = "(RTU client) Response buffer: \"";
const char ConsumedPrefix[] = "(RTU client) Received ADU: \"";
const char TimedOutPrefix[] = "(RTU client) Receive timeout:";
const char TcpWrittenPrefix[] = "(TCP client) Sent TCP ADU: \"";
const char TcpBufferedPrefix[] = "(TCP client) Response buffer: \"";
const char TcpConsumedPrefix[] = "(TCP client) Received PDU:";
const char TcpTimedOutPrefix[] = "(TCP client) Timeout of request with tId: ";

bool isClientCategory(const char* name)
{
    return name &&
           (std::strcmp(name, ModbusCategory) == 0 || std::strcmp(name, LowLevelCategory) == 0);
}

// What the logging rules asked for in the client's categories before the capture turned their
// debug messages on; only those messages go on to the previous handler.
struct Wanted
{
    bool modbusDebug = false;
    bool lowLevelDebug = false;
};

// Everything the captures share: the handler and filter are the process's, installed once.
struct Hub
{
    QMutex mutex;
    QList<WireCapture*> captures;
    Wanted wanted;
    QLoggingCategory::CategoryFilter previousFilter = nullptr;
    QtMessageHandler previousHandler = nullptr;
    bool installed = false;
};

Hub& hub()
{
    static Hub instance;
    return instance;
}

thread_local bool delivering = false;

void filter(QLoggingCategory* category)
{
    Hub& h = hub();
    if (h.previousFilter)
        h.previousFilter(category);
    const char* name = category->categoryName();
    if (!isClientCategory(name))
        return;
    {
        QMutexLocker lock(&h.mutex);
        (std::strcmp(name, ModbusCategory) == 0 ? h.wanted.modbusDebug : h.wanted.lowLevelDebug) =
            category->isDebugEnabled();
    }
    category->setEnabled(QtDebugMsg, true);
}

void forward(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    Hub& h = hub();
    if (h.previousHandler) {
        h.previousHandler(type, context, text);
        return;
    }
    // Qt's default handler cannot be called by name: this is what it prints.
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
    std::fflush(stderr);
    if (type == QtFatalMsg)
        std::abort();
}

void handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (!isClientCategory(context.category) || delivering) {
        forward(type, context, text);
        return;
    }
    Hub& h = hub();
    const WireCapture::Message message = WireCapture::parse(context.category, type, text);
    bool wanted = type != QtDebugMsg;
    QList<WireCapture*> captures;
    {
        QMutexLocker lock(&h.mutex);
        if (type == QtDebugMsg)
            wanted = std::strcmp(context.category, ModbusCategory) == 0 ? h.wanted.modbusDebug
                                                                        : h.wanted.lowLevelDebug;
        captures = h.captures;
    }
    if (message.kind != WireCapture::Message::Kind::Other) {
        delivering = true;
        for (WireCapture* capture : qAsConst(captures)) {
            if (capture->thread() == QThread::currentThread())
                capture->take(message);
        }
        delivering = false;
    }
    if (wanted)
        forward(type, context, text);
}

void attach(WireCapture* capture)
{
    Hub& h = hub();
    bool install = false;
    {
        QMutexLocker lock(&h.mutex);
        h.captures.append(capture);
        install = !h.installed;
        h.installed = true;
    }
    if (install) {
        h.previousHandler = qInstallMessageHandler(handler);
        h.previousFilter = QLoggingCategory::installFilter(filter);
    }
}

void detach(WireCapture* capture)
{
    Hub& h = hub();
    QMutexLocker lock(&h.mutex);
    h.captures.removeAll(capture);
}

// The hex digits between a prefix and an optional closing quote, or nothing when the text has
// another shape.
bool hexAfter(const QString& text, const char* prefix, bool quoted, QByteArray* bytes)
{
    const QLatin1String start(prefix);
    if (!text.startsWith(start))
        return false;
    QString hex = text.mid(start.size());
    if (quoted) {
        if (!hex.endsWith(QLatin1Char('"')))
            return false;
        hex.chop(1);
    }
    if (hex.size() % 2)
        return false;
    for (const QChar c : qAsConst(hex)) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
              (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    *bytes = QByteArray::fromHex(hex.toLatin1());
    return true;
}

// The size of the ADU at the front of a TCP client's buffer as the client takes it: the six
// bytes up to the length field and as many as that counts; 0 while the header is incomplete.
int tcpAduSize(const QByteArray& buffer)
{
    if (buffer.size() < 6)
        return 0;
    return 6 + ((quint8(buffer.at(4)) << 8) | quint8(buffer.at(5)));
}

} // namespace

WireCapture::WireCapture(QModbusClient* client, QObject* parent)
    : QObject(parent), m_client(client), m_tcp(qobject_cast<QModbusTcpClient*>(client) != nullptr)
{
    attach(this);
    if (!m_client)
        return;
    connect(m_client, &QModbusDevice::stateChanged, this, [this](QModbusDevice::State state) {
        if (state == QModbusDevice::ConnectedState) {
            m_buffer.clear();
            m_unwritten.clear();
            m_unwrittenBytes = 0;
            m_writtenOfFirst = 0;
            m_aheadBytes = 0;
            emit reopened();
        }
    });
    watchPort();
}

WireCapture::~WireCapture()
{
    detach(this);
}

QString WireCapture::checkedQtRelease()
{
    return QStringLiteral("5.15");
}

WireCapture::Message WireCapture::parse(const char* category, QtMsgType type, const QString& text)
{
    Message m;
    if (type != QtDebugMsg || !category)
        return m;
    m.tcp = text.startsWith(QLatin1String("(TCP client)"));
    if (std::strcmp(category, LowLevelCategory) == 0) {
        if (hexAfter(text, m.tcp ? TcpWrittenPrefix : WrittenPrefix, m.tcp, &m.bytes))
            m.kind = Message::Kind::Written;
        else if (hexAfter(text, m.tcp ? TcpBufferedPrefix : BufferedPrefix, true, &m.bytes))
            m.kind = Message::Kind::Buffered;
    } else if (std::strcmp(category, ModbusCategory) == 0) {
        if (!m.tcp && hexAfter(text, ConsumedPrefix, true, &m.bytes)) {
            m.kind = Message::Kind::Consumed;
        } else if (m.tcp && text.startsWith(QLatin1String(TcpConsumedPrefix))) {
            m.kind = Message::Kind::Consumed;
        } else if (!m.tcp && text.startsWith(QLatin1String(TimedOutPrefix))) {
            m.kind = Message::Kind::TimedOut;
        } else if (m.tcp && text.startsWith(QLatin1String(TcpTimedOutPrefix))) {
            bool ok = false;
            m.transaction = text.mid(int(std::strlen(TcpTimedOutPrefix))).toInt(&ok, 16);
            if (ok && m.transaction >= 0 && m.transaction <= 0xFFFF)
                m.kind = Message::Kind::TimedOut;
            else
                m.transaction = -1;
        }
    }
    if (m.kind == Message::Kind::Other)
        m = Message();
    return m;
}

void WireCapture::take(const Message& message)
{
    if (!m_client || m_client->state() != QModbusDevice::ConnectedState || message.tcp != m_tcp)
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    switch (message.kind) {
    case Message::Kind::Written:
        // The client reports a frame when it hands it to the port, which writes it from the
        // event loop later; the frame is shown as sent once the port has written all of it.
        if (!m_tcp) {
            // The client empties its response buffer right before it writes a request.
            m_buffer.clear();
            // A frame the port had not written by now was dropped with the port's buffers
            // (the client gave up on it): it never went out.
            m_unwritten.clear();
            m_unwrittenBytes = m_aheadBytes;
            m_writtenOfFirst = 0;
        }
        // A socket keeps what it has not written yet, and keeps reading meanwhile.
        m_unwritten.append(message.bytes);
        m_unwrittenBytes += message.bytes.size();
        break;
    case Message::Kind::Buffered: {
        ++m_bufferReports;
        // The buffer grows by what was read; one that does not start with what it held was
        // emptied in between (the client drops it when it gives up on a request).
        const QByteArray fresh =
            message.bytes.startsWith(m_buffer) ? message.bytes.mid(m_buffer.size()) : message.bytes;
        m_buffer = message.bytes;
        if (!fresh.isEmpty()) {
            writtenAhead(now);
            emit read(fresh, now);
        }
        break;
    }
    case Message::Kind::Consumed: {
        const int size = m_tcp ? tcpAduSize(m_buffer) : message.bytes.size();
        if (size > 0 && size <= m_buffer.size() && (m_tcp || m_buffer.startsWith(message.bytes))) {
            const QByteArray adu = m_buffer.left(size);
            m_buffer.remove(0, size);
            if (m_tcp)
                emit aduTaken(adu);
        } else {
            m_buffer.clear();
        }
        break;
    }
    case Message::Kind::TimedOut:
        emit timedOut(now, message.transaction);
        break;
    case Message::Kind::Other:
        break;
    }
}

void WireCapture::watchPort()
{
    // The client's serial port or socket: its own slots come first (it made the port and
    // connected to it in its constructor), so by the time these run the client has reported
    // what it wrote or read.
    auto* port = m_client->findChild<QIODevice*>();
    if (!port)
        return;
    m_port = port;
    connect(port, &QIODevice::bytesWritten, this, &WireCapture::portWrote);
    connect(port, &QIODevice::readyRead, this, &WireCapture::portRead);
}

void WireCapture::portWrote(qint64 bytes)
{
    if (bytes > m_unwrittenBytes)
        fail(tr("the port wrote bytes that Qt's Modbus client did not report"));
    m_unwrittenBytes = qMax<qint64>(0, m_unwrittenBytes - bytes);
    const qint64 ahead = qMin(bytes, m_aheadBytes);
    m_aheadBytes -= ahead;
    bytes -= ahead;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    m_writtenOfFirst += bytes;
    while (!m_unwritten.isEmpty() && m_writtenOfFirst >= m_unwritten.first().size()) {
        const QByteArray frame = m_unwritten.takeFirst();
        m_writtenOfFirst -= frame.size();
        emit written(frame, now);
    }
    if (m_unwritten.isEmpty())
        m_writtenOfFirst = 0;
}

// The port hands its bytes to the system in one turn of the event loop and says it wrote them
// in a later one; the reply can be read in between. Frames the port no longer holds have left
// it, and they went out before what is read now.
void WireCapture::writtenAhead(qint64 msecs)
{
    if (m_unwritten.isEmpty() || !m_port || m_port->bytesToWrite() > 0)
        return;
    while (!m_unwritten.isEmpty()) {
        const QByteArray frame = m_unwritten.takeFirst();
        m_aheadBytes += frame.size() - m_writtenOfFirst;
        m_writtenOfFirst = 0;
        emit written(frame, msecs);
    }
}

void WireCapture::portRead()
{
    const bool connected = m_client && m_client->state() == QModbusDevice::ConnectedState;
    if (connected && m_bufferReports == m_bufferReportsSeen)
        fail(tr("the port read bytes that Qt's Modbus client did not report"));
    m_bufferReportsSeen = m_bufferReports;
}

void WireCapture::fail(const QString& reason)
{
    if (m_failed)
        return;
    m_failed = true;
    emit unavailable(reason);
}
