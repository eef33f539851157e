/*
 * Turns inventory records into JSON objects, text for people and CSV rows, and collects the
 * records of several buses under one mutex. Records come in through add() in whatever order the
 * workers finish; records() copies them out and sorts the copy, and csv() formats the list it is
 * given without touching a sheet. All three formats drop the settings that ProfileFormat::isKey()
 * names, so a further format has to apply the same filter.
 */
#include "cli/inventory.h"

#include "cli/output.h"
#include "files/safefile.h"

#include <algorithm>

namespace Cli {

namespace {

// The hexadecimal part is padded to two digits: 5 gives "5 (0x05)".
QString addressText(int address)
{
    return QStringLiteral("%1 (0x%2)").arg(address).arg(address, 2, 16, QLatin1Char('0'));
}

QString csvField(const QString& text)
{
    // Blanks at either end force quotes too, so that a program trimming plain fields keeps them.
    // An empty text equals its trimmed form and stays unquoted.
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')) &&
        text.trimmed() == text)
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer pair goes on, or the outer pair would be doubled
    // as well: a"b becomes "a""b".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The record's own column is already called "address". This name goes into the header without
// csvField(), so it must stay free of commas and quotes.
const QString ConfiguredAddress = QStringLiteral("configured address");

} // namespace

QJsonObject InventoryRecord::toJson() const
{
    // The first three members are always there, identification as null when there is none; a
    // consumer has to test for "settings" and "error".
    QJsonObject object{{QStringLiteral("port"), port},
                       {QStringLiteral("address"), address},
                       {QStringLiteral("identification"),
                        identification ? QJsonValue(*identification) : QJsonValue()}};
    if (settings) {
        QJsonObject values;
        for (const QString& name : settings->settingNames()) {
            if (!ProfileFormat::isKey(name))
                values.insert(name, settingValue(*settings, name).value_or(QString()));
        }
        object.insert(QStringLiteral("settings"), values);
    }
    if (!error.isEmpty())
        object.insert(QStringLiteral("error"), error);
    return object;
}

QString InventoryRecord::toText() const
{
    QStringList parts{identification ? *identification : CliText::tr("(not identified)")};
    if (settings) {
        QStringList values;
        for (const QString& name : settings->settingNames()) {
            if (ProfileFormat::isKey(name))
                continue;
            const QString value = settingValue(*settings, name).value_or(QString());
            values << name + QLatin1Char('=') +
                          (name == QLatin1String("format") ? quotedFormat(value) : value);
        }
        parts << values.join(QLatin1Char(' '));
    }
    if (!error.isEmpty())
        parts << CliText::tr("error: %1").arg(error);
    // Both texts go in with one arg() call, so a "%1" inside an identification or an error is not
    // taken for a marker.
    return CliText::tr("reader %1: %2").arg(addressText(address), parts.join(QStringLiteral(": ")));
}

void InventorySheet::add(const InventoryRecord& record)
{
    const QMutexLocker locker(&m_mutex);
    m_records << record;
}

QList<InventoryRecord> InventorySheet::records(const QStringList& ports) const
{
    QList<InventoryRecord> list;
    {
        // The lock covers the copy alone; sorting works on the local list while workers go on
        // adding.
        const QMutexLocker locker(&m_mutex);
        list = m_records;
    }
    std::stable_sort(list.begin(), list.end(),
                     [&ports](const InventoryRecord& a, const InventoryRecord& b) {
                         // A port missing from the list has index -1 and sorts before the others.
                         // Records equal in port and address keep the order they were added in.
                         const int portA = ports.indexOf(a.port);
                         const int portB = ports.indexOf(b.port);
                         return portA != portB ? portA < portB : a.address < b.address;
                     });
    return list;
}

QStringList InventorySheet::settingColumns()
{
    QStringList columns;
    for (const QString& name : ProfileFormat::settingNames()) {
        if (!ProfileFormat::isKey(name))
            columns << name;
    }
    return columns;
}

QByteArray InventorySheet::csv(const QList<InventoryRecord>& records)
{
    // One list drives the header and the rows, which keeps each value under its own name.
    const QStringList settings = settingColumns();
    QStringList header{QStringLiteral("port"), QStringLiteral("address"),
                       QStringLiteral("identification")};
    for (const QString& name : settings)
        header << (name == QLatin1String("address") ? ConfiguredAddress : name);
    header << QStringLiteral("error");
    QByteArray text = header.join(QLatin1Char(',')).toUtf8() + "\r\n";
    for (const InventoryRecord& record : records) {
        QStringList row{csvField(record.port), QString::number(record.address),
                        csvField(record.identification.value_or(QString()))};
        // A record without settings still gets one empty cell per setting, so the error stays in
        // the last column.
        for (const QString& name : settings)
            row << csvField(record.settings
                                ? settingValue(*record.settings, name).value_or(QString())
                                : QString());
        row << csvField(record.error);
        text += row.join(QLatin1Char(',')).toUtf8() + "\r\n";
    }
    return text;
}

bool writeCsvFile(const QString& path, const QByteArray& text, QString* reason)
{
    // Keys are never in it: the user's usual permissions.
    return SafeFile::write(path, text, SafeFile::Access::Usual, reason);
}

} // namespace Cli
