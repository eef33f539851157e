#pragma once

#include <QString>
#include <QStringList>

// The baud rates the programs open a line at. A serial port takes almost any number, and a rate
// it cannot keep (1, or 4000000 on most adapters) sends nothing: the reader then seems present
// but mute. So a rate is accepted only when the serial dialog offers it or the reader itself can
// be set to it; the window, the command-line tool and the settings store all ask here.
namespace BaudRates {

// The serial dialog's list, slowest first.
constexpr unsigned Standard[] = {300,   600,   1200,   2400,   4800,   9600,   14400,  19200, 38400,
                                 57600, 74880, 115200, 128000, 230400, 256000, 460800, 921600};

// The reader's own bus setting takes any whole rate in this range.
constexpr unsigned ReaderMin = 1200;
constexpr unsigned ReaderMax = 256000;

constexpr bool isStandard(qint64 rate)
{
    for (unsigned standard : Standard)
        if (rate == qint64(standard))
            return true;
    return false;
}

constexpr bool accepted(qint64 rate)
{
    return (rate >= qint64(ReaderMin) && rate <= qint64(ReaderMax)) || isStandard(rate);
}

// "300, 600, 1200 to 256000, 460800, 921600": for the messages that refuse a rate. `range`
// joins the ends of the reader's range ("%1 to %2"), so that a translation can word it.
inline QString acceptedText(const QString& range = QStringLiteral("%1 to %2"))
{
    QStringList parts;
    for (unsigned rate : Standard) {
        if (rate < ReaderMin || rate > ReaderMax)
            parts << QString::number(rate);
        else if (rate == ReaderMin)
            parts << range.arg(ReaderMin).arg(ReaderMax);
    }
    return parts.join(QLatin1String(", "));
}

} // namespace BaudRates
