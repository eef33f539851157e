#pragma once

class QIODevice;
class TrafficLogModel;
class WireLogModel;

// The traffic log's export files: UTF-8 text without byte-order mark, a header line, then one
// line per row with the cell texts joined by tabs, every row whatever the view's filter shows.
// Lines end in a bare line feed.
class LogExport
{
public:
    // The computed log: time, direction and data of every row, top to bottom. Returns false as
    // soon as a write falls short, so the caller can discard what was written.
    static bool write(const TrafficLogModel& log, QIODevice& device);
    // The computed log as write() gives it, with the card-key digits of its frames as "**"
    // (or '*' in text that is no frame), for files that leave the user's hands.
    static bool writeWithoutKeys(const TrafficLogModel& log, QIODevice& device);
    // The wire log: time with milliseconds, direction, bytes, outcome and reading; card-key
    // digits are always masked.
    static bool write(const WireLogModel& log, QIODevice& device);
};
