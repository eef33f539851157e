#pragma once

// The wire log's rows: every frame that crossed the port, with the millisecond it was written or
// began to arrive, its direction, its bytes, the outcome of its exchange and a reading of it.
// Rows keep the frame's bytes only (with a note of its request); texts are made when a row is
// shown or exported. Card-key digits show as '*' (and their bytes as "**") unless the user asks
// to see them; exports never show them.

#include "link/wireassembler.h"
#include "widgets/filteredlogmodel.h"
#include "widgets/logstorage.h"

#include <QHash>

#include <vector>

class WireLogModel : public FilteredLogModel, public WireAssembler::Sink
{
    Q_OBJECT

public:
    enum Column
    {
        TimeColumn,
        DirectionColumn,
        BytesColumn,
        OutcomeColumn,
        DecodedColumn,
        ColumnCount
    };

    explicit WireLogModel(QObject* parent = nullptr);

    // WireAssembler::Sink
    qint64 add(const WireFrame& frame) override;
    void setOutcome(qint64 id, WireOutcome outcome, quint8 exceptionCode) override;

    void clear();
    // Whether the view shows card-key digits.
    void setShowKeys(bool show);
    bool showsKeys() const { return m_showKeys; }

    // Every row, whatever the filter shows; texts with keys masked unless `reveal`.
    int totalRows() const override { return int(m_rows.size()); }
    QByteArray frameBytes(int row) const;
    bool isSent(int row) const;
    bool isTcp(int row) const;
    WireOutcome outcome(int row) const;
    QString timeText(int row) const;
    qint64 msecs(int row) const { return m_rows[size_t(row)].msecs; }
    // timeText() in UTF-8, added to `out`.
    void appendTimeText(int row, QByteArray& out) const;
    QString directionText(int row) const;
    QString bytesText(int row, bool reveal = false) const;
    QString outcomeText(int row) const;
    QString decodedText(int row, bool reveal = false) const;

    // Everything the row's direction, bytes, outcome and reading texts depend on besides
    // `reveal`: rows with the same key read alike, so an export makes the texts of each kind
    // of frame once (a poll is the same request and answer all day).
    QByteArray textKey(int row) const;

    static QString outcomeName(WireOutcome outcome, int exceptionCode);

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    // Sixteen bytes a row, the frame's bytes apart.
    struct Row
    {
        quint64 offset : 40; // into m_bytes
        quint64 length : 9;  // at most 260
        quint64 sent : 1;
        quint64 tcp : 1; // a Modbus TCP ADU
        quint64 outcome : 4;
        quint64 masked : 1; // its key mask is in m_masks
        quint64 exceptionCode : 8;
        qint64 msecs : 48;        // since 1970, thousands of years either way
        quint64 requestBack : 16; // rows back to its request; 0: none, or too far back to pair
    };
    static_assert(sizeof(Row) == 16, "a row stays small");

    WireDecoder::KeyMask maskOf(int row, bool reveal) const;
    QByteArray requestOf(int row) const;
    bool accepts(int row) const override;

    std::vector<Row> m_rows;
    std::vector<char> m_bytes;
    QHash<int, WireDecoder::KeyMask> m_masks;
    qint64 m_firstId = 0; // the id of row 0: ids go on counting across clears
    bool m_showKeys = false;
    LogTime m_time;
};
