// Any bytes as a profile file. A refusal names a line of the file and a reason, and never shows
// a key the line held; a profile that is read writes back to a text that reads as the very same
// profile, with or without its keys, and merges with and compares against a reader without
// showing a key either.

#include "config/profile.h"
#include "fuzzsupport.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace {

// A reader at factory settings, with every optional key, for the merge and the comparison.
const ReaderSettings& reader()
{
    static const ReaderSettings settings =
        parseReply({"+[=95,10,0,8,115200,10", "+L1", "+Z0", "+G=30", "+T250", "+SCAN=2",
                    "+AFFFFFFFFFFFF", "+U0BADC0DE", "+X00112233445566778899AABBCCDDEEFF", "+F=%U"});
    return settings;
}

// The value of a key line that was refused, when it could be a real key (long, with a digit,
// without blanks): such a value must not be echoed.
void checkKeyNotShown(const QByteArray& text, const ProfileError& error)
{
    const QList<QByteArray> lines = text.split('\n');
    const QString line = QString::fromUtf8(lines.value(error.line - 1));
    const int equals = line.indexOf(QLatin1Char('='));
    if (equals < 0 || !ProfileFormat::isKey(line.left(equals).trimmed().toLower()))
        return;
    const QString value = line.mid(equals + 1).trimmed();
    bool digit = false;
    for (const QChar c : value)
        digit = digit || c.isDigit();
    if (value.size() >= 6 && digit && !value.contains(QLatin1Char(' ')))
        FUZZ_CHECK(!error.reason.contains(value));
}

void checkProfile(const Profile& profile)
{
    const std::optional<Profile> again = parseProfile(profileText(profile, true), "again", nullptr);
    FUZZ_CHECK(again && *again == profile);

    Profile withoutKeys = profile;
    withoutKeys.key.reset();
    withoutKeys.ultralightKey.reset();
    withoutKeys.plusKey.reset();
    const std::optional<Profile> keyless =
        parseProfile(profileText(profile, false), "keyless", nullptr);
    FUZZ_CHECK(keyless && *keyless == withoutKeys);

    // The reader reports every setting, so a merge always has a full set to write.
    QStringList missing;
    const std::optional<WriteSettings> merged = mergedWriteSettings(profile, reader(), &missing);
    FUZZ_CHECK(merged && missing.isEmpty());
    FUZZ_CHECK(!formatTooLong(merged->format));
    FUZZ_CHECK(!connectivityChanges(profile, reader()) || profile.hasConnectivity());

    const QList<SettingCheck> checks = compareProfile(profile, reader());
    FUZZ_CHECK(checks.size() == profile.settingNames().size());
    for (const SettingCheck& check : checks) {
        FUZZ_CHECK(check.secret == ProfileFormat::isKey(check.setting));
        FUZZ_CHECK(!check.secret || (check.expected.isEmpty() && check.actual.isEmpty()));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::application();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), int(size));
    ProfileError error;
    const std::optional<Profile> profile =
        parseProfile(text, QStringLiteral("fuzz.profile"), &error);
    if (!profile) {
        FUZZ_CHECK(!error.reason.isEmpty());
        FUZZ_CHECK(error.line >= 1 && error.line <= text.count('\n') + 1);
        FUZZ_CHECK(error.message().startsWith(QStringLiteral("fuzz.profile:")));
        checkKeyNotShown(text, error);
        return 0;
    }
    checkProfile(*profile);
    return 0;
}
