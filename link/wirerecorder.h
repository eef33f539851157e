#pragma once

// Records the frames that cross a Modbus client's port into a wire log: the capture of the
// client's bytes feeding the assembler that cuts them into frames and judges each exchange, by
// RTU rules for a serial client and by the ADU headers for a Modbus TCP client.

#include "link/wireassembler.h"

#include <QObject>
#include <QTimer>

#include <memory>

class QModbusClient;
class WireCapture;

class WireRecorder : public QObject
{
    Q_OBJECT

public:
    // How long the line stays quiet before bytes still waiting count as a frame of their own.
    // RTU ends a frame after 3.5 characters of silence, under 4 ms at 9600 baud; the margin
    // covers the event loop.
    static constexpr int QuietMs = 50;

    // The sink must outlive the recorder.
    WireRecorder(QModbusClient* client, WireAssembler::Sink* sink, QObject* parent = nullptr);

    WireCapture* capture() const { return m_capture; }

signals:
    // The bytes cannot be captured with this Qt (see WireCapture::unavailable).
    void unavailable(const QString& reason);

private:
    WireCapture* m_capture;
    std::unique_ptr<FrameAssembler> m_assembler;
    QTimer m_quiet;
};
