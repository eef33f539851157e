#pragma once

// The bus monitor's rows: every piece a listen-only port heard, with the millisecond its first
// byte came, the quiet on the line before it, its bytes, its kind (request, reply, exception,
// broadcast, CRC error, garbage) and a reading of it. As in the wire view, rows keep the frame's
// bytes only (with a note of the request a reply answers), texts are made when a row is shown or
// exported, and card-key digits show as '*' (their bytes as "**") unless the user asks to see
// them; exports never show them. The filter box's terms work as in the wire view: "outcome:"
// matches the kind, "direction:>>" keeps what the master sent, "direction:<<" the answers.

#include "link/bustraffic.h"
#include "widgets/filteredlogmodel.h"
#include "widgets/logstorage.h"

#include <QHash>

#include <functional>
#include <vector>

class BusLogModel : public FilteredLogModel, public BusTraffic::Sink
{
    Q_OBJECT

public:
    enum Column
    {
        TimeColumn,
        GapColumn,
        BytesColumn,
        KindColumn,
        DecodedColumn,
        ColumnCount
    };

    // Turns a moment on the frames' clock (microseconds) into milliseconds since 1970.
    using Clock = std::function<qint64(qint64 us)>;

    explicit BusLogModel(QObject* parent = nullptr);

    // The clock of the monitor whose frames come next; listening starts afresh, so the next
    // frame's gap counts from the start.
    void listeningStarted(Clock clock);

    // BusTraffic::Sink
    void frame(const BusFrame& frame) override;
    void unanswered(qint64 request) override;

    void clear();
    void setShowKeys(bool show);
    bool showsKeys() const { return m_showKeys; }

    int totalRows() const override { return int(m_rows.size()); }
    QByteArray frameBytes(int row) const;
    BusKind kind(int row) const;
    // A request that the next frame on the bus showed was never answered.
    bool isUnanswered(int row) const;
    qint64 msecs(int row) const { return m_rows[size_t(row)].msecs; }
    QString timeText(int row) const;
    // The quiet before the frame in milliseconds, to a tenth: "12.5".
    QString gapText(int row) const;
    QString bytesText(int row, bool reveal = false) const;
    QString kindText(int row) const;
    QString decodedText(int row, bool reveal = false) const;

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    // Twenty-four bytes a row, the frame's bytes apart.
    struct Row
    {
        quint64 offset : 40; // into m_bytes
        quint64 length : 9;  // at most 256
        quint64 kind : 3;
        quint64 unanswered : 1;
        quint64 masked : 1; // its key mask is in m_masks
        quint64 exceptionCode : 8;
        qint64 msecs : 48;        // since 1970
        quint64 requestBack : 16; // rows back to its request; 0: none, or too far back
        quint32 gapTenths;        // tenths of a millisecond, at most about five days
    };
    static_assert(sizeof(Row) == 24, "a row stays small");

    BusFrame frameOf(int row, bool reveal) const;
    bool accepts(int row) const override;
    void rowChanged(int row, int column);

    std::vector<Row> m_rows;
    std::vector<char> m_bytes;
    QHash<int, WireDecoder::KeyMask> m_masks;
    qint64 m_idOffset = 0; // a frame's row is its id plus this
    qint64 m_lastUs = 0;   // when the last frame's last byte came
    Clock m_clock;
    bool m_showKeys = false;
    LogTime m_time;
};
