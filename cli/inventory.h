#pragma once

// inventory: every reader on every bus, one record each, for a site's books. A record holds the
// port, the bus address, the identification and every setting the reader reports except the
// card keys, or the error that kept the reader from being read. The records are printed as they
// are made (JSON lines with --json) and can be kept as a CSV file with one header row.

#include "config/profile.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <optional>

namespace Cli {

struct InventoryRecord
{
    QString port;
    int address = 0;
    std::optional<QString> identification; // none: the reader did not identify itself
    std::optional<Profile> settings;       // none: they could not be read
    QString error;                         // why not, when something could not be read

    bool complete() const { return identification && settings && error.isEmpty(); }

    // {"port":..., "address":95, "identification":"RD-485", "settings":{"gain":"30", ...}}, with
    // "error" when something could not be read. Keys are never in it.
    QJsonObject toJson() const;
    // "reader 95 (0x5f): RD-485: baud=115200 gain=30 ..." for people.
    QString toText() const;
};

// The records of every bus of a run, kept as the buses' workers make them.
class InventorySheet
{
public:
    void add(const InventoryRecord& record);
    // In the order of `ports` (as given), then by address.
    QList<InventoryRecord> records(const QStringList& ports) const;

    // The CSV text: a header row (port, address, identification, the settings in profile
    // order, the reader's own address setting as "configured address", then error), one row
    // per record, fields quoted where they need it (RFC 4180), CRLF line ends.
    static QByteArray csv(const QList<InventoryRecord>& records);
    static QStringList settingColumns();

private:
    mutable QMutex m_mutex;
    QList<InventoryRecord> m_records;
};

// Writes the file whole or not at all, and only as a regular file; false with the reason.
bool writeCsvFile(const QString& path, const QByteArray& text, QString* reason);

} // namespace Cli
