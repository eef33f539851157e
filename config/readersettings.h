#pragma once

// The reader's settings as plain values: what a reply reported (fields it did not mention
// stay unset) or what a write is going to send.

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The connectivity record "+[=address,stop,parity,databits,baud,timeout". A field that is not
// an unsigned decimal number stays unset; the data bits are never read.
struct ConnectivityRecord
{
    bool wellFormed = false; // exactly six non-empty fields
    std::optional<uint> address;
    std::optional<uint> stopCode;   // tenths of a stop bit: 10, 15, 20
    std::optional<uint> parityCode; // 0 none, 1 odd, 2 even
    std::optional<uint> baud;
    std::optional<uint> timeoutMs;
};

enum class ClassicKeyType
{
    A,
    B
};

struct ReaderSettings
{
    QList<ConnectivityRecord> connectivity; // in the order the lines came
    std::optional<bool> led;
    std::optional<bool> buzzer;
    std::optional<int> gain;
    std::optional<int> intervalMs;
    std::optional<bool> scanAfterPowerOn;
    std::optional<ClassicKeyType> classicKeyType;
    std::optional<QString> classicKey;    // 12 hex digits
    std::optional<QString> ultralightKey; // 8 hex digits
    std::optional<QString> plusKey;       // 32 hex digits
    std::optional<QString> format;
};

// The reader's stop-bits code for a position in the stop-bits list ("1", "1.5", "2"), and back.
int stopCodeForIndex(int index);
int stopIndexForCode(std::optional<uint> code);

// The queries of a configuration read, in the order they are sent.
QList<QByteArray> configurationQueries();

// A reply split into its lines: Latin-1 up to the first NUL, "\r\n" line ends, no empty lines.
QString decodeReply(const QByteArray& reply);
QStringList replyLines(const QString& reply);

// True when the reply holds an "ERROR" line, which voids the whole reply.
bool replyHasError(const QStringList& lines);

// Applies the reply rules to every line, in order; lines that match no rule are ignored.
ReaderSettings parseReply(const QStringList& lines);

// Everything a write sends; the optional keys only when the reader has reported such a key.
struct WriteSettings
{
    int address = 0;
    int stopIndex = 0;
    int parityIndex = 0;
    int baud = 0;
    int timeoutMs = 0;
    bool led = false;
    bool buzzer = false;
    int gain = 0;
    int intervalMs = 0;
    bool scanAfterPowerOn = false;
    ClassicKeyType classicKeyType = ClassicKeyType::A;
    QString classicKey;
    std::optional<QString> ultralightKey;
    std::optional<QString> plusKey;
    QString format;
};

// The line carries Latin-1: the distinct characters of the text outside it, in the order they
// first appear, separated by spaces; empty when every character can be sent.
QString charactersOutsideLatin1(const QString& text);

// The control characters in the text (C0 and DEL), each as "\xHH", distinct, in the order they
// first appear, separated by spaces; empty when there are none. A format line with one would
// break the reader's reply lines, so the reader refuses it.
QString controlCharactersIn(const QString& text);
// The text with every control character (C0, DEL and C1) written as "\xhh": text from a
// reader or a file, shown on a terminal, cannot act on the terminal.
QString escapedControlCharacters(const QString& text);

constexpr int MaxFormatLength = 32;
bool formatTooLong(const QString& format);

// "AT+[=address,stop,parity,8,baud,timeout".
QByteArray connectivityCommand(const WriteSettings& settings);
// The other settings, in the order they are written, ending with "AT+P".
QList<QByteArray> settingCommands(const WriteSettings& settings);
// What a write command sets, named for the user, never with its value (keys are secrets).
QString settingNameOfCommand(const QByteArray& command);
