#include "link/busmonitor.h"

#include <QDateTime>

namespace {

// How long the line must stay quiet before bytes waiting for what follows are cut as they are:
// longer than an adapter holds bytes back (16 ms on the common USB adapters), so that a frame
// handed on in two bursts is not cut in two.
constexpr int QuietMs = 40;
// The start of a frame whose length says more is to come waits longer: a busy machine may
// read the rest late, while on the line it followed at once.
constexpr int PartialFrameMs = 1000;

int bitsPerCharacter(const BusMonitor::Settings& settings)
{
    const int parity = settings.parity == QSerialPort::NoParity ? 0 : 1;
    const int stop = settings.stopBits == QSerialPort::OneStop ? 1 : 2;
    return 1 + 8 + parity + stop;
}

} // namespace

BusMonitor::BusMonitor(BusTraffic::Sink* sink, QObject* parent) : QObject(parent), m_traffic(sink)
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(QuietMs);
    connect(&m_quiet, &QTimer::timeout, this, &BusMonitor::lineQuiet);
}

BusMonitor::~BusMonitor()
{
    // Only the port is released here: the sink may already be gone.
    delete m_port;
}

bool BusMonitor::start(const Settings& settings, QString* error)
{
    stop();
    m_port = new QSerialPort(this);
    m_port->setPortName(settings.port);
    m_port->setBaudRate(settings.baud);
    m_port->setParity(settings.parity);
    m_port->setStopBits(settings.stopBits);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    // Read only: nothing this side does can put a byte on the bus.
    if (settings.port.isEmpty() || !m_port->open(QIODevice::ReadOnly)) {
        if (error)
            *error = settings.port.isEmpty() ? tr("no port named") : reasonOf(*m_port);
        delete m_port;
        m_port = nullptr;
        return false;
    }
    m_cutter.reset();
    m_cutter.setSilence(BusFrameCutter::silenceFor(settings.baud, bitsPerCharacter(settings)));
    m_traffic.reset();
    m_clock.start();
    m_startEpochUs = QDateTime::currentMSecsSinceEpoch() * 1000;
    connect(m_port, &QSerialPort::readyRead, this, &BusMonitor::readAvailable);
    connect(m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        if (e == QSerialPort::NoError || e == QSerialPort::TimeoutError || !m_port)
            return;
        const QString reason = reasonOf(*m_port);
        stop();
        emit portLost(reason);
    });
    return true;
}

void BusMonitor::stop()
{
    if (!m_port)
        return;
    m_quiet.stop();
    readAvailable();
    QVector<CutPiece> pieces;
    m_cutter.flush(&pieces);
    cutOff(pieces);
    m_traffic.finish();
    m_port->disconnect(this);
    m_port->close();
    m_port->deleteLater();
    m_port = nullptr;
}

QString BusMonitor::reasonOf(const QSerialPort& port)
{
    // The system's own words are English; the usual cases are said in the user's language.
    switch (port.error()) {
    case QSerialPort::DeviceNotFoundError:
        return tr("there is no such port");
    case QSerialPort::PermissionError:
        return tr("another program has the port open, or you may not open it");
    case QSerialPort::OpenError:
        return tr("the port is already open");
    case QSerialPort::ResourceError:
        return tr("the port is gone (was the adapter unplugged?)");
    default:
        return port.errorString();
    }
}

bool BusMonitor::isRunning() const
{
    return m_port != nullptr;
}

QString BusMonitor::portName() const
{
    return m_port ? m_port->portName() : QString();
}

qint64 BusMonitor::nowUs() const
{
    return m_clock.nsecsElapsed() / 1000;
}

bool BusMonitor::readAvailable()
{
    if (!m_port || !m_port->isOpen())
        return false;
    const QByteArray bytes = m_port->readAll();
    if (bytes.isEmpty())
        return false;
    QVector<CutPiece> pieces;
    m_cutter.feed(bytes, nowUs(), &pieces);
    cutOff(pieces);
    if (m_cutter.hasWaitingBytes()) {
        m_longQuiet = false;
        m_quiet.start(QuietMs);
    }
    return true;
}

void BusMonitor::lineQuiet()
{
    // Bytes the port holds but has not announced yet come first.
    if (readAvailable() || !m_cutter.hasWaitingBytes())
        return;
    QVector<CutPiece> pieces;
    m_cutter.flush(&pieces, !m_longQuiet);
    cutOff(pieces);
    if (m_cutter.hasWaitingBytes() && !m_longQuiet) {
        m_longQuiet = true;
        m_quiet.start(PartialFrameMs);
    }
}

void BusMonitor::cutOff(const QVector<CutPiece>& pieces)
{
    for (const CutPiece& piece : pieces)
        m_traffic.take(piece);
}
