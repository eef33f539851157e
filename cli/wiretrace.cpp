/*
 * Turns the frames a WireRecorder reports into lines of text on an Output. Each frame arrives
 * through add(), which formats it with line() and remembers the last request, because a reply is
 * read against the request before it. setOutcome() adds a line of its own when a request stays
 * unanswered.
 */
#include "cli/wiretrace.h"

#include "cli/output.h"
#include "link/wirerecorder.h"

#include <QDateTime>

namespace Cli {

namespace {

QString clock(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs).toString(QStringLiteral("HH:mm:ss.zzz"));
}

// What the wire view says of a frame beyond its reading; empty for an answered one.
QString outcomeText(WireOutcome outcome, quint8 exceptionCode)
{
    switch (outcome) {
    case WireOutcome::NoReply:
        return CliText::tr("no reply");
    case WireOutcome::BadCrc:
        return CliText::tr("CRC wrong");
    case WireOutcome::Exception:
        // The quint8 promotes to int, so code 2 prints as "exception 2", not as a character.
        return CliText::tr("exception %1").arg(exceptionCode);
    case WireOutcome::Mismatch:
        return CliText::tr("does not answer the request");
    case WireOutcome::Unexpected:
        return CliText::tr("unexpected");
    case WireOutcome::Echo:
        return CliText::tr("echo of the request");
    // These add nothing to the line: the empty result makes line() leave out the parentheses.
    case WireOutcome::Pending:
    case WireOutcome::Answered:
    case WireOutcome::Broadcast:
        break;
    }
    return QString();
}

} // namespace

// Only a reference to `out` is kept, so it must outlive the trace.
WireTrace::WireTrace(QModbusClient* client, const Output& out)
    : m_out(out), m_recorder(std::make_unique<WireRecorder>(client, this))
{
}

// Defined here because unique_ptr needs the complete WireRecorder to delete it, and the header
// only declares it.
WireTrace::~WireTrace() = default;

QString WireTrace::line(const WireFrame& frame, const QByteArray& request)
{
    const QString reading =
        frame.tcp ? WireDecoder::describeAdu(frame.bytes, frame.sent, request, frame.keyMask)
                  : WireDecoder::describe(frame.bytes, frame.sent, request, frame.keyMask);
    // One arg() call fills all four places in a single pass, so a "%1" inside the reading would
    // stay as it is.
    QString text =
        QStringLiteral("%1 %2 %3  %4")
            .arg(clock(frame.msecs), frame.sent ? QStringLiteral(">>") : QStringLiteral("<<"),
                 WireDecoder::spacedHex(frame.bytes, frame.keyMask), reading);
    if (!frame.sent) {
        const QString outcome = outcomeText(frame.outcome, frame.exceptionCode);
        if (!outcome.isEmpty())
            text += QStringLiteral(" (%1)").arg(outcome);
    }
    return text;
}

qint64 WireTrace::add(const WireFrame& frame)
{
    m_out.trace(line(frame, frame.sent ? QByteArray() : m_lastRequest));
    // Received frames leave the request in place, so a second reply is still read against it.
    if (frame.sent)
        m_lastRequest = frame.bytes;
    // Ids count up from 1, for sent and received frames alike.
    return ++m_lastId;
}

// The line is stamped with the current time, since there is no frame to take one from.
void WireTrace::setOutcome(qint64, WireOutcome outcome, quint8)
{
    // A request learns only now that nothing came; every other outcome showed with its reply.
    if (outcome == WireOutcome::NoReply)
        m_out.trace(QStringLiteral("%1 -- %2")
                        .arg(clock(QDateTime::currentMSecsSinceEpoch()), CliText::tr("no reply")));
}

} // namespace Cli
