/*
 * Pairs what a Modbus TCP client writes with what it reads, and reports both to the sink as frames
 * with outcomes. sent() remembers the request, received() collects bytes and cuts them into ADUs,
 * and take() finds the request by transaction id and has judge() compare the two. At most one
 * request is open at a time, because sent() closes the earlier ones; closed requests stay listed
 * for a while so that late replies can be tied to them.
 */
#include "link/tcpwireassembler.h"

#include "link/replymatch.h"

#include <QModbusRequest>
#include <QModbusResponse>

using namespace WireDecoder;

namespace {

quint8 byteAt(const QByteArray& bytes, int i)
{
    return static_cast<quint8>(bytes.at(i));
}

// The outcome of an ADU with the transaction id of a waiting request; both are whole ADUs.
WireOutcome judge(const QByteArray& request, const QByteArray& reply, quint8* exceptionCode)
{
    const quint8 asked = byteAt(request, 7);
    const quint8 function = byteAt(reply, 7);
    // A request with bit 7 already set cannot be judged further: asked | 0x80 would equal asked,
    // and an echo could pass for an exception.
    if (byteAt(reply, 6) != byteAt(request, 6) || (asked & 0x80))
        return WireOutcome::Mismatch;
    if (function == (asked | 0x80) && reply.size() == MbapHeaderSize + 2) {
        *exceptionCode = byteAt(reply, 8);
        return WireOutcome::Exception;
    }
    const QModbusRequest pdu(QModbusPdu::FunctionCode(asked), request.mid(MbapHeaderSize + 1));
    const QModbusResponse answer(QModbusPdu::FunctionCode(function), reply.mid(MbapHeaderSize + 1));
    return function == asked && replyAnswersRequest(pdu, answer) ? WireOutcome::Answered
                                                                 : WireOutcome::Mismatch;
}

} // namespace

void TcpWireAssembler::sent(const QByteArray& adu, qint64 msecs)
{
    // The client has moved on: what it asked before gets no answer any more.
    for (Request& r : m_requests)
        close(r);
    WireFrame f;
    f.msecs = msecs;
    f.sent = true;
    f.tcp = true;
    f.bytes = adu;
    f.keyMask = aduMask(m_masker.request(rtuFrameOf(adu)), adu.size());
    Request r;
    r.id = m_sink->add(f);
    r.adu = adu;
    // Only a whole ADU may stay open, because judge() reads bytes 6 and 7 of the stored request
    // without checking its size.
    r.open = isAdu(adu);
    if (!r.open)
        m_sink->setOutcome(r.id, WireOutcome::NoReply, 0);
    m_requests.append(r);
    // The oldest goes, which the loop above has closed already, so no waiting request is lost.
    if (m_requests.size() > RememberedRequests)
        m_requests.removeFirst();
}

void TcpWireAssembler::received(const QByteArray& bytes, qint64 msecs)
{
    // A frame is stamped with the time of its first bytes, so later reads that complete it leave
    // the time alone.
    if (m_buffer.isEmpty())
        m_bufferMsecs = msecs;
    m_buffer += bytes;
    for (;;) {
        const int length = aduLength(m_buffer);
        if (length < 0) {
            emitUnexpected(m_buffer, -1);
            m_buffer.clear();
        }
        // Zero, or a length beyond the buffer, waits for more bytes; after a negative length the
        // buffer is already empty.
        if (length <= 0 || length > m_buffer.size())
            return;
        take(m_buffer.left(length));
        m_buffer.remove(0, length);
        // What follows the ADU came with the read that completed it.
        m_bufferMsecs = msecs;
    }
}

void TcpWireAssembler::timedOut(qint64, int transaction)
{
    // Newest first, since transaction ids can repeat; a negative transaction picks the newest
    // request.
    for (int i = m_requests.size() - 1; i >= 0; --i) {
        Request& r = m_requests[i];
        if (transaction < 0 || transactionOf(r.adu) == transaction) {
            close(r);
            return;
        }
    }
}

void TcpWireAssembler::reset()
{
    if (!m_buffer.isEmpty())
        emitUnexpected(m_buffer, -1);
    m_buffer.clear();
    for (Request& r : m_requests)
        close(r);
    m_requests.clear();
    m_masker.reset();
}

void TcpWireAssembler::close(Request& request)
{
    // A request that drew a mismatching reply keeps that outcome instead of turning into NoReply.
    if (request.open && !request.candidates)
        m_sink->setOutcome(request.id, WireOutcome::NoReply, 0);
    request.open = false;
}

TcpWireAssembler::Request* TcpWireAssembler::requestOf(const QByteArray& reply)
{
    for (int i = m_requests.size() - 1; i >= 0; --i) {
        if (transactionOf(m_requests.at(i).adu) == transactionOf(reply))
            return &m_requests[i];
    }
    return nullptr;
}

void TcpWireAssembler::emitUnexpected(const QByteArray& bytes, qint64 request)
{
    WireFrame f;
    f.msecs = m_bufferMsecs;
    f.tcp = true;
    f.bytes = bytes;
    f.outcome = WireOutcome::Unexpected;
    f.request = request;
    f.keyMask = KeyMasker::unexplained(bytes);
    m_sink->add(f);
}

void TcpWireAssembler::take(const QByteArray& adu)
{
    Request* own = requestOf(adu);
    if (!own || !isAdu(adu) || !own->open || own->answered) {
        // No frame, or a reply to no request that still waits for one.
        emitUnexpected(adu, own ? own->id : -1);
        return;
    }
    WireFrame f;
    f.msecs = m_bufferMsecs;
    f.tcp = true;
    f.bytes = adu;
    f.request = own->id;
    f.outcome = judge(own->adu, adu, &f.exceptionCode);
    f.keyMask = aduMask(m_masker.reply(rtuFrameOf(adu), rtuFrameOf(own->adu)), adu.size());
    m_sink->add(f);
    own->candidates = true;
    // A mismatch leaves the request open and unanswered, so a right reply after it is still judged
    // and sets the outcome again.
    own->answered = f.outcome != WireOutcome::Mismatch;
    m_sink->setOutcome(own->id, f.outcome, f.exceptionCode);
}
