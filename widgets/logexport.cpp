#include "widgets/logexport.h"

#include <QIODevice>
#include <QTableWidget>

namespace {

const char header[] = "#Time\tDirection\tData\n";

QString cellText(const QTableWidget& table, int row, int column)
{
    const QTableWidgetItem* item = table.item(row, column);
    return item ? item->text() : QString();
}

bool writeAll(QIODevice& device, const QByteArray& bytes)
{
    return device.write(bytes) == bytes.size();
}

} // namespace

bool LogExport::write(const QTableWidget& table, QIODevice& device)
{
    if (!writeAll(device, QByteArray(header)))
        return false;
    for (int row = 0; row < table.rowCount(); ++row) {
        const QString line = cellText(table, row, 0) + QLatin1Char('\t') + cellText(table, row, 1) +
                             QLatin1Char('\t') + cellText(table, row, 2) + QLatin1Char('\n');
        if (!writeAll(device, line.toUtf8()))
            return false;
    }
    return true;
}
