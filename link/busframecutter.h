#pragma once

// Cuts the bytes a listen-only port hears into Modbus RTU frames, without knowing who sent them
// or what was asked. A frame is where the RTU length rules of a request or of a reply and the
// CRC agree; a silence of 3.5 characters on the line ends what came before it, which also
// frames functions that have no length rule. Silence is only a help: an adapter hands bytes on
// in bursts, and a pseudo-terminal has no timing at all, so length and CRC must suffice alone.
// Bytes that fit no frame are kept and handed on as garbage, never dropped; a piece that has a
// frame's length but not its CRC is a damaged frame.

#include <QByteArray>
#include <QVector>

#include <deque>
#include <vector>

struct CutPiece
{
    enum class Kind : quint8
    {
        Frame,   // length and CRC fit
        BadCrc,  // a request's or reply's length, but the CRC does not fit
        Garbage, // bytes that fit no frame
    };
    Kind kind = Kind::Garbage;
    QByteArray bytes;
    qint64 firstUs = 0; // when its first byte was read
    qint64 lastUs = 0;  // when its last byte was read
};

class BusFrameCutter
{
public:
    // silenceUs: the quiet time that ends a frame; 0 where the line's timing cannot be seen.
    explicit BusFrameCutter(qint64 silenceUs = 0) : m_silenceUs(silenceUs) {}

    // 3.5 characters of `bitsPerCharacter` bits at `baud`; 1750 µs above 19200 baud, as the
    // Modbus line rules fix it there.
    static qint64 silenceFor(int baud, int bitsPerCharacter);

    void setSilence(qint64 us) { m_silenceUs = us; }

    // Bytes read at `us` (a monotonic clock in microseconds). Pieces that are complete are
    // appended to `out`; bytes that may still become a frame wait.
    void feed(const QByteArray& bytes, qint64 us, QVector<CutPiece>* out);
    // The line has been quiet long enough: whatever waits is cut now. With `keepPartial`, bytes
    // that may still become a frame once more come (the start of a frame whose length asks
    // for more) keep waiting, since a loaded machine may read the rest late; frames and
    // damaged frames that are whole are cut.
    void flush(QVector<CutPiece>* out, bool keepPartial = false);
    bool hasWaitingBytes() const { return !m_buffer.isEmpty(); }
    int waitingBytes() const { return m_buffer.size(); }
    void reset();

private:
    struct Chunk
    {
        int size; // of its bytes, what is still in the buffer
        qint64 us;
    };

    void cut(bool final, bool keepPartial, QVector<CutPiece>* out);
    // A frame by the length rules with a valid CRC at `offset`: its length, or 0.
    int frameAt(int offset) const;
    // Whether the bytes at the start may still become a frame once more of them come.
    bool mayGrow() const;
    bool fitsLengthRule(int length) const;
    bool addressFits() const;
    void emitPiece(int length, CutPiece::Kind kind, QVector<CutPiece>* out);

    qint64 m_silenceUs;
    QByteArray m_buffer;
    std::deque<Chunk> m_chunks;
    std::vector<int> m_silences; // buffer offsets after which the line was quiet
    qint64 m_lastUs = 0;
};
