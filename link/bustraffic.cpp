/*
 * Turns each cut piece into one numbered frame, updates the counts and hands the frame to the
 * sink. All pieces enter through take(), which compares them with the one request held in m_open:
 * a matching reply clears it, while a new request or a broadcast first reports it as unanswered.
 * Order therefore matters, and finish() has to come before reset() if the last open request is to
 * be reported. The text functions are static and work from the frame alone.
 */
#include "link/bustraffic.h"

using WireDecoder::KeyMasker;

namespace {

quint8 byteAt(const QByteArray& bytes, int i)
{
    // Plain char may be signed, so without the cast a function byte such as 0x83 could come out
    // negative.
    return static_cast<quint8>(bytes.at(i));
}

} // namespace

int BusFrame::address() const
{
    return kind == BusKind::Garbage || bytes.isEmpty() ? -1 : byteAt(bytes, 0);
}

int BusFrame::function() const
{
    return kind == BusKind::Garbage || bytes.size() < 2 ? -1 : byteAt(bytes, 1);
}

bool BusTraffic::answersOpen(const QByteArray& bytes) const
{
    // Masking the top bit lets an exception match its request: 0x83 answers an open 0x03 at the
    // same address.
    return m_open.open && bytes.size() >= 2 && bytes.at(0) == m_open.bytes.at(0) &&
           (byteAt(bytes, 1) & 0x7F) == byteAt(m_open.bytes, 1);
}

void BusTraffic::closeOpen()
{
    if (!m_open.open)
        return;
    m_open.open = false;
    // Counted under the address of the open request, not of the frame that closed it.
    ++m_counts.addresses[byteAt(m_open.bytes, 0)].unanswered;
    m_sink->unanswered(m_open.id);
}

void BusTraffic::take(const CutPiece& piece)
{
    BusFrame f;
    f.firstUs = piece.firstUs;
    f.lastUs = piece.lastUs;
    f.bytes = piece.bytes;
    // Garbage takes a number too, although the frames count leaves it out.
    f.id = m_nextId++;

    if (piece.kind == CutPiece::Kind::Garbage) {
        f.kind = BusKind::Garbage;
        f.keyMask = KeyMasker::unexplained(f.bytes);
        m_counts.garbageBytes += f.bytes.size();
        emitFrame(f);
        return;
    }
    ++m_counts.frames;
    if (piece.kind == CutPiece::Kind::BadCrc) {
        // A damaged answer leaves its request open: the master will ask again.
        f.kind = BusKind::BadCrc;
        // The pairing does not clear m_open, so an intact reply that follows still finds the same
        // request.
        if (answersOpen(f.bytes)) {
            f.request = m_open.id;
            f.requestBytes = m_open.bytes;
        }
        f.keyMask = KeyMasker::unexplained(f.bytes);
        ++m_counts.crcErrors;
        // The address is taken as read, though it may itself be the damaged byte.
        ++m_counts.addresses[byteAt(f.bytes, 0)].crcErrors;
        emitFrame(f);
        return;
    }

    const int function = byteAt(f.bytes, 1);
    if (byteAt(f.bytes, 0) == 0) {
        // Nobody answers a broadcast: a request still open was given up.
        closeOpen();
        f.kind = BusKind::Broadcast;
        f.keyMask = m_masker.request(f.bytes);
        ++m_counts.broadcasts;
        emitFrame(f);
        return;
    }
    AddressCounts& counts = m_counts.addresses[byteAt(f.bytes, 0)];
    const WireDecoder::Shape shape = WireDecoder::shapeOf(f.bytes);
    // Where the shape does not decide, the open request does. Of three identical single writes in
    // a row, the first opens a request, the second answers it, and the third, finding nothing
    // open, is a request again.
    const bool reply = (function & 0x80) || shape == WireDecoder::Shape::Reply ||
                       (shape != WireDecoder::Shape::Request && answersOpen(f.bytes));
    if (!reply) {
        closeOpen();
        f.kind = BusKind::Request;
        f.keyMask = m_masker.request(f.bytes);
        ++counts.requests;
        m_open.open = true;
        m_open.id = f.id;
        m_open.bytes = f.bytes;
        emitFrame(f);
        return;
    }
    // A reply that matches nothing keeps request at -1 and leaves any open request waiting.
    if (answersOpen(f.bytes)) {
        f.request = m_open.id;
        f.requestBytes = m_open.bytes;
        m_open.open = false;
    }
    if (function & 0x80) {
        f.kind = BusKind::Exception;
        // Five bytes are address, function, code and two of CRC; at any other length the code
        // stays 0.
        f.exceptionCode = f.bytes.size() == 5 ? byteAt(f.bytes, 2) : 0;
        ++counts.exceptions;
    } else {
        f.kind = BusKind::Reply;
        ++counts.replies;
    }
    f.keyMask = m_masker.reply(f.bytes, f.requestBytes);
    emitFrame(f);
}

void BusTraffic::emitFrame(const BusFrame& frame)
{
    m_sink->frame(frame);
}

void BusTraffic::finish()
{
    closeOpen();
}

void BusTraffic::reset()
{
    // Dropped without telling the sink, and numbering restarts, so ids are unique only between
    // resets.
    m_open = Open();
    m_nextId = 0;
    m_counts = BusCounts();
    m_masker.reset();
}

QString BusTraffic::text(const BusFrame& frame, bool reveal)
{
    const WireDecoder::KeyMask mask = reveal ? WireDecoder::KeyMask() : frame.keyMask;
    switch (frame.kind) {
    case BusKind::Garbage:
        return tr("No frame: %1").arg(WireDecoder::readableText(frame.bytes, mask));
    case BusKind::BadCrc: {
        // An unpaired damaged frame whose shape fits both directions is read as a request.
        const bool asRequest =
            frame.request < 0 && WireDecoder::shapeOf(frame.bytes) != WireDecoder::Shape::Reply;
        return tr("CRC error: %1")
            .arg(WireDecoder::describe(frame.bytes, asRequest, frame.requestBytes, mask));
    }
    case BusKind::Request:
    case BusKind::Broadcast:
        return WireDecoder::describe(frame.bytes, true, QByteArray(), mask);
    case BusKind::Reply:
    case BusKind::Exception:
        return WireDecoder::describe(frame.bytes, false, frame.requestBytes, mask);
    }
    return QString();
}

QString BusTraffic::kindKey(BusKind kind)
{
    switch (kind) {
    case BusKind::Request:
        return QStringLiteral("request");
    case BusKind::Reply:
        return QStringLiteral("reply");
    case BusKind::Exception:
        return QStringLiteral("exception");
    case BusKind::Broadcast:
        return QStringLiteral("broadcast");
    case BusKind::BadCrc:
        return QStringLiteral("crc-error");
    case BusKind::Garbage:
        return QStringLiteral("garbage");
    }
    return QString();
}

QString BusTraffic::kindName(BusKind kind, int exceptionCode)
{
    switch (kind) {
    case BusKind::Request:
        return tr("request");
    case BusKind::Reply:
        return tr("reply");
    case BusKind::Exception:
        return tr("exception %1").arg(exceptionCode);
    case BusKind::Broadcast:
        return tr("broadcast");
    case BusKind::BadCrc:
        return tr("CRC error");
    case BusKind::Garbage:
        return tr("garbage");
    }
    return QString();
}
