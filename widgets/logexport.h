#pragma once

class BusLogModel;
class QIODevice;
class QString;
class TrafficLogModel;
class WireLogModel;

// The traffic log's export files: UTF-8 text without byte-order mark, a header line, then one
// line per row with the cell texts joined by tabs: every row whatever the view's filter shows,
// or only the rows shown when asked.
// Lines end in a bare line feed.
class LogExport
{
public:
    // Which rows an export writes: every row, or only those the view's filter shows.
    enum class Rows
    {
        All,
        Shown,
    };

    // The computed log: time, direction and data of every row, top to bottom; card-key digits
    // are always masked ("**" in a frame, '*' in text that is no frame). Returns false as soon
    // as a write falls short, so the caller can discard what was written.
    static bool write(const TrafficLogModel& log, QIODevice& device, Rows rows = Rows::All);
    // The wire log: time with milliseconds, direction, bytes, outcome and reading; card-key
    // digits are always masked.
    static bool write(const WireLogModel& log, QIODevice& device, Rows rows = Rows::All);

    // The same rows as comma-separated values (RFC 4180) for spreadsheets and other tools: a
    // header line of the column names, a field in double quotes where it holds a comma, a
    // quote or a line break (its quotes doubled), lines ending in CR LF, and the time in
    // ISO 8601 with milliseconds and the local offset. The wire log's keys are masked as in
    // write().
    static bool writeCsv(const TrafficLogModel& log, QIODevice& device, Rows rows = Rows::All);
    static bool writeCsv(const WireLogModel& log, QIODevice& device, Rows rows = Rows::All);
    // The bus monitor's frames: time with milliseconds, the quiet before the frame, bytes, kind
    // and reading, keys always masked; as tab-separated text or comma-separated values.
    static bool write(const BusLogModel& log, QIODevice& device);
    static bool writeCsv(const BusLogModel& log, QIODevice& device);
    // A file whose name ends in ".csv" is written as comma-separated values.
    static bool isCsvName(const QString& fileName);
};
