#include "link/readerfinder.h"

#include "link/lineprobe.h"
#include "link/linetiming.h"
#include "serial/baudrates.h"

#include <iterator>

namespace {

// The rates of the serial settings' list, the common ones first.
constexpr int CommonRates[] = {115200, 9600, 19200, 57600, 38400};

// A device can take a moment to turn round after a change of rate mid-frame noise; the
// reader's own turnaround is in the line's wait already.
constexpr int SettleMarginMs = 10;

} // namespace

ReaderFinder::ReaderFinder(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<ReaderFinder::LineSettings>();
    m_wait.setSingleShot(true);
    connect(&m_wait, &QTimer::timeout, this, &ReaderFinder::finishTry);
    connect(&m_port, &QSerialPort::readyRead, this, [this] {
        m_received += m_port.readAll();
        if (LineProbe::classify(LineProbe::request(m_address), m_address, m_received).replied)
            finishTry();
    });
}

QList<ReaderFinder::LineSettings> ReaderFinder::sweep()
{
    QList<LineSettings> out;
    QList<int> rates;
    for (int rate : CommonRates)
        rates << rate;
    // Then the others from the fastest down.
    for (auto it = std::rbegin(BaudRates::Standard); it != std::rend(BaudRates::Standard); ++it) {
        if (!rates.contains(int(*it)))
            rates << int(*it);
    }
    for (int rate : rates) {
        for (QSerialPort::Parity parity :
             {QSerialPort::NoParity, QSerialPort::EvenParity, QSerialPort::OddParity})
            out.append({rate, parity, QSerialPort::OneStop});
    }
    return out;
}

int ReaderFinder::waitMs(int baud)
{
    return LineTiming::shortExchangeWaitMs(baud) + SettleMarginMs;
}

QString ReaderFinder::describe(const LineSettings& s)
{
    QChar parity = QLatin1Char('N');
    if (s.parity == QSerialPort::EvenParity)
        parity = QLatin1Char('E');
    else if (s.parity == QSerialPort::OddParity)
        parity = QLatin1Char('O');
    const QString stop = s.stopBits == QSerialPort::TwoStop          ? QStringLiteral("2")
                         : s.stopBits == QSerialPort::OneAndHalfStop ? QStringLiteral("1.5")
                                                                     : QStringLiteral("1");
    return QStringLiteral("%1 8%2%3").arg(s.baud).arg(parity).arg(stop);
}

bool ReaderFinder::start(const QString& portName, int address, QString* error)
{
    abort();
    m_address = address;
    m_sweep = sweep();
    m_index = -1;
    m_port.setPortName(portName);
    if (!m_port.open(QIODevice::ReadWrite)) {
        if (error)
            *error = m_port.errorString();
        return false;
    }
    tryNext();
    return true;
}

void ReaderFinder::abort()
{
    if (!m_port.isOpen())
        return;
    m_wait.stop();
    m_port.close();
    emit exhausted(true);
}

void ReaderFinder::tryNext()
{
    if (!m_port.isOpen())
        return;
    ++m_index;
    if (m_index >= m_sweep.size()) {
        m_port.close();
        emit exhausted(false);
        return;
    }
    const LineSettings& s = m_sweep.at(m_index);
    // Opened afresh for every setting: changing the parity of an open port from odd to none
    // leaves the odd flag behind in the terminal settings, which some drivers heed.
    m_port.close();
    m_port.setBaudRate(s.baud);
    m_port.setParity(s.parity);
    m_port.setStopBits(s.stopBits);
    m_port.setDataBits(QSerialPort::Data8);
    if (!m_port.open(QIODevice::ReadWrite)) {
        emit exhausted(false);
        return;
    }
    m_port.clear();
    m_received.clear();
    emit trying(s, m_index, m_sweep.size());
    if (!m_port.isOpen()) // aborted from a slot of trying()
        return;
    m_port.write(LineProbe::request(m_address));
    m_wait.start(waitMs(s.baud));
}

void ReaderFinder::finishTry()
{
    if (!m_port.isOpen())
        return;
    m_wait.stop();
    m_received += m_port.readAll();
    if (LineProbe::classify(LineProbe::request(m_address), m_address, m_received).replied) {
        const LineSettings s = m_sweep.at(m_index);
        m_port.close();
        emit found(s);
        return;
    }
    // Queued: a slot that aborts in between must find the port closed, not a new try.
    QMetaObject::invokeMethod(this, &ReaderFinder::tryNext, Qt::QueuedConnection);
}
