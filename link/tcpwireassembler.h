#pragma once

// The wire view's frames of a Modbus TCP connection: each ADU the client wrote, and the bytes
// it read cut into ADUs by the length in their headers (a TCP stream has neither CRC nor
// silence between frames). A reply belongs to the request with its transaction id; it answers
// it, refuses it with an exception, or is a frame that does not answer it (another unit, a
// function or quantity other than asked for).
//
// A reply whose request is no longer waiting (it came after the client gave up, or after a
// later request went out) answers nothing: it shows as unexpected, read against its own
// request, and neither that request's outcome nor the current one's changes. A header whose
// length no ADU has leaves nothing to cut the stream by: everything read so far shows as
// unexpected bytes.

#include "link/wireassembler.h"

#include <QList>

class TcpWireAssembler : public FrameAssembler
{
public:
    // Requests remembered, so that a late reply still finds the request it belongs to.
    static constexpr int RememberedRequests = 16;

    explicit TcpWireAssembler(Sink* sink) : m_sink(sink) {}

    void sent(const QByteArray& adu, qint64 msecs) override;
    void received(const QByteArray& bytes, qint64 msecs) override;
    void timedOut(qint64 msecs, int transaction) override;
    // Silence ends nothing on a TCP stream: bytes wait for the rest of their ADU.
    void idle() override {}
    bool hasWaitingBytes() const override { return !m_buffer.isEmpty(); }
    // The connection was made again: bytes still waiting show as unexpected.
    void reset() override;

private:
    struct Request
    {
        qint64 id = -1;
        QByteArray adu;
        bool open = true;
        bool answered = false;   // an answer or an exception came
        bool candidates = false; // some reply came, answer or not
    };

    void take(const QByteArray& adu);
    void emitUnexpected(const QByteArray& bytes, qint64 request);
    void close(Request& request);
    Request* requestOf(const QByteArray& reply);

    Sink* m_sink;
    QList<Request> m_requests; // newest last
    QByteArray m_buffer;
    qint64 m_bufferMsecs = 0;
    WireDecoder::KeyMasker m_masker;
};
