#pragma once

// What the pieces a listen-only port hears are: requests, replies, exceptions and broadcasts of
// whatever master drives the bus, damaged frames and garbage. A frame's shape (the RTU length
// rules of a request or a reply) decides where it can; where a frame fits both (a single write
// and its confirmation are the same bytes), what came just before decides: the answer to the
// request still open, or a new request. Each reply is paired with the request it answers, and a
// request that the next one finds still open never got its reply. Key digits are masked as in
// the wire view, and the frames are counted per address.

#include "link/busframecutter.h"
#include "link/wiredecoder.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QMap>
#include <QString>

enum class BusKind : quint8
{
    Request,
    Reply,
    Exception,
    Broadcast,
    BadCrc,
    Garbage,
};

struct BusFrame
{
    qint64 id = 0;      // the frame's number, counting from 0
    qint64 firstUs = 0; // when its first byte was read (the cutter's clock)
    qint64 lastUs = 0;  // when its last byte was read
    QByteArray bytes;
    BusKind kind = BusKind::Garbage;
    quint8 exceptionCode = 0;
    qint64 request = -1; // a reply's (or a damaged reply's) request; -1: none
    QByteArray requestBytes;
    WireDecoder::KeyMask keyMask;

    // The address byte, or -1 for garbage.
    int address() const;
    // The function byte, or -1 for garbage.
    int function() const;
};

// Counts of one address.
struct AddressCounts
{
    int requests = 0;
    int replies = 0;
    int exceptions = 0;
    int crcErrors = 0;
    int unanswered = 0;
};

struct BusCounts
{
    qint64 frames = 0; // every piece but garbage
    qint64 crcErrors = 0;
    qint64 garbageBytes = 0;
    qint64 broadcasts = 0;
    QMap<int, AddressCounts> addresses;
};

class BusTraffic
{
    Q_DECLARE_TR_FUNCTIONS(BusTraffic)

public:
    class Sink
    {
    public:
        virtual ~Sink() = default;
        virtual void frame(const BusFrame& frame) = 0;
        // The request with this id never got a reply.
        virtual void unanswered(qint64 request) = 0;
    };

    explicit BusTraffic(Sink* sink) : m_sink(sink) {}

    void take(const CutPiece& piece);
    // Listening ends: the request still open never got its reply.
    void finish();
    void reset();

    const BusCounts& counts() const { return m_counts; }
    // Counting starts again from here; the request still open stays open.
    void clearCounts() { m_counts = BusCounts(); }

    // The frame's reading, key digits masked unless `reveal`.
    static QString text(const BusFrame& frame, bool reveal = false);
    // "request", "reply", "exception", "broadcast", "crc-error", "garbage": for scripts.
    static QString kindKey(BusKind kind);
    // The same for people, translated.
    static QString kindName(BusKind kind, int exceptionCode = 0);

private:
    struct Open
    {
        bool open = false;
        qint64 id = -1;
        QByteArray bytes;
    };

    bool answersOpen(const QByteArray& bytes) const;
    void closeOpen();
    void emitFrame(const BusFrame& frame);

    Sink* m_sink;
    Open m_open;
    qint64 m_nextId = 0;
    BusCounts m_counts;
    WireDecoder::KeyMasker m_masker;
};
