#pragma once

#include <QObject>
#include <QString>

class QCommandLineParser;

// Serial line helpers. The command-line functions need no instance: they let the user give the
// serial parameters on the command line instead of in the serial dialog, and store them in the
// settings store, where the connection and later runs find them.
class UARTCommunicator : public QObject
{
    Q_OBJECT

public:
    // Declares the options "baud", "parity", "stop" and "address" (short names b, p, s, a).
    static void app_addParserOptions(QCommandLineParser& parser);
    // Whether any of the serial options was given; if so, the serial dialog is not needed.
    static bool app_parserOptionsSet(const QCommandLineParser& parser);
    // Checks the given serial options in the order address, parity, baud, stop and stores each
    // valid one under "RS485". Stops at the first invalid value with its message in `errorText`
    // (values stored before it stay); `errorText` is left alone on success.
    static bool app_processParserOptions(QCommandLineParser& parser, QString& errorText);
};
