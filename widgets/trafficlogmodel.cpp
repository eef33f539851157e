#include "widgets/trafficlogmodel.h"

#include <QCoreApplication>

namespace {

constexpr int MaxTextBytes = 0xFFFF;
constexpr int MaxDirections = 127;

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
        directionIndex = m_directions.size() - 1;
    }
    const bool hex = isUpperHex(data) && data.size() / 2 <= MaxTextBytes;
    QByteArray bytes = hex ? QByteArray::fromHex(data.toLatin1()) : data.toUtf8();
    if (bytes.size() > MaxTextBytes) {
        // Cut at a character boundary: UTF-8 continuation bytes are 10xxxxxx.
        int cut = MaxTextBytes;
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
    m_text.insert(m_text.end(), bytes.constBegin(), bytes.constEnd());
    m_rows.push_back(row);

    const int index = int(m_rows.size()) - 1;
    rowAdded(index);
}

void TrafficLogModel::clear()
{
    beginResetModel();
    // Swapped with empty vectors: clear() alone would keep the capacity.
    std::vector<Row>().swap(m_rows);
    std::vector<char>().swap(m_text);
    forgetRows();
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

QString TrafficLogModel::dataText(int row) const
{
    const Row& r = m_rows[size_t(row)];
    const QByteArray bytes = QByteArray::fromRawData(m_text.data() + r.offset, int(r.length));
    return r.hex ? QString::fromLatin1(bytes.toHex().toUpper()) : QString::fromUtf8(bytes);
}

int TrafficLogModel::addressOf(int row) const
{
    const Row& r = m_rows[size_t(row)];
    return r.hex && r.length > 0 ? quint8(m_text[r.offset]) : -1;
}

bool TrafficLogModel::accepts(int row) const
{
    return filter().matches(addressOf(row), directionText(row), QString(), {dataText(row)});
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
    const int row = rowAt(index.row());
    switch (index.column()) {
    case TimeColumn:
        return timeText(row);
    case DirectionColumn:
        return role == Qt::DisplayRole ? directionText(row) : QVariant();
    case DataColumn:
        return dataText(row);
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
