#pragma once

#include "serial/baudrates.h"

#include <QSerialPort>
#include <QString>

#include <optional>

// The values of the serial options (-b, -p, -s) as both programs read them, so that the window
// and the command-line tool take the same command lines.
namespace LineOptionValues {

// Decimal only, and only a rate the programs open a line at (baudrates.h).
inline std::optional<int> baud(const QString& text)
{
    bool ok = false;
    const uint value = text.toUInt(&ok, 10);
    if (!ok || !BaudRates::accepted(value))
        return std::nullopt;
    return int(value);
}

// "none", "odd" or "even", given in lower case.
inline std::optional<QSerialPort::Parity> parity(const QString& lowerText)
{
    if (lowerText == QLatin1String("none"))
        return QSerialPort::NoParity;
    if (lowerText == QLatin1String("odd"))
        return QSerialPort::OddParity;
    if (lowerText == QLatin1String("even"))
        return QSerialPort::EvenParity;
    return std::nullopt;
}

// Exact texts only: "1.50" is refused rather than read as a number.
inline std::optional<QSerialPort::StopBits> stopBits(const QString& text)
{
    if (text == QLatin1String("1"))
        return QSerialPort::OneStop;
    if (text == QLatin1String("1.5"))
        return QSerialPort::OneAndHalfStop;
    if (text == QLatin1String("2"))
        return QSerialPort::TwoStop;
    return std::nullopt;
}

} // namespace LineOptionValues
