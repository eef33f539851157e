#pragma once

// A reader profile: the settings a reader should have, kept as a small text file that people
// read, diff and keep beside their other configuration. One `name=value` per line:
//
//   # Door readers, hall B
//   address=17
//   baud=115200
//   gain=33
//   led=on
//   format="%U;"
//
// Blank lines and lines starting with '#' or ';' are comments. Around the name, the '=' and the
// value blanks do not count; a value in double quotes is taken exactly, with \\, \" and \xHH
// (a Latin-1 code) as its only escapes, so the output format keeps any character, leading and
// trailing spaces included (control characters, which the reader refuses in a format, are
// refused here too). The file is UTF-8.
//
// A setting that is absent is simply not part of the profile: applying the profile leaves it as
// the reader has it, and verifying does not look at it. Keys (card keys are secrets) are written
// to a file only when asked for.

#include "config/readersettings.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct Profile
{
    // The connectivity record.
    std::optional<int> address;
    std::optional<int> stopIndex;   // the window's stop-bits list: 0 "1", 1 "1.5", 2 "2"
    std::optional<int> parityIndex; // the reader's parity code: 0 none, 1 odd, 2 even
    std::optional<int> baud;
    std::optional<int> timeoutMs;
    // The other settings.
    std::optional<bool> led;
    std::optional<bool> buzzer;
    std::optional<int> gain;
    std::optional<int> intervalMs;
    std::optional<bool> scanning;
    std::optional<ClassicKeyType> keyType;
    std::optional<QString> key;           // 12 hex digits, upper case
    std::optional<QString> ultralightKey; // 8 hex digits, upper case
    std::optional<QString> plusKey;       // 32 hex digits, upper case
    std::optional<QString> format;        // at most 32 Latin-1 characters

    bool isEmpty() const;
    bool hasConnectivity() const;
    // The profile without the connectivity record (address, stop bits, parity, baud rate,
    // timeout): what a profile holds unless the bus settings are asked for, so that applying it
    // never moves a reader onto another's address or line settings.
    Profile withoutLineSettings() const;
    static bool isLineSetting(const QString& settingName);
    bool hasKeys() const;
    // The names of the settings the profile holds, in file order.
    QStringList settingNames() const;

    bool operator==(const Profile& other) const;
    bool operator!=(const Profile& other) const { return !(*this == other); }
};

namespace ProfileFormat {

// Every setting name, in the order a file lists them (the window's write order).
QStringList settingNames();
// Whether a setting's value is a secret (a card key).
bool isKey(const QString& settingName);

// The ranges a profile accepts: those of the window's fields. The reader's bus address is one
// it can be addressed at on its own (0 is the broadcast, above 247 is reserved).
constexpr int MinAddress = 1, MaxAddress = 247;
constexpr int MinBaud = 1200, MaxBaud = 256000;
constexpr int MinTimeoutMs = 0, MaxTimeoutMs = 99;
constexpr int MinGain = 18, MaxGain = 48;
constexpr int MinIntervalMs = 0, MaxIntervalMs = 65535;

// The most a profile file may hold. A profile is a few hundred bytes; anything far larger is
// not one (a device, a log chosen by mistake) and is refused before it fills the memory.
constexpr qint64 MaxFileBytes = 1024 * 1024;

} // namespace ProfileFormat

// Why a profile was refused: the file, the line (0 when the file as a whole is the problem) and
// the reason. The reason never quotes a key's value.
struct ProfileError
{
    QString fileName;
    int line = 0;
    QString reason;

    // "file:line: reason", as compilers and editors know it.
    QString message() const;
};

// The profile in `text`, or nothing (with `error` filled in) when any line is malformed, names
// an unknown setting, repeats one or holds a value out of range.
std::optional<Profile> parseProfile(const QByteArray& text, const QString& fileName,
                                    ProfileError* error);
// The file must be a regular file of at most MaxFileBytes.
std::optional<Profile> readProfileFile(const QString& path, ProfileError* error);

// The profile as file text: every setting it holds in file order, keys only with includeKeys.
QByteArray profileText(const Profile& profile, bool includeKeys);
// Writes atomically: a file that cannot be written completely stays as it was. A file with keys
// is readable by its owner only.
bool writeProfileFile(const QString& path, const Profile& profile, bool includeKeys,
                      QString* error);

// A setting's value as the file writes it, except that the format comes without its quotes and
// escapes; nothing when the profile does not hold the setting.
std::optional<QString> settingValue(const Profile& profile, const QString& settingName);

// A format line as the file holds it: in quotes, with escapes where needed.
QString quotedFormat(const QString& format);

// What a reader reported, as a profile. Values a profile cannot hold (a reader may report a
// gain or a baud rate outside the window's ranges, or a malformed connectivity record) are left
// out, each named in `leftOut` (names only, never values).
Profile profileFromReaderSettings(const ReaderSettings& settings, QStringList* leftOut = nullptr);

// Applying a profile to a reader: the reader's write sequence always sends every setting, so
// the profile's values are merged into the settings read from the reader just before: what the
// profile holds wins, everything else is written back as the reader reported it. The optional
// keys (Ultralight, Plus) go out when the profile or the reader has one. Settings that neither
// the profile nor the reader's reply provide are named in `missing` (nothing is returned then).
// The connectivity fields are only taken from the reader when its record was well formed.
std::optional<WriteSettings>
mergedWriteSettings(const Profile& profile, const ReaderSettings& current, QStringList* missing);
// Whether the connectivity record must be written: the profile holds a connectivity setting
// and the record it asks for differs from the reader's (or the reader's record is unusable).
bool connectivityChanges(const Profile& profile, const ReaderSettings& current);

// One setting of a profile checked against a reader.
struct SettingCheck
{
    QString setting;  // profile name, e.g. "gain"
    QString expected; // the profile's value (empty for a key)
    QString actual;   // the reader's value (empty for a key, or when not reported)
    bool reported = false;
    bool pass = false;
    bool secret = false; // a key: expected and actual stay empty, only pass tells
};

// Every setting of the profile, in file order, against what the reader reported.
QList<SettingCheck> compareProfile(const Profile& profile, const ReaderSettings& actual);

// The profile settings a write command sets ("AT+G=33" -> gain; the connectivity record -> its
// five settings; "AT+P", which saves them, -> "save"). Never a value.
QStringList profileSettingsOfCommand(const QByteArray& command);
