#pragma once

// Turns what crossed the port (each frame the client wrote, the bytes it read in whatever pieces
// they came) into the frames of the wire view, each with the outcome of its exchange: a request
// learns whether it was answered once its reply comes or the client stops waiting, and received
// bytes are cut into frames by the RTU length rules, telling an echo of the request, the reply,
// a reply that does not answer the request and bytes nobody asked for apart.

#include "link/wiredecoder.h"

#include <QByteArray>

enum class WireOutcome : quint8
{
    Pending,    // a request still waiting for its reply
    Answered,   // a reply that answers its request (or the request it answered)
    NoReply,    // the client stopped waiting without a reply
    BadCrc,     // a reply whose CRC does not fit
    Exception,  // the reader refused the request, with an exception code
    Mismatch,   // a valid frame that does not answer the request
    Unexpected, // bytes with no request waiting, or that are no frame
    Echo,       // the request coming back, as from an adapter that hears itself
    Broadcast,  // a request to every reader, which nobody answers
};

struct WireFrame
{
    qint64 msecs = 0; // when it was written, or when its first byte was read
    bool sent = false;
    QByteArray bytes;
    WireOutcome outcome = WireOutcome::Pending;
    quint8 exceptionCode = 0;
    qint64 request = -1; // the id of the request a reply or an echo belongs to; -1: none
    WireDecoder::KeyMask keyMask;
    bool tcp = false; // a Modbus TCP ADU (header and PDU) rather than an RTU frame
};

// What the recorder feeds with the bytes of one kind of connection: WireAssembler cuts those of
// a serial line, TcpWireAssembler those of a Modbus TCP connection.
class FrameAssembler
{
public:
    // Where the frames go. add() returns an id that setOutcome() later names the frame by.
    class Sink
    {
    public:
        virtual ~Sink() = default;
        virtual qint64 add(const WireFrame& frame) = 0;
        virtual void setOutcome(qint64 id, WireOutcome outcome, quint8 exceptionCode) = 0;
    };

    virtual ~FrameAssembler() = default;
    virtual void sent(const QByteArray& frame, qint64 msecs) = 0;
    virtual void received(const QByteArray& bytes, qint64 msecs) = 0;
    // The client stopped waiting for the reply to the request with this transaction id (-1:
    // the client names none, as on a serial line).
    virtual void timedOut(qint64 msecs, int transaction) = 0;
    // The line has been quiet for a while.
    virtual void idle() = 0;
    virtual bool hasWaitingBytes() const = 0;
    // The port was opened again: nothing from before belongs to what comes now.
    virtual void reset() = 0;
};

class WireAssembler : public FrameAssembler
{
public:
    explicit WireAssembler(Sink* sink) : m_sink(sink) {}

    void sent(const QByteArray& frame, qint64 msecs) override;
    void received(const QByteArray& bytes, qint64 msecs) override;
    // The client stopped waiting for the reply.
    void timedOut(qint64 msecs) { timedOut(msecs, -1); }
    void timedOut(qint64 msecs, int transaction) override;
    // The line has been quiet for a while: bytes still waiting are a frame of their own.
    void idle() override;
    bool hasWaitingBytes() const override { return !m_buffer.isEmpty(); }
    void reset() override;

private:
    struct Exchange
    {
        bool open = false;
        qint64 id = -1;
        QByteArray request;
        WireDecoder::KeyMask requestMask;
        bool answered = false;   // an answer or an exception came
        bool echoed = false;     // the echo of the request came
        bool candidates = false; // some reply came, answer or not
        qint64 lastReply = -1;   // the id of the last reply taken as the answer
        QByteArray lastReplyBytes;
    };

    void cut(bool final);
    int validFrameAt(int offset) const;
    void emitFrame(int length);
    void emitUnexpected(const QByteArray& bytes);
    void close();

    Sink* m_sink;
    Exchange m_exchange;
    QByteArray m_buffer;
    qint64 m_bufferMsecs = 0;
    WireDecoder::KeyMasker m_masker;
};
