#include "link/scanlistener.h"

#include "link/wiredecoder.h"
#include "link/wirerecorder.h"

ScanListener::ScanListener(QModbusClient* client, QObject* parent)
    : QObject(parent), m_recorder(new WireRecorder(client, this, this))
{
}

// The recorder goes first: it must not feed a sink that is half gone.
ScanListener::~ScanListener()
{
    delete m_recorder;
}

qint64 ScanListener::add(const WireFrame& frame)
{
    const qint64 id = m_nextId++;
    if (frame.sent) {
        if (!frame.bytes.isEmpty())
            m_requestAddress.insert(id, quint8(frame.bytes.at(0)));
        return id;
    }
    switch (frame.outcome) {
    case WireOutcome::Mismatch:
    case WireOutcome::Unexpected: {
        const int asked = m_requestAddress.value(frame.request, -1);
        const int from = frame.bytes.isEmpty() ? 0 : quint8(frame.bytes.at(0));
        const bool valid = frame.bytes.size() >= 4 && WireDecoder::hasValidCrc(frame.bytes) &&
                           WireDecoder::replyFrameLength(frame.bytes) == frame.bytes.size();
        // A valid frame from the address asked that does not answer is a spoiled reply, as
        // are bytes that are no frame; one from another address, or with no request waiting,
        // is a reply that came late.
        if (valid && from >= 1 && from <= 247 && from != asked) {
            ++m_lateReplies;
            if (!m_lateAddresses.contains(from))
                m_lateAddresses << from;
        } else {
            ++m_spoiledReplies;
        }
        break;
    }
    case WireOutcome::BadCrc:
        ++m_spoiledReplies;
        break;
    default:
        break;
    }
    return id;
}
