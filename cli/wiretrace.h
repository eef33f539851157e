#pragma once

// --trace: every frame that crosses the port, as the window's wire view sees it, printed on the
// standard error as it happens: the time to the millisecond, ">>" for a frame sent and "<<" for
// one received, its bytes and a reading of them. Card-key digits are masked where the wire view
// masks them ("**"), so a trace can be passed on as it is. A request that got no answer is
// followed by a line that says so.

#include "link/wireassembler.h"

#include <QByteArray>
#include <QHash>

#include <memory>

class QModbusClient;
class WireRecorder;

namespace Cli {

class Output;

class WireTrace : public FrameAssembler::Sink
{
public:
    // Traces the client's frames from now on, in the client's thread.
    WireTrace(QModbusClient* client, const Output& out);
    ~WireTrace() override;

    qint64 add(const WireFrame& frame) override;
    void setOutcome(qint64 id, WireOutcome outcome, quint8 exceptionCode) override;

    // "14:05:09.120 >> 5F 04 00 00 00 01 3C B4  Address 95 · Read input registers 0".
    static QString line(const WireFrame& frame, const QByteArray& request);

private:
    const Output& m_out;
    std::unique_ptr<WireRecorder> m_recorder;
    qint64 m_lastId = 0;
    QByteArray m_lastRequest;
};

} // namespace Cli
