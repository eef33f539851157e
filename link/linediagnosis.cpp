/*
 * Builds the translated messages for a reader that gives no usable answer. explain picks its text
 * by the probe's finding, explainLate puts two durations into one, and explainGateway needs only
 * the address. None of them keeps state or touches the line, so they can be called in any order
 * once there is a result to describe.
 */
#include "link/linediagnosis.h"

#include <QCoreApplication>

namespace {

// A free function, since nothing here is a QObject with a tr of its own. Its context must stay the
// same as the one explainGateway spells out, or the texts would be looked up under two names.
QString tr(const char* text)
{
    return QCoreApplication::translate("LineDiagnosis", text);
}

} // namespace

namespace LineDiagnosis {

QString explain(const LineProbe::Result& result)
{
    switch (result.finding) {
    case LineProbe::Finding::Nothing:
        return tr("Nothing came back on the line, not one byte.") + QLatin1Char(' ') +
               tr("Check the wiring (A and B may be swapped), the adapter and the reader's "
                  "power.");
    case LineProbe::Finding::Garbage:
        return tr("Bytes came back, but not as a valid Modbus frame.") + QLatin1Char(' ') +
               tr("The baud rate or the parity most likely differs from the reader's: try "
                  "Find reader.");
    case LineProbe::Finding::Echo:
        return tr("The program's own request came back: the adapter echoes what it sends.") +
               QLatin1Char(' ') +
               tr("Switch the adapter's echo off (or its local loop-back), or use an adapter "
                  "without it.");
    case LineProbe::Finding::Exception:
        // The code goes into the first sentence before the second is appended, and is shown in
        // decimal.
        return tr("A device answered with a Modbus exception (code %1): something is there, "
                  "but it does not answer as a reader.")
                   .arg(result.exceptionCode) +
               QLatin1Char(' ') + tr("Check the address: another kind of device may be using it.");
    case LineProbe::Finding::Answer:
        return tr("A device answers at this address, but not to the reader's commands.") +
               QLatin1Char(' ') + tr("Check that the device at this address is a reader.");
    case LineProbe::Finding::PortRefused:
        return tr("The port could not be opened: %1").arg(result.portError) + QLatin1Char(' ') +
               tr("Check that no other program uses it and that you may use it.");
    }
    // Reached only by a value outside the enumerators, because every case above returns.
    return QString();
}

QString explainLate(int lateMs, int waitMs)
{
    // The integer division drops everything below a tenth of a second before the value becomes
    // fractional: 2380 ms gives 23, then 2.3 s, cut rather than rounded.
    return tr("Replies came, but too late: %1 s after their request, where the program waits "
              "%2 s.")
               .arg(lateMs / 100 / 10.0, 0, 'f', 1)
               .arg(waitMs / 100 / 10.0, 0, 'f', 1) +
           QLatin1Char(' ') +
           tr("The reader or something between it and the adapter (a converter, a radio link) "
              "is too slow; the wiring and the line settings are right.");
}

QString explainGateway(int address)
{
    return QCoreApplication::translate(
               "LineDiagnosis",
               "The gateway answered, but no reader behind it did at address %1. Check the "
               "gateway's serial settings (baud rate, parity), its wiring to the bus and the "
               "reader's address, which is the unit identifier here.")
        .arg(address);
}

} // namespace LineDiagnosis
