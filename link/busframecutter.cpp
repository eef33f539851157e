#include "link/busframecutter.h"

#include "link/wiredecoder.h"

#include <algorithm>

namespace {

// Bytes that may wait for the rest of a frame: two of the longest frames. Beyond that the start
// cannot be a frame any more, or one would have been found.
constexpr int MaxWaiting = 2 * WireDecoder::MaxFrameSize;
constexpr int MinFrameSize = 4;
// Addresses above 247 are reserved: no frame carries them.
constexpr int MaxAddress = 247;

bool crcFits(const char* bytes, int length)
{
    return WireDecoder::hasValidCrc(QByteArray::fromRawData(bytes, length));
}

} // namespace

qint64 BusFrameCutter::silenceFor(int baud, int bitsPerCharacter)
{
    if (baud <= 0)
        return 0;
    if (baud > 19200)
        return 1750;
    return (35LL * bitsPerCharacter * 1000000 + 10LL * baud - 1) / (10LL * baud);
}

void BusFrameCutter::feed(const QByteArray& bytes, qint64 us, QVector<CutPiece>* out)
{
    if (bytes.isEmpty())
        return;
    if (!m_buffer.isEmpty() && m_silenceUs > 0 && us - m_lastUs >= m_silenceUs)
        m_silences.push_back(m_buffer.size());
    m_buffer += bytes;
    m_chunks.push_back({int(bytes.size()), us});
    m_lastUs = us;
    cut(false, false, out);
}

void BusFrameCutter::flush(QVector<CutPiece>* out, bool keepPartial)
{
    cut(true, keepPartial, out);
}

void BusFrameCutter::reset()
{
    m_buffer.clear();
    m_chunks.clear();
    m_silences.clear();
}

int BusFrameCutter::frameAt(int offset) const
{
    const int rest = m_buffer.size() - offset;
    if (rest < MinFrameSize || quint8(m_buffer.at(offset)) > MaxAddress)
        return 0;
    const char* start = m_buffer.constData() + offset;
    const QByteArray view = QByteArray::fromRawData(start, rest);
    int best = 0;
    // A request and a reply of the same function differ in length. Where both fit, the shorter
    // one is taken: a valid frame followed by a zero byte (a broadcast's address) always passes
    // the CRC check one byte longer.
    for (const int length :
         {WireDecoder::requestFrameLength(view), WireDecoder::replyFrameLength(view)}) {
        if (length >= MinFrameSize && length <= WireDecoder::MaxFrameSize && length <= rest &&
            (!best || length < best) && crcFits(start, length))
            best = length;
    }
    return best;
}

bool BusFrameCutter::mayGrow() const
{
    if (m_buffer.size() >= MaxWaiting)
        return false;
    for (const int length :
         {WireDecoder::requestFrameLength(m_buffer), WireDecoder::replyFrameLength(m_buffer)}) {
        if (length == 0 || (length > m_buffer.size() && length <= WireDecoder::MaxFrameSize))
            return true;
    }
    return false;
}

bool BusFrameCutter::addressFits() const
{
    return !m_buffer.isEmpty() && quint8(m_buffer.at(0)) <= MaxAddress;
}

bool BusFrameCutter::fitsLengthRule(int length) const
{
    return length >= MinFrameSize && addressFits() &&
           (WireDecoder::requestFrameLength(m_buffer) == length ||
            WireDecoder::replyFrameLength(m_buffer) == length);
}

void BusFrameCutter::cut(bool final, bool keepPartial, QVector<CutPiece>* out)
{
    while (!m_buffer.isEmpty()) {
        const int size = m_buffer.size();
        if (const int length = frameAt(0)) {
            emitPiece(length, CutPiece::Kind::Frame, out);
            continue;
        }
        // Where the line fell quiet, or the end of what waits when it is quiet now.
        const int quiet = !m_silences.empty()     ? m_silences.front()
                          : final && !keepPartial ? size
                                                  : 0;
        // A function without a length rule: the silence after it tells where it ends.
        if (quiet >= MinFrameSize && quiet <= WireDecoder::MaxFrameSize && addressFits() &&
            crcFits(m_buffer.constData(), quiet)) {
            emitPiece(quiet, CutPiece::Kind::Frame, out);
            continue;
        }
        // Bytes still short of the frame their start announces wait for the rest, unless a
        // silence ended them and a whole frame follows it: the two together tell.
        const bool framedAfterSilence = !m_silences.empty() && frameAt(m_silences.front());
        if ((!final || keepPartial) && !framedAfterSilence && mayGrow())
            return;
        // The start is no frame: it ends where the next frame starts, or at the silence.
        int next = 0;
        for (int k = 1; k + MinFrameSize <= size && !next; ++k) {
            if (frameAt(k))
                next = k;
        }
        if (quiet > 0 && (!next || quiet < next))
            next = quiet;
        if (!next) {
            if ((!final || keepPartial) && size < MaxWaiting)
                return; // a frame may yet begin inside what waits
            next = size;
        }
        next = std::min(next, int(WireDecoder::MaxFrameSize));
        CutPiece::Kind kind = CutPiece::Kind::Garbage;
        if (next >= MinFrameSize && addressFits() && crcFits(m_buffer.constData(), next))
            kind = CutPiece::Kind::Frame; // one without a length rule, between two frames
        else if (fitsLengthRule(next))
            kind = CutPiece::Kind::BadCrc;
        emitPiece(next, kind, out);
    }
}

void BusFrameCutter::emitPiece(int length, CutPiece::Kind kind, QVector<CutPiece>* out)
{
    CutPiece piece;
    piece.kind = kind;
    piece.bytes = m_buffer.left(length);
    piece.firstUs = m_chunks.front().us;
    int left = length;
    while (left > 0) {
        Chunk& chunk = m_chunks.front();
        piece.lastUs = chunk.us;
        const int taken = std::min(left, chunk.size);
        chunk.size -= taken;
        left -= taken;
        if (chunk.size == 0)
            m_chunks.pop_front();
    }
    m_buffer.remove(0, length);
    for (int& offset : m_silences)
        offset -= length;
    m_silences.erase(std::remove_if(m_silences.begin(), m_silences.end(),
                                    [](int offset) { return offset <= 0; }),
                     m_silences.end());
    out->append(piece);
}
