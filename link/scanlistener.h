#pragma once

// What a scan of a serial line hears besides the answers it waits for. The client drops a
// reply that comes after it stopped waiting, or that comes from another address than the one
// asked, and one with a bad CRC; the bytes still crossed the port. The listener records them
// through the same capture and assembler as the wire view, so that the scan can ask again the
// readers whose late replies name them, and tell how many replies it could not use.

#include "link/wireassembler.h"

#include <QHash>
#include <QList>
#include <QObject>

class QModbusClient;
class WireRecorder;

class ScanListener : public QObject, private FrameAssembler::Sink
{
    Q_OBJECT

public:
    explicit ScanListener(QModbusClient* client, QObject* parent = nullptr);
    ~ScanListener() override;

    // The addresses that valid replies came from late (after their request was given up, or
    // while another address was asked), in the order first heard.
    QList<int> lateAddresses() const { return m_lateAddresses; }
    int lateReplies() const { return m_lateReplies; }
    // Replies that were heard but spoiled: a bad CRC, bytes that are no frame, a frame from the
    // address asked that does not answer the request.
    int spoiledReplies() const { return m_spoiledReplies; }

private:
    qint64 add(const WireFrame& frame) override;
    void setOutcome(qint64, WireOutcome, quint8) override {}

    WireRecorder* m_recorder;
    qint64 m_nextId = 0;
    QHash<qint64, int> m_requestAddress; // the address of each frame sent, by its id
    QList<int> m_lateAddresses;
    int m_lateReplies = 0;
    int m_spoiledReplies = 0;
};
