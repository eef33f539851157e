#pragma once

class QIODevice;
class QTableWidget;

// The traffic log's export file: UTF-8 text without byte-order mark, a header line, then one line
// per table row with the three cell texts joined by tabs. Lines end in a bare line feed.
class LogExport
{
public:
    // Writes the header and every row of the table, top to bottom. Returns false as soon as a
    // write falls short, so the caller can discard what was written.
    static bool write(const QTableWidget& table, QIODevice& device);
};
