/*
 * Keeps the rows' bytes end to end in one buffer, with a small record per row saying where they
 * lie. append() stores hex as raw bytes and other text as UTF-8, works out which bytes belong to
 * keys, and then reports the row to the base class. dataText() turns them back into text, both for
 * data() and for the matching in accepts(). Rows have to come in the order of the conversation,
 * since a reply is read against the request before it.
 */
#include "widgets/trafficlogmodel.h"

#include <QCoreApplication>

namespace {

// The largest value that Row's 16-bit length holds.
constexpr int MaxTextBytes = 0xFFFF;
// Indexes 0 to 62, which fit Row's six bits.
constexpr int MaxDirections = 63;

bool isUpperHex(const QString& text)
{
    if (text.isEmpty() || text.size() % 2)
        return false;
    for (const QChar c : text) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
              (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return false;
    }
    return true;
}

} // namespace

TrafficLogModel::TrafficLogModel(QObject* parent) : FilteredLogModel(parent) {}

void TrafficLogModel::append(qint64 msecs, const QString& direction, const QString& data)
{
    int directionIndex = m_directions.indexOf(direction);
    if (directionIndex < 0) {
        if (m_directions.size() < MaxDirections)
            m_directions << direction;
        // Reached for a new direction; once the list is full, it shares the last index instead of
        // overflowing the field.
        directionIndex = m_directions.size() - 1;
    }
    // Only upper-case digits in whole pairs qualify, because dataText() writes upper case: "01AF"
    // is kept as two bytes and comes back the same, while "01af" stays text.
    const bool hex = isUpperHex(data) && data.size() / 2 <= MaxTextBytes;
    QByteArray bytes = hex ? QByteArray::fromHex(data.toLatin1()) : data.toUtf8();
    if (bytes.size() > MaxTextBytes) {
        // Cut at a character boundary: UTF-8 continuation bytes are 10xxxxxx.
        int cut = MaxTextBytes;
        // at(cut) is the first byte to be dropped. If a three-byte character starts at 65534, byte
        // 65535 is a continuation, so cut steps back to 65534 and the whole character goes.
        while (cut > 0 && (quint8(bytes.at(cut)) & 0xC0) == 0x80)
            --cut;
        bytes.truncate(cut);
    }

    Row row;
    row.msecs = msecs;
    row.offset = m_text.size();
    row.length = quint64(bytes.size());
    row.direction = quint64(directionIndex);
    row.hex = hex;
    // Taken after the cut, so the mask's positions match the stored bytes.
    const WireDecoder::KeyMask mask = keyMaskOf(direction, hex, bytes);
    row.masked = !mask.isEmpty();
    m_text.insert(m_text.end(), bytes.constBegin(), bytes.constEnd());
    m_rows.push_back(row);

    const int index = int(m_rows.size()) - 1;
    // In place before rowAdded(), because dataText() looks the mask up for any row marked as
    // masked.
    if (row.masked)
        m_masks.insert(index, mask);
    rowAdded(index);
}

void TrafficLogModel::clear()
{
    beginResetModel();
    // Swapped with empty vectors: clear() alone would keep the capacity.
    std::vector<Row>().swap(m_rows);
    std::vector<char>().swap(m_text);
    forgetRows();
    m_masks = QHash<int, WireDecoder::KeyMask>();
    // The conversation starts afresh, so the next reply is not read against a request from before
    // the clear. m_directions stays, as its indexes remain good for new rows.
    m_masker.reset();
    m_lastRequest.clear();
    endResetModel();
    releaseFreedMemory();
}

QString TrafficLogModel::timeText(int row) const
{
    return m_time.seconds(m_rows[size_t(row)].msecs);
}

QString TrafficLogModel::directionText(int row) const
{
    return m_directions.value(int(m_rows[size_t(row)].direction));
}

WireDecoder::KeyMask TrafficLogModel::keyMaskOf(const QString& direction, bool hex,
                                                const QByteArray& bytes)
{
    // Frames are read as the conversation they record, so a key line of a reply fetched by two
    // reads is found in both; other text is masked wherever a key pattern shows.
    if (!hex)
        return WireDecoder::KeyMasker::unexplained(bytes);
    if (direction == QLatin1String(">>")) {
        m_lastRequest = bytes;
        return m_masker.request(bytes);
    }
    // Any direction other than ">>" counts as a reply to the last request kept.
    return m_masker.reply(bytes, m_lastRequest);
}

void TrafficLogModel::setShowKeys(bool show)
{
    if (show == m_showKeys)
        return;
    m_showKeys = show;
    if (rowCount() > 0)
        emit dataChanged(index(0, DataColumn), index(rowCount() - 1, DataColumn));
}

QString TrafficLogModel::dataText(int row, bool reveal) const
{
    const Row& r = m_rows[size_t(row)];
    // No copy: the bytes point into m_text and are good only while it does not change, so they
    // must not leave this function.
    const QByteArray bytes = QByteArray::fromRawData(m_text.data() + r.offset, int(r.length));
    const WireDecoder::KeyMask mask =
        reveal || !r.masked ? WireDecoder::KeyMask() : m_masks.value(row);
    if (!r.hex)
        return QString::fromUtf8(WireDecoder::maskedText(bytes, mask));
    QString text = QString::fromLatin1(bytes.toHex().toUpper());
    // Mask entry i covers digits 2i and 2i + 1, so entry 3 hides characters 6 and 7. The mask may
    // be shorter than the frame; bytes past its end show.
    for (int i = 0; i < mask.size() && 2 * i < text.size(); ++i) {
        if (mask.at(i)) {
            text[2 * i] = QLatin1Char('*');
            text[2 * i + 1] = QLatin1Char('*');
        }
    }
    return text;
}

int TrafficLogModel::addressOf(int row) const
{
    const Row& r = m_rows[size_t(row)];
    // The first byte of a frame; -1 stands for a row that has no address.
    return r.hex && r.length > 0 ? quint8(m_text[r.offset]) : -1;
}

bool TrafficLogModel::accepts(int row) const
{
    // Matched against what the view shows, so a filter never finds rows by their hidden keys.
    return filter().matches(addressOf(row), directionText(row), QString(),
                            {dataText(row, m_showKeys)});
}

int TrafficLogModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TrafficLogModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return QVariant();
    // The view counts only the rows the filter lets through; the text methods take stored rows.
    const int row = rowAt(index.row());
    switch (index.column()) {
    case TimeColumn:
        return timeText(row);
    case DirectionColumn:
        return role == Qt::DisplayRole ? directionText(row) : QVariant();
    case DataColumn:
        return dataText(row, m_showKeys);
    default:
        return QVariant();
    }
}

QVariant TrafficLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return section + 1;
    switch (section) {
    // Named in the log window's words, which are translated already.
    case TimeColumn:
        return QCoreApplication::translate("LogWindow", "Time");
    case DirectionColumn:
        return QCoreApplication::translate("LogWindow", "Direction");
    case DataColumn:
        return QCoreApplication::translate("LogWindow", "Data");
    default:
        return QString();
    }
}
