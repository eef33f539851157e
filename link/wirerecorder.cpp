/*
 * Joins a capture of a client's traffic to the assembler that is given the sink. The client's type
 * picks the assembler once, in the constructor. After that each capture signal becomes one
 * assembler call, and a single-shot timer reports a silent line.
 */
#include "link/wirerecorder.h"

#include "link/tcpwireassembler.h"
#include "link/wirecapture.h"

#include <QModbusTcpClient>

WireRecorder::WireRecorder(QModbusClient* client, WireAssembler::Sink* sink, QObject* parent)
    : QObject(parent), m_capture(new WireCapture(client, this))
{
    if (qobject_cast<QModbusTcpClient*>(client))
        m_assembler = std::make_unique<TcpWireAssembler>(sink);
    else
        m_assembler = std::make_unique<WireAssembler>(sink);
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(QuietMs);
    connect(&m_quiet, &QTimer::timeout, this, [this] { m_assembler->idle(); });
    connect(m_capture, &WireCapture::written, this, [this](const QByteArray& frame, qint64 ms) {
        // Stopped first, so that no idle() from earlier bytes follows the new request.
        m_quiet.stop();
        m_assembler->sent(frame, ms);
    });
    connect(m_capture, &WireCapture::read, this, [this](const QByteArray& bytes, qint64 ms) {
        m_assembler->received(bytes, ms);
        // start() restarts a running timer, so the silence is counted from the last bytes that
        // came.
        if (m_assembler->hasWaitingBytes())
            m_quiet.start();
    });
    connect(m_capture, &WireCapture::timedOut, this, [this](qint64 ms, int transaction) {
        m_quiet.stop();
        m_assembler->timedOut(ms, transaction);
    });
    connect(m_capture, &WireCapture::reopened, this, [this] {
        m_quiet.stop();
        m_assembler->reset();
    });
    connect(m_capture, &WireCapture::unavailable, this, &WireRecorder::unavailable);
}
