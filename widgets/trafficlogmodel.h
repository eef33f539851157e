#pragma once

// The computed traffic log's rows: when each request or reply was logged, its direction and the
// frame text computed for it. Rows are kept compact (a frame's hex text as its bytes) and turned
// into text only when shown or exported, so a log of a million rows stays small. Card-key
// digits are found as the rows come, read as the conversation they record, and show as "**" (or
// '*' in text that is no frame) unless the user asks to see them; exports never show them.

#include "link/wiredecoder.h"
#include "widgets/filteredlogmodel.h"
#include "widgets/logstorage.h"

#include <QHash>
#include <QStringList>

#include <vector>

class TrafficLogModel : public FilteredLogModel
{
    Q_OBJECT

public:
    enum Column
    {
        TimeColumn,
        DirectionColumn,
        DataColumn,
        ColumnCount
    };

    explicit TrafficLogModel(QObject* parent = nullptr);

    void append(qint64 msecs, const QString& direction, const QString& data);
    // Drops every row and gives their memory back.
    void clear();
    // Whether the view shows card-key digits.
    void setShowKeys(bool show);
    bool showsKeys() const { return m_showKeys; }

    int totalRows() const override { return int(m_rows.size()); }
    QString timeText(int row) const;
    qint64 msecs(int row) const { return m_rows[size_t(row)].msecs; }
    QString directionText(int row) const;
    // Keys masked unless `reveal`.
    QString dataText(int row, bool reveal = false) const;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    struct Row
    {
        qint64 msecs;
        quint64 offset : 40; // into m_text
        quint64 length : 16;
        quint64 direction : 6; // into m_directions
        quint64 hex : 1;       // the text is upper-case hex, kept as its bytes
        quint64 masked : 1;    // its key mask is in m_masks
    };
    static_assert(sizeof(Row) == 16, "a row stays small");

    bool accepts(int row) const override;
    int addressOf(int row) const;
    WireDecoder::KeyMask keyMaskOf(const QString& direction, bool hex, const QByteArray& bytes);

    std::vector<Row> m_rows;
    std::vector<char> m_text;
    QStringList m_directions;
    QHash<int, WireDecoder::KeyMask> m_masks;
    WireDecoder::KeyMasker m_masker;
    QByteArray m_lastRequest;
    bool m_showKeys = false;
    LogTime m_time;
};
