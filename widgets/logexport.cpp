/*
 * Turns log rows into lines of text, gathers the lines as UTF-8 and hands them to the device in
 * blocks. Each export adds its header line first, then its rows in order, and gives up at the
 * first write that falls short. The last, partly filled block goes out only with the closing
 * flush(), so an export has succeeded only when that returns true.
 */
#include "widgets/logexport.h"

#include "widgets/buslogmodel.h"
#include "widgets/logstorage.h"
#include "widgets/trafficlogmodel.h"
#include "widgets/wirelogmodel.h"

#include "link/wiredecoder.h"

#include <QHash>
#include <QIODevice>
#include <QStringList>

namespace {

// Rows are gathered into blocks of about this size: one write per row would dominate the time
// of a long export.
constexpr int BlockBytes = 1 << 16;
// Kinds of wire rows whose texts an export keeps.
constexpr int KeptTexts = 4096;

// Has no destructor that writes what is left: whoever uses it must end with flush(), or the last
// lines are lost. It only refers to the device, which has to outlive it.
class BlockWriter
{
public:
    explicit BlockWriter(QIODevice& device) : m_device(device) { m_block.reserve(BlockBytes * 2); }

    bool add(const QString& line)
    {
        m_block += line.toUtf8();
        // The size is checked after the line is in, so a block ends with a whole line and may pass
        // the limit: 65,530 bytes and a line of 40 go out as one write of 65,570.
        return m_block.size() < BlockBytes || flush();
    }

    // The block itself, to add a line to in pieces; then done().
    QByteArray& block() { return m_block; }
    bool done() { return m_block.size() < BlockBytes || flush(); }

    bool flush()
    {
        // An error (-1) and a short write both differ from the block's size, so both give false.
        // The block is emptied either way, so an export can't be taken up again after a failure.
        const bool complete = m_device.write(m_block) == m_block.size();
        m_block.clear();
        return complete;
    }

private:
    QIODevice& m_device;
    QByteArray m_block;
};

const QLatin1Char tab('\t');
const QLatin1Char lineEnd('\n');

// One CSV field: as it is, or quoted with its quotes doubled where it needs to be.
QString csvField(const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    // The inner quotes are doubled before the outer pair is added, which would otherwise be
    // doubled as well: say "hi" becomes "say ""hi""".
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString csvLine(const QStringList& fields)
{
    // Each field is quoted on its own before the join, so the commas between fields stay bare and
    // a comma inside a field can't split it.
    QStringList out;
    out.reserve(fields.size());
    for (const QString& field : fields)
        out << csvField(field);
    return out.join(QLatin1Char(',')) + QLatin1String("\r\n");
}

// Calls `line` with each row to write, in order; false as soon as it does.
template <class Log, class Line> bool eachRow(const Log& log, LogExport::Rows rows, Line line)
{
    // The callback gets the log's own row numbers in both cases. When the filter shows rows 4 and
    // 7, Shown passes 4 and 7, while All counts up from 0.
    const bool shown = rows == LogExport::Rows::Shown;
    const int count = shown ? log.rowCount() : log.totalRows();
    for (int n = 0; n < count; ++n) {
        if (!line(shown ? log.rowAt(n) : n))
            return false;
    }
    return true;
}

} // namespace

bool LogExport::isCsvName(const QString& fileName)
{
    // The case of the ending is ignored: LOG.CSV counts, log.csv.txt does not.
    return fileName.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
}

bool LogExport::writeCsv(const TrafficLogModel& log, QIODevice& device, Rows rows)
{
    BlockWriter out(device);
    if (!out.add(
            csvLine({QStringLiteral("Time"), QStringLiteral("Direction"), QStringLiteral("Data")})))
        return false;
    // The order matters: flush() runs only once all rows are in, and is skipped after a failed
    // write.
    return eachRow(log, rows,
                   [&](int row) {
                       return out.add(csvLine({LogTime::iso(log.msecs(row)), log.directionText(row),
                                               log.dataText(row)}));
                   }) &&
           out.flush();
}

bool LogExport::writeCsv(const WireLogModel& log, QIODevice& device, Rows rows)
{
    BlockWriter out(device);
    if (!out.add(
            csvLine({QStringLiteral("Time"), QStringLiteral("Direction"), QStringLiteral("Bytes"),
                     QStringLiteral("Outcome"), QStringLiteral("Decoded")})))
        return false;
    return eachRow(log, rows,
                   [&](int row) {
                       return out.add(csvLine({LogTime::iso(log.msecs(row)), log.directionText(row),
                                               log.bytesText(row), log.outcomeText(row),
                                               log.decodedText(row)}));
                   }) &&
           out.flush();
}

bool LogExport::write(const TrafficLogModel& log, QIODevice& device, Rows rows)
{
    BlockWriter out(device);
    if (!out.add(QStringLiteral("#Time\tDirection\tData\n")))
        return false;
    return eachRow(log, rows,
                   [&](int row) {
                       return out.add(log.timeText(row) + tab + log.directionText(row) + tab +
                                      log.dataText(row) + lineEnd);
                   }) &&
           out.flush();
}

bool LogExport::write(const WireLogModel& log, QIODevice& device, Rows rows)
{
    BlockWriter out(device);
    if (!out.add(QStringLiteral("#Time\tDirection\tBytes\tOutcome\tDecoded\n")))
        return false;
    // The texts after the time are made once for each kind of row and kept while the export
    // runs; a log of distinct frames starts the store afresh now and then, so it stays small.
    QHash<QByteArray, QByteArray> texts;
    // The time stays out of the kept text, as it differs between rows that are otherwise alike.
    // Rows with the same textKey() share one text, so the key has to tell apart whatever the four
    // cells can show.
    return eachRow(log, rows,
                   [&](int row) {
                       const QByteArray key = log.textKey(row);
                       auto text = texts.constFind(key);
                       if (text == texts.constEnd()) {
                           // Emptied as a whole before the next text goes in, so the store never
                           // holds more than 4,096. Nothing still points into it here: `text` is
                           // at the end and is set anew by the insert.
                           if (texts.size() >= KeptTexts)
                               texts.clear();
                           text = texts.insert(
                               key, (tab + log.directionText(row) + tab + log.bytesText(row) + tab +
                                     log.outcomeText(row) + tab + log.decodedText(row) + lineEnd)
                                        .toUtf8());
                       }
                       // The time and the kept rest go into the block as UTF-8 directly, without a
                       // QString for the whole row. done() then makes the size check that add()
                       // would have made.
                       log.appendTimeText(row, out.block());
                       out.block() += *text;
                       return out.done();
                   }) &&
           out.flush();
}

bool LogExport::write(const BusLogModel& log, QIODevice& device)
{
    BlockWriter out(device);
    if (!out.add(QStringLiteral("#Time\tGap (ms)\tBytes\tKind\tDecoded\n")))
        return false;
    // There is no choice of rows here: the loop runs over totalRows() and uses the log's own
    // numbers.
    for (int row = 0; row < log.totalRows(); ++row) {
        if (!out.add(log.timeText(row) + tab + log.gapText(row) + tab + log.bytesText(row) + tab +
                     log.kindText(row) + tab + log.decodedText(row) + lineEnd))
            return false;
    }
    return out.flush();
}

bool LogExport::writeCsv(const BusLogModel& log, QIODevice& device)
{
    BlockWriter out(device);
    if (!out.add(
            csvLine({QStringLiteral("Time"), QStringLiteral("Gap (ms)"), QStringLiteral("Bytes"),
                     QStringLiteral("Kind"), QStringLiteral("Decoded")})))
        return false;
    for (int row = 0; row < log.totalRows(); ++row) {
        // The cells are those of write(), except for the time, which is made from the raw
        // milliseconds.
        if (!out.add(csvLine({LogTime::iso(log.msecs(row)), log.gapText(row), log.bytesText(row),
                              log.kindText(row), log.decodedText(row)})))
            return false;
    }
    return out.flush();
}
