#include "link/wireassembler.h"

#include "link/replymatch.h"

#include <QModbusRequest>
#include <QModbusResponse>

using WireDecoder::KeyMasker;

namespace {

quint8 byteAt(const QByteArray& bytes, int i)
{
    return static_cast<quint8>(bytes.at(i));
}

// Functions whose normal reply repeats the request: an echo cannot be told from the answer
// until a second copy comes.
bool repliesWithRequest(const QByteArray& request)
{
    return request.size() >= 2 && (byteAt(request, 1) == 0x05 || byteAt(request, 1) == 0x06);
}

bool answers(const QByteArray& request, const QByteArray& reply)
{
    // Both are plain functions here (bit 7 clear), so the PDU types hold them safely.
    const auto pdu = [](const QByteArray& frame) {
        return frame.mid(2, frame.size() - 4);
    };
    const QModbusRequest asked(QModbusPdu::FunctionCode(byteAt(request, 1)), pdu(request));
    const QModbusResponse answer(QModbusPdu::FunctionCode(byteAt(reply, 1)), pdu(reply));
    return replyAnswersRequest(asked, answer);
}

} // namespace

void WireAssembler::sent(const QByteArray& frame, qint64 msecs)
{
    cut(true);
    close();
    WireFrame f;
    f.msecs = msecs;
    f.sent = true;
    f.bytes = frame;
    f.keyMask = m_masker.request(frame);
    const bool broadcast = !frame.isEmpty() && frame.at(0) == 0;
    f.outcome = broadcast ? WireOutcome::Broadcast : WireOutcome::Pending;
    m_exchange = Exchange();
    m_exchange.id = m_sink->add(f);
    m_exchange.open = !broadcast && frame.size() >= 4;
    m_exchange.request = frame;
    m_exchange.requestMask = f.keyMask;
}

void WireAssembler::received(const QByteArray& bytes, qint64 msecs)
{
    if (m_buffer.isEmpty())
        m_bufferMsecs = msecs;
    m_buffer += bytes;
    cut(false);
}

void WireAssembler::timedOut(qint64, int)
{
    cut(true);
    close();
}

void WireAssembler::idle()
{
    cut(true);
}

void WireAssembler::reset()
{
    cut(true);
    close();
    m_masker.reset();
}

void WireAssembler::close()
{
    if (m_exchange.open && !m_exchange.candidates)
        m_sink->setOutcome(m_exchange.id, WireOutcome::NoReply, 0);
    m_exchange.open = false;
}

// The length of a complete frame with a valid CRC at `offset`, or 0.
int WireAssembler::validFrameAt(int offset) const
{
    const QByteArray rest =
        QByteArray::fromRawData(m_buffer.constData() + offset, m_buffer.size() - offset);
    // Another master's request on the same bus is a frame too. Where both lengths fit, the
    // shorter one is taken: a valid frame followed by a zero byte always passes the CRC check
    // one byte longer.
    int best = 0;
    for (const int length :
         {WireDecoder::replyFrameLength(rest), WireDecoder::requestFrameLength(rest)}) {
        if (length >= 4 && length <= WireDecoder::MaxFrameSize && length <= rest.size() &&
            (!best || length < best) &&
            WireDecoder::hasValidCrc(QByteArray::fromRawData(rest.constData(), length)))
            best = length;
    }
    return best;
}

void WireAssembler::cut(bool final)
{
    while (!m_buffer.isEmpty()) {
        const Exchange& ex = m_exchange;
        const bool waiting = ex.open && !ex.answered;
        if (waiting && !ex.echoed && !repliesWithRequest(ex.request)) {
            if (m_buffer.startsWith(ex.request)) {
                WireFrame f;
                f.msecs = m_bufferMsecs;
                f.bytes = ex.request;
                f.outcome = WireOutcome::Echo;
                f.request = ex.id;
                f.keyMask = ex.requestMask;
                m_buffer.remove(0, ex.request.size());
                m_exchange.echoed = true;
                m_sink->add(f);
                continue;
            }
            if (!final && ex.request.startsWith(m_buffer))
                return; // the start of the echo, or of a reply that begins the same way
        }
        const int length = WireDecoder::replyFrameLength(m_buffer);
        const bool fits =
            waiting && m_buffer.at(0) == ex.request.at(0) &&
            (m_buffer.size() < 2 || (byteAt(m_buffer, 1) & 0x7F) == byteAt(ex.request, 1));
        const bool sized = length >= 4 && length <= WireDecoder::MaxFrameSize;
        const bool complete = sized && m_buffer.size() >= length;
        if (const int valid = validFrameAt(0)) {
            emitFrame(valid);
            continue;
        }
        if (complete && fits) {
            emitFrame(length);
            continue;
        }
        if (!complete && fits && length >= 0 && length <= WireDecoder::MaxFrameSize && !final)
            return; // the rest of the reply is still on its way
        // The start is no frame: a valid frame further on ends what came before it. Only the
        // first MaxFrameSize bytes are looked through, so that what is cut off before the frame
        // stays within the RTU limit; a frame further on is found once they have gone.
        int next = 0;
        for (int k = 1; k <= WireDecoder::MaxFrameSize && k + 4 <= m_buffer.size() && !next; ++k) {
            if (validFrameAt(k))
                next = k;
        }
        if (next) {
            emitUnexpected(m_buffer.left(next));
            m_buffer.remove(0, next);
            continue;
        }
        if (!final && m_buffer.size() < 2 * WireDecoder::MaxFrameSize)
            return;
        if (complete) {
            emitFrame(length);
            continue;
        }
        const int size = qMin(m_buffer.size(), int(WireDecoder::MaxFrameSize));
        if (fits && size >= 4) {
            emitFrame(size);
        } else {
            emitUnexpected(m_buffer.left(size));
            m_buffer.remove(0, size);
        }
    }
}

void WireAssembler::emitUnexpected(const QByteArray& bytes)
{
    WireFrame f;
    f.msecs = m_bufferMsecs;
    f.bytes = bytes;
    f.outcome = WireOutcome::Unexpected;
    f.request = m_exchange.open ? m_exchange.id : -1;
    f.keyMask = KeyMasker::unexplained(bytes);
    m_sink->add(f);
}

void WireAssembler::emitFrame(int length)
{
    const QByteArray frame = m_buffer.left(length);
    m_buffer.remove(0, length);
    Exchange& ex = m_exchange;

    if (!ex.open || ex.answered) {
        // A second copy of a request whose reply repeats it: the first copy was the echo.
        if (ex.open && !ex.echoed && frame == ex.request && ex.lastReplyBytes == ex.request) {
            m_sink->setOutcome(ex.lastReply, WireOutcome::Echo, 0);
            ex.echoed = true;
            WireFrame f;
            f.msecs = m_bufferMsecs;
            f.bytes = frame;
            f.outcome = WireOutcome::Answered;
            f.request = ex.id;
            f.keyMask = ex.requestMask;
            ex.lastReply = m_sink->add(f);
            return;
        }
        emitUnexpected(frame);
        return;
    }

    WireFrame f;
    f.msecs = m_bufferMsecs;
    f.bytes = frame;
    f.request = ex.id;
    const quint8 function = byteAt(frame, 1);
    const quint8 asked = byteAt(ex.request, 1);
    if (!WireDecoder::hasValidCrc(frame)) {
        const bool looksLikeReply = frame.at(0) == ex.request.at(0) && (function & 0x7F) == asked;
        f.outcome = looksLikeReply ? WireOutcome::BadCrc : WireOutcome::Unexpected;
    } else if (frame.at(0) != ex.request.at(0)) {
        f.outcome = WireOutcome::Mismatch;
    } else if (function == (asked | 0x80) && frame.size() == 5) {
        f.outcome = WireOutcome::Exception;
        f.exceptionCode = byteAt(frame, 2);
    } else if (function == asked && answers(ex.request, frame)) {
        f.outcome = WireOutcome::Answered;
    } else {
        f.outcome = WireOutcome::Mismatch;
    }
    f.keyMask = f.outcome == WireOutcome::Unexpected ? KeyMasker::unexplained(frame)
                                                     : m_masker.reply(frame, ex.request);
    const qint64 id = m_sink->add(f);
    if (f.outcome == WireOutcome::Unexpected)
        return;
    ex.candidates = true;
    if (f.outcome == WireOutcome::Answered || f.outcome == WireOutcome::Exception) {
        ex.answered = true;
        ex.lastReply = id;
        ex.lastReplyBytes = frame;
    }
    m_sink->setOutcome(ex.id, f.outcome, f.exceptionCode);
}
