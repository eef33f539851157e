/*
 * Stores bus frames as compact rows and turns them into text for a table view and its filter.
 * frame() appends the raw bytes to one shared buffer and a small row that points into it, with key
 * masks in a hash beside them. Frame ids become rows through m_idOffset, which frame() and clear()
 * keep in step so that a late unanswered() finds its row. On the way out, data() maps a visible
 * row to a stored one, and frameOf() rebuilds the frame behind the byte and decoded texts, masked
 * unless keys are to be shown.
 */
#include "widgets/buslogmodel.h"

#include <QColor>

#include <limits>

// Until listeningStarted() brings a clock, microseconds are simply divided by 1000, so m_clock can
// be called from the start.
BusLogModel::BusLogModel(QObject* parent)
    : FilteredLogModel(parent), m_clock([](qint64 us) { return us / 1000; })
{
}

// The clock must hold a callable: frame() calls it without a check.
void BusLogModel::listeningStarted(Clock clock)
{
    m_clock = std::move(clock);
    m_lastUs = 0;
}

void BusLogModel::frame(const BusFrame& frame)
{
    // The cut keeps the length within the row's 9-bit field.
    const QByteArray bytes = frame.bytes.left(WireDecoder::MaxFrameSize);
    const int index = totalRows();
    m_idOffset = index - frame.id;
    // The first frame's gap counts from the start of listening.
    const qint64 gapUs = qMax<qint64>(0, frame.firstUs - m_lastUs);
    m_lastUs = frame.lastUs;
    Row row;
    row.offset = m_bytes.size();
    row.length = quint64(bytes.size());
    row.kind = quint64(frame.kind);
    row.unanswered = false;
    row.masked = !frame.keyMask.isEmpty();
    row.exceptionCode = frame.exceptionCode;
    row.msecs = m_clock(frame.firstUs);
    // The distance is kept only if the request's row is still here and fits 16 bits. After a
    // clear, a reply in row 0 whose request was one id earlier has back 1 > index 0, so it stores
    // 0.
    const qint64 back = frame.request >= 0 ? frame.id - frame.request : 0;
    row.requestBack = back > 0 && back <= index && back <= 0xFFFF ? quint64(back) : 0;
    // Rounded to the nearest tenth and capped rather than wrapped: 12460 us gives 12510 / 100 =
    // 125, shown as "12.5".
    row.gapTenths = quint32(qMin<qint64>((gapUs + 50) / 100, std::numeric_limits<quint32>::max()));
    m_bytes.insert(m_bytes.end(), bytes.constBegin(), bytes.constEnd());
    m_rows.push_back(row);
    if (row.masked)
        m_masks.insert(index, frame.keyMask.left(bytes.size()));
    // Comes last, because accepts() reads the row, its bytes and its mask.
    rowAdded(index);
}

void BusLogModel::unanswered(qint64 request)
{
    const qint64 index = request + m_idOffset;
    if (index < 0 || index >= totalRows())
        return; // cleared meanwhile
    m_rows[size_t(index)].unanswered = true;
    rowChanged(int(index), KindColumn);
}

void BusLogModel::rowChanged(int row, int column)
{
    // A row the filter hides has no visible position, so there is nothing to repaint.
    const int shown = visibleRowOf(row);
    if (shown >= 0)
        emit dataChanged(index(shown, column), index(shown, column));
}

void BusLogModel::clear()
{
    beginResetModel();
    // Frames still to come are numbered on: the next one becomes row 0.
    m_idOffset -= totalRows();
    // Swapping with an empty vector gives up the capacity too, which clear() would keep.
    std::vector<Row>().swap(m_rows);
    std::vector<char>().swap(m_bytes);
    forgetRows();
    m_masks = QHash<int, WireDecoder::KeyMask>();
    endResetModel();
    releaseFreedMemory();
}

void BusLogModel::setShowKeys(bool show)
{
    if (show == m_showKeys)
        return;
    m_showKeys = show;
    if (rowCount() > 0)
        emit dataChanged(index(0, BytesColumn), index(rowCount() - 1, DecodedColumn));
}

QByteArray BusLogModel::frameBytes(int row) const
{
    const Row& r = m_rows[size_t(row)];
    // Copies the bytes, so the result stays valid when m_bytes grows and moves.
    return QByteArray(m_bytes.data() + r.offset, int(r.length));
}

BusKind BusLogModel::kind(int row) const
{
    return BusKind(m_rows[size_t(row)].kind);
}

bool BusLogModel::isUnanswered(int row) const
{
    return m_rows[size_t(row)].unanswered;
}

QString BusLogModel::timeText(int row) const
{
    return m_time.milliseconds(m_rows[size_t(row)].msecs);
}

QString BusLogModel::gapText(int row) const
{
    return QString::number(double(m_rows[size_t(row)].gapTenths) / 10.0, 'f', 1);
}

// The request is given as a row here, not as the id frame() received: row 7 with requestBack 3
// yields request 4. The mask stays empty when keys are revealed or the row has none.
BusFrame BusLogModel::frameOf(int row, bool reveal) const
{
    const Row& r = m_rows[size_t(row)];
    BusFrame frame;
    frame.bytes = frameBytes(row);
    frame.kind = BusKind(r.kind);
    frame.exceptionCode = quint8(r.exceptionCode);
    if (r.requestBack) {
        frame.request = row - int(r.requestBack);
        frame.requestBytes = frameBytes(int(frame.request));
    }
    if (!reveal && r.masked)
        frame.keyMask = m_masks.value(row);
    return frame;
}

QString BusLogModel::bytesText(int row, bool reveal) const
{
    const BusFrame frame = frameOf(row, reveal);
    return WireDecoder::spacedHex(frame.bytes, frame.keyMask);
}

QString BusLogModel::kindText(int row) const
{
    const Row& r = m_rows[size_t(row)];
    const QString name = BusTraffic::kindName(BusKind(r.kind), int(r.exceptionCode));
    return r.unanswered ? tr("%1, no reply").arg(name) : name;
}

QString BusLogModel::decodedText(int row, bool reveal) const
{
    return BusTraffic::text(frameOf(row, reveal), reveal);
}

bool BusLogModel::accepts(int row) const
{
    // Matched against what the view shows, so a filter never finds rows by their hidden keys.
    // What the master sends goes out, what the readers answer comes in.
    QString direction;
    switch (kind(row)) {
    case BusKind::Request:
    case BusKind::Broadcast:
        direction = QStringLiteral(">>");
        break;
    case BusKind::Reply:
    case BusKind::Exception:
        direction = QStringLiteral("<<");
        break;
    default:
        break;
    }
    const QByteArray bytes = frameBytes(row);
    // Garbage and empty frames have no address and pass -1. The cast keeps bytes above 127 from
    // turning negative.
    const int address = kind(row) == BusKind::Garbage || bytes.isEmpty() ? -1 : quint8(bytes.at(0));
    return filter().matches(address, direction, kindText(row),
                            {bytesText(row, m_showKeys), decodedText(row, m_showKeys)});
}

int BusLogModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant BusLogModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    // The view counts filtered rows; everything below needs the stored row.
    const int row = rowAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case TimeColumn:
            return timeText(row);
        case GapColumn:
            return gapText(row);
        case BytesColumn:
            return bytesText(row, m_showKeys);
        case KindColumn:
            return kindText(row);
        case DecodedColumn:
            return decodedText(row, m_showKeys);
        }
        break;
    case Qt::ToolTipRole:
        if (index.column() == BytesColumn || index.column() == DecodedColumn)
            return bytesText(row, m_showKeys) + QStringLiteral("\n\n") +
                   decodedText(row, m_showKeys);
        break;
    case Qt::TextAlignmentRole:
        if (index.column() == GapColumn)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        break;
    case Qt::ForegroundRole:
        if (index.column() == KindColumn &&
            (isUnanswered(row) || (kind(row) != BusKind::Request && kind(row) != BusKind::Reply &&
                                   kind(row) != BusKind::Broadcast)))
            return QColor(0xef, 0x29, 0x29);
        break;
    default:
        break;
    }
    return QVariant();
}

QVariant BusLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return section + 1;
    switch (section) {
    case TimeColumn:
        return tr("Time");
    case GapColumn:
        return tr("Gap (ms)");
    case BytesColumn:
        return tr("Bytes");
    case KindColumn:
        return tr("Kind");
    case DecodedColumn:
        return tr("Decoded");
    }
    return QVariant();
}
