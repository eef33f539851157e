/*
 * Stores each frame's bytes in one shared buffer, with a packed record per row, and makes the
 * texts anew whenever they are asked for. add() returns an id that the caller later passes to
 * setOutcome(), once the exchange is settled; ids differ from row numbers after a clear(), and
 * m_firstId converts between them. A row finds its request by a distance in rows, and
 * decodedText() uses that request to read a reply. The view, the tooltip and the filter share the
 * same text methods, so they agree on what is hidden.
 */
#include "widgets/wirelogmodel.h"

#include "link/wiredecoder.h"

#include <QColor>

namespace {

// Lines of a tooltip, so that a whole frame shows without running off the screen.
QString wrapped(const QString& text, int width)
{
    QString out;
    // Breaks by character count, not at spaces: 100 characters at width 80 give lines of 80 and
    // 20.
    for (int i = 0; i < text.size(); i += width) {
        if (i)
            out += QLatin1Char('\n');
        out += text.mid(i, width);
    }
    return out;
}

} // namespace

WireLogModel::WireLogModel(QObject* parent) : FilteredLogModel(parent) {}

qint64 WireLogModel::add(const WireFrame& frame)
{
    // Capped by the kind of frame, so that the length fits Row's nine bits.
    const QByteArray bytes =
        frame.bytes.left(frame.tcp ? WireDecoder::MaxAduSize : WireDecoder::MaxFrameSize);
    const int index = totalRows();
    Row row;
    row.msecs = frame.msecs;
    row.offset = m_bytes.size();
    row.length = quint64(bytes.size());
    row.sent = frame.sent;
    row.tcp = frame.tcp;
    row.outcome = quint64(frame.outcome);
    row.masked = !frame.keyMask.isEmpty();
    // The request comes as an id and is kept as a distance. With m_firstId 100, index 7 and
    // request 105, back is 107 - 105 = 2.
    const qint64 back = frame.request >= 0 ? m_firstId + index - frame.request : 0;
    // A request dropped by clear() lies further back than row 0 and is left out: with m_firstId
    // 100, index 3 and request 98, back is 5, more than 3. So requestOf() never reaches before the
    // first row.
    row.requestBack = back > 0 && back <= index && back <= 0xFFFF ? quint64(back) : 0;
    row.exceptionCode = frame.exceptionCode;
    m_bytes.insert(m_bytes.end(), bytes.constBegin(), bytes.constEnd());
    m_rows.push_back(row);
    // Cut to the same length as the bytes, so the two stay aligned.
    if (row.masked)
        m_masks.insert(index, frame.keyMask.left(bytes.size()));

    rowAdded(index);
    return m_firstId + index;
}

void WireLogModel::setOutcome(qint64 id, WireOutcome outcome, quint8 exceptionCode)
{
    const qint64 index = id - m_firstId;
    if (index < 0 || index >= totalRows())
        return; // cleared meanwhile
    Row& row = m_rows[size_t(index)];
    row.outcome = quint64(outcome);
    row.exceptionCode = exceptionCode;
    const int shown = visibleRowOf(int(index));
    // A row the filter hides has no place in the view, so there is nothing to repaint.
    if (shown >= 0)
        emit dataChanged(this->index(shown, OutcomeColumn), this->index(shown, OutcomeColumn));
}

void WireLogModel::clear()
{
    beginResetModel();
    // Has to come before m_rows is emptied, as totalRows() counts it. After ten rows with ids 0 to
    // 9 the next id is 10, and a late setOutcome() for id 4 gives index -6 and is ignored.
    m_firstId += totalRows();
    std::vector<Row>().swap(m_rows);
    std::vector<char>().swap(m_bytes);
    forgetRows();
    m_masks = QHash<int, WireDecoder::KeyMask>();
    endResetModel();
    releaseFreedMemory();
}

void WireLogModel::setShowKeys(bool show)
{
    if (show == m_showKeys)
        return;
    m_showKeys = show;
    // The range runs over adjacent columns, so Outcome, which lies between the two, is refreshed
    // too.
    if (rowCount() > 0)
        emit dataChanged(index(0, BytesColumn), index(rowCount() - 1, DecodedColumn));
}

QByteArray WireLogModel::frameBytes(int row) const
{
    const Row& r = m_rows[size_t(row)];
    // A deep copy, so the result stays good when m_bytes grows or is cleared.
    return QByteArray(m_bytes.data() + r.offset, int(r.length));
}

bool WireLogModel::isSent(int row) const
{
    return m_rows[size_t(row)].sent;
}

bool WireLogModel::isTcp(int row) const
{
    return m_rows[size_t(row)].tcp;
}

WireOutcome WireLogModel::outcome(int row) const
{
    return WireOutcome(m_rows[size_t(row)].outcome);
}

QString WireLogModel::timeText(int row) const
{
    return m_time.milliseconds(m_rows[size_t(row)].msecs);
}

void WireLogModel::appendTimeText(int row, QByteArray& out) const
{
    m_time.appendMilliseconds(m_rows[size_t(row)].msecs, out);
}

QString WireLogModel::directionText(int row) const
{
    return m_rows[size_t(row)].sent ? QStringLiteral(">>") : QStringLiteral("<<");
}

WireDecoder::KeyMask WireLogModel::maskOf(int row, bool reveal) const
{
    // An empty mask hides nothing; it serves both for revealed rows and for those without keys.
    if (reveal || !m_rows[size_t(row)].masked)
        return WireDecoder::KeyMask();
    return m_masks.value(row);
}

QByteArray WireLogModel::requestOf(int row) const
{
    const quint32 back = m_rows[size_t(row)].requestBack;
    // A distance of 0 means no known request, and the empty array tells the decoder so.
    return back ? frameBytes(row - int(back)) : QByteArray();
}

QString WireLogModel::bytesText(int row, bool reveal) const
{
    return WireDecoder::spacedHex(frameBytes(row), maskOf(row, reveal));
}

QString WireLogModel::outcomeText(int row) const
{
    const Row& r = m_rows[size_t(row)];
    return outcomeName(WireOutcome(r.outcome), r.exceptionCode);
}

QString WireLogModel::decodedText(int row, bool reveal) const
{
    const QByteArray bytes = frameBytes(row);
    const WireDecoder::KeyMask mask = maskOf(row, reveal);
    const bool tcp = isTcp(row);
    // TCP frames are checked by their form and the others by their CRC. Unexpected bytes that pass
    // are still decoded as a frame below; only those that fail are shown as plain readable text.
    const bool frame = tcp ? WireDecoder::isAdu(bytes) : WireDecoder::hasValidCrc(bytes);
    if (outcome(row) == WireOutcome::Unexpected && !frame)
        return tr("No frame: %1").arg(WireDecoder::readableText(bytes, mask));
    // An echo is the request coming back, and reads as one; a frame nobody here sent (another
    // master's) reads as what its shape says.
    const bool asRequest = isSent(row) || outcome(row) == WireOutcome::Echo ||
                           (!tcp && WireDecoder::shapeOf(bytes) == WireDecoder::Shape::Request);
    return tcp ? WireDecoder::describeAdu(bytes, asRequest, requestOf(row), mask)
               : WireDecoder::describe(bytes, asRequest, requestOf(row), mask);
}

// Builds a binary key from a fixed head of six bytes followed by the frame, its request and its
// mask. Anything new that the texts come to depend on has to go in here as well, or rows that read
// differently would share one text.
QByteArray WireLogModel::textKey(int row) const
{
    const Row& r = m_rows[size_t(row)];
    const QByteArray request = requestOf(row);
    // Always the masked form, whatever the view shows, so rows that differ only in what is hidden
    // get different keys.
    const WireDecoder::KeyMask mask = maskOf(row, false);
    QByteArray key;
    key.reserve(6 + int(r.length) + request.size() + mask.size());
    // Sent is bit 0, tcp bit 1 and the outcome bits 2 to 5: a sent TCP frame with outcome 3 gives
    // 1 + 2 + 12 = 15.
    key += char(r.sent | r.tcp << 1 | r.outcome << 2);
    key += char(r.exceptionCode);
    // The lengths keep the frame, its request and its mask apart.
    key += char(r.length & 0xFF);
    // Low byte first, then high: a length of 260 is written as 4 and 1.
    key += char(r.length >> 8);
    key += char(request.size() & 0xFF);
    key += char(request.size() >> 8);
    key.append(m_bytes.data() + r.offset, int(r.length));
    key += request;
    key += mask; // runs to the end
    return key;
}

QString WireLogModel::outcomeName(WireOutcome outcome, int exceptionCode)
{
    switch (outcome) {
    case WireOutcome::Pending:
        return tr("waiting");
    case WireOutcome::Answered:
        return tr("answered");
    case WireOutcome::NoReply:
        return tr("no reply");
    case WireOutcome::BadCrc:
        return tr("bad CRC");
    case WireOutcome::Exception:
        return tr("exception %1").arg(exceptionCode);
    case WireOutcome::Mismatch:
        return tr("does not answer the request");
    case WireOutcome::Unexpected:
        return tr("unexpected bytes");
    case WireOutcome::Echo:
        return tr("echo");
    case WireOutcome::Broadcast:
        return tr("broadcast");
    }
    // Reached only by a value outside the enum. With no default above, compilers can warn when a
    // new outcome has no name.
    return QString();
}

bool WireLogModel::accepts(int row) const
{
    // Matched against what the view shows, so a filter never finds rows by their hidden keys.
    const QByteArray bytes = frameBytes(row);
    // The reader's address: a TCP frame's unit id follows its header.
    const int at = isTcp(row) ? WireDecoder::MbapHeaderSize - 1 : 0;
    // A frame too short to hold the address byte is matched with -1 in its place.
    return filter().matches(bytes.size() <= at ? -1 : quint8(bytes.at(at)), directionText(row),
                            outcomeText(row),
                            {bytesText(row, m_showKeys), decodedText(row, m_showKeys)});
}

int WireLogModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant WireLogModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    // From the view's row to the stored row, which the text methods expect.
    const int row = rowAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case TimeColumn:
            return timeText(row);
        case DirectionColumn:
            return directionText(row);
        case BytesColumn:
            return bytesText(row, m_showKeys);
        case OutcomeColumn:
            return outcomeText(row);
        case DecodedColumn:
            return decodedText(row, m_showKeys);
        }
        break;
    case Qt::ToolTipRole:
        // Three characters a byte, two digits and a space, make 48 to a line, so the breaks fall
        // between bytes.
        if (index.column() == BytesColumn || index.column() == DecodedColumn) {
            // The whole frame, sixteen bytes to a line, and its reading.
            return wrapped(bytesText(row, m_showKeys), 16 * 3) + QStringLiteral("\n\n") +
                   wrapped(decodedText(row, m_showKeys), 80);
        }
        break;
    case Qt::ForegroundRole:
        // Failed exchanges stand out in red; waiting, answered, echo and broadcast keep the view's
        // own colour.
        if (index.column() == OutcomeColumn) {
            switch (outcome(row)) {
            case WireOutcome::NoReply:
            case WireOutcome::BadCrc:
            case WireOutcome::Exception:
            case WireOutcome::Mismatch:
            case WireOutcome::Unexpected:
                return QColor(0xef, 0x29, 0x29);
            default:
                break;
            }
        }
        break;
    default:
        break;
    }
    return QVariant();
}

QVariant WireLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    // Numbers the rows as shown, from 1, so a filter leaves no gaps in the count.
    if (orientation == Qt::Vertical)
        return section + 1;
    switch (section) {
    case TimeColumn:
        return tr("Time");
    case DirectionColumn:
        return tr("Direction");
    case BytesColumn:
        return tr("Bytes");
    case OutcomeColumn:
        return tr("Outcome");
    case DecodedColumn:
        return tr("Decoded");
    }
    return QVariant();
}
