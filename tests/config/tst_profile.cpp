/*
 * These tests follow a reader profile along its whole path: written as text, parsed back, filled
 * from a reader's reported settings, merged with them into commands, and compared with them. Two
 * fixtures feed many of the cases: a profile built in code, and reader settings parsed from a
 * fixed list of reply lines, so no device is needed. Tests of accepted text go through a helper
 * that logs a parse failure and returns an empty profile, while tests of refused text call the
 * parser directly and look at the line, reason and message. The test methods share no members, so
 * none depends on another having run first.
 */
#include "config/profile.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// The keys have 12, 8 and 32 hexadecimal digits, the lengths the parser expects. roundTrip
// searches the written text for each of them, so they must stay distinct from anything else a
// profile prints.
const QString classicKey = "A0A1A2A3A4A5";
const QString ultralightKey = "0BADC0DE";
const QString plusKey = "00112233445566778899AABBCCDDEEFF";

// Sets every field, so roundTrip notices a setting that is lost on the way. led and scanning hold
// false, which has to come back as "off" and not as "not set".
Profile fullProfile(const QString& format)
{
    Profile p;
    p.address = 17;
    // These are indexes into the lists of choices, not the values themselves: stop index 1 is
    // written as 1.5 and parity index 2 as even.
    p.stopIndex = 1;
    p.parityIndex = 2;
    p.baud = 9600;
    p.timeoutMs = 20;
    p.led = false;
    p.buzzer = true;
    p.gain = 33;
    p.intervalMs = 500;
    p.scanning = false;
    p.keyType = ClassicKeyType::B;
    p.key = classicKey;
    p.ultralightKey = ultralightKey;
    p.plusKey = plusKey;
    p.format = format;
    return p;
}

// What the reader at factory settings answers to the configuration queries.
ReaderSettings factoryReader()
{
    // The connectivity record holds address, stop code, parity, data bits, baud and timeout in
    // this order, so the reader is at address 95 with stop code 10, which is index 0. The +A line
    // gives both the key type and the key. The OK lines set nothing.
    return parseReply({"+[=95,10,0,8,115200,10", "OK", "+L1", "OK", "+Z0", "OK", "+G=30", "OK",
                       "+T250", "OK", "+SCAN=2", "OK", "+AFFFFFFFFFFFF", "OK", "+F=%U", "OK"});
}

// Turns a refused text into a warning plus an empty profile, so that a comparison with a filled
// profile fails and the log shows why. The name passed on only labels messages; the text comes
// from the argument.
Profile parsed(const QByteArray& text)
{
    ProfileError error;
    const std::optional<Profile> p = parseProfile(text, "test.profile", &error);
    if (!p)
        qWarning("%s", qPrintable(error.message()));
    return p.value_or(Profile());
}

} // namespace

class tst_Profile : public QObject
{
    Q_OBJECT

private slots:
    // Each row is a format that a careless name=value writer would damage, for example by trimming
    // blanks or by taking '#' or ';' for a comment. Qt Test runs roundTrip once for each row.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("plain") << "%U";
        QTest::newRow("empty") << "";
        QTest::newRow("comment and separator characters") << "%U;#=;%T#";
        QTest::newRow("leading and trailing spaces") << "  %U  ";
        // The literal stands for seven characters: a quote, \x41, a backslash and a quote. The
        // written text must escape the backslashes, or reading it back would turn \x41 into the
        // letter A.
        QTest::newRow("quotes and backslashes") << "\"\\x41\\\"";
        // Control characters are refused (see malformedFilesAreRefused); C1 codes are not.
        QTest::newRow("Latin-1 and invisible ones")
            << QString::fromLatin1("\xe4\xdf\xa0\xad\xff\x85");
        // This is the longest format accepted; the row "format too long" below uses 33 characters.
        QTest::newRow("32 characters") << QString(32, '%');
    }

    void roundTrip()
    {
        QFETCH(QString, format);
        const Profile original = fullProfile(format);
        const QByteArray text = profileText(original, true);
        QCOMPARE(parsed(text), original);

        // Without keys everything else survives, and no key value is in the text.
        const QByteArray withoutKeys = profileText(original, false);
        // Leaving out the keys drops the three key values only. keyType stays in the expected
        // profile, so the key type must still be written.
        Profile expected = original;
        expected.key.reset();
        expected.ultralightKey.reset();
        expected.plusKey.reset();
        QCOMPARE(parsed(withoutKeys), expected);
        for (const QString& key : {classicKey, ultralightKey, plusKey})
            QVERIFY(!withoutKeys.contains(key.toLatin1()));
    }

    // Pins the exact text. Only settings that hold a value get a line, and their order is fixed by
    // the writer: gain is assigned first here but comes after stopbits and led. The format is
    // quoted because its outer blanks would otherwise be lost when read.
    void fileIsPlainNameValueLines()
    {
        Profile p;
        p.gain = 33;
        p.led = true;
        p.stopIndex = 1;
        p.format = " %U ";
        QCOMPARE(profileText(p, false), QByteArray("# ZODUVAZirU reader profile\n"
                                                   "stopbits=1.5\n"
                                                   "led=on\n"
                                                   "gain=33\n"
                                                   "format=\" %U \"\n"));

        // The directory is deleted when dir goes out of scope, so the file has to be read back
        // within this method.
        QTemporaryDir dir;
        const QString path = dir.filePath("door.profile");
        QString error;
        QVERIFY(writeProfileFile(path, p, false, &error));
        ProfileError readError;
        // Comparing the optional itself makes a failed read a test failure too, with no separate
        // check before the value is used.
        QCOMPARE(readProfileFile(path, &readError), std::optional<Profile>(p));
    }

    void lenientWhereHarmless()
    {
        // Comments, blank lines, CRLF, a byte order mark, blanks around the '=', any letter
        // case in names and words, 1/0 for on/off, quoted numbers, lower-case keys.
        const QByteArray text = "\xEF\xBB\xBF# door readers\r\n"
                                "\r\n"
                                "  ; the line\n"
                                "GAIN = 33 \r\n"
                                "led=1\n"
                                "Buzzer=OFF\n"
                                "scanning = on\n"
                                "parity=Even\n"
                                "interval=\"250\"\n"
                                "keytype=b\n"
                                "key=a0a1a2a3a4a5\n"
                                "format=%U;#=\n";
        Profile expected;
        expected.gain = 33;
        expected.led = true;
        expected.buzzer = false;
        expected.scanning = true;
        expected.parityIndex = 2;
        expected.intervalMs = 250;
        expected.keyType = ClassicKeyType::B;
        expected.key = classicKey;
        // The value keeps everything after the first '='. A ';' or '#' starts a comment only at
        // the start of a line, after any blanks, so here both belong to the format.
        expected.format = "%U;#=";
        QCOMPARE(parsed(text), expected);
        QVERIFY(parsed("# nothing\n\n").isEmpty());
    }

    // Line numbers count from 1. The reason is only a fragment that the real text must contain, so
    // the wording around it can change without touching the rows.
    void malformedFilesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("reason");

        QTest::newRow("unknown name, as written")
            << QByteArray("gain=33\nBrightness=4\n") << 2 << "unknown setting \"Brightness\"";
        QTest::newRow("given twice")
            << QByteArray("gain=33\n\nGain=34\n") << 3 << "gain is given twice (first on line 1)";
        QTest::newRow("no equals sign") << QByteArray("gain 33") << 1 << "expected name=value";
        QTest::newRow("no name") << QByteArray("=33") << 1 << "without a setting name";
        QTest::newRow("no value") << QByteArray("gain=  ") << 1 << "gain has no value";
        QTest::newRow("gain below") << QByteArray("gain=17") << 1 << "from 18 to 48";
        QTest::newRow("gain above") << QByteArray("gain=49") << 1 << "from 18 to 48";
        QTest::newRow("gain negative") << QByteArray("gain=-20") << 1 << "from 18 to 48";
        QTest::newRow("gain with a fraction") << QByteArray("gain=30.5") << 1 << "\"30.5\"";
        // The number does not fit into 32 bits. It must still be reported as out of range, not
        // wrap round to a value that might pass.
        QTest::newRow("huge number")
            << QByteArray("interval=99999999999") << 1 << "from 0 to 65535";
        QTest::newRow("interval above") << QByteArray("interval=65536") << 1 << "0 to 65535";
        QTest::newRow("address 0 (broadcast)") << QByteArray("address=0") << 1 << "1 to 247";
        QTest::newRow("address 248") << QByteArray("address=248") << 1 << "1 to 247";
        QTest::newRow("baud below") << QByteArray("baud=1199") << 1 << "1200 to 256000";
        QTest::newRow("baud above") << QByteArray("baud=256001") << 1 << "1200 to 256000";
        QTest::newRow("timeout above") << QByteArray("timeout=100") << 1 << "0 to 99";
        // Stop bits are matched as words, not as numbers, so 1.50 is refused although it equals
        // 1.5.
        QTest::newRow("stop bits 1.50") << QByteArray("stopbits=1.50") << 1 << "1, 1.5, 2";
        QTest::newRow("parity mark") << QByteArray("parity=mark") << 1 << "none, odd, even";
        QTest::newRow("led yes") << QByteArray("led=yes") << 1 << "on, off, 1, 0";
        QTest::newRow("key type C") << QByteArray("keytype=C") << 1 << "A, B";
        QTest::newRow("key short")
            << QByteArray("key=A0A1A2A3A4A") << 1 << "key: not 12 hexadecimal digits";
        // The length is right at 12 characters, so only the check of the digits can refuse this
        // key. The row before it has 11 valid digits and tests the length alone.
        QTest::newRow("key not hex")
            << QByteArray("key=A0A1A2A3A4AG") << 1 << "key: not 12 hexadecimal digits";
        QTest::newRow("Plus key long") << QByteArray("pluskey=00112233445566778899AABBCCDDEEFF0")
                                       << 1 << "pluskey: not 32 hexadecimal digits";
        QTest::newRow("format too long")
            << "format=" + QByteArray(33, 'x') << 1 << "longer than 32";
        // The three bytes are valid UTF-8 for U+20AC. The text therefore decodes, and the refusal
        // comes from the limit of the format to Latin-1, which ends at U+00FF.
        QTest::newRow("format outside Latin-1")
            << QByteArray("format=%U \xE2\x82\xAC") << 1 << "cannot take: \u20AC";
        QTest::newRow("quote not closed")
            << QByteArray("format=\"%U") << 1 << "closing quote is missing";
        QTest::newRow("text after the quote")
            << QByteArray("format=\"%U\" x") << 1 << "text after the closing quote";
        QTest::newRow("unknown escape") << QByteArray("format=\"\\n\"") << 1 << "unknown escape";
        QTest::newRow("short hex escape")
            << QByteArray("format=\"\\x4\"") << 1 << "two hexadecimal digits";
        QTest::newRow("not UTF-8")
            << QByteArray("gain=33\nformat=\xFF\xFE\n") << 2 << "not UTF-8 text";
        // The reader refuses a format with a control character: every verify would fail.
        QTest::newRow("format with NUL") << QByteArray("format=\"A\\x00B\"") << 1
                                         << "control characters the reader cannot take: \\x00";
        // Control characters are refused even when written as escapes, so the check has to run on
        // the unescaped value. The reason names the codes in order of appearance and in lower-case
        // hexadecimal.
        QTest::newRow("format with CR and ESC")
            << QByteArray("format=\"%U\\x0d\\x1b\\x0D\"") << 1 << "cannot take: \\x0d \\x1b";
        QTest::newRow("format with a raw tab") << QByteArray("format=%U\t;") << 1 << "\\x09";
    }

    void malformedFilesAreRefused()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, line);
        QFETCH(QString, reason);
        ProfileError error;
        QVERIFY(!parseProfile(text, "hall.profile", &error));
        QCOMPARE(error.line, line);
        QVERIFY2(error.reason.contains(reason), qPrintable(error.reason));
        QVERIFY(error.message().startsWith(QString("hall.profile:%1: ").arg(line)));
        // A wrong key is still a secret: its digits never show.
        QVERIFY2(!error.reason.contains("A0A1A2A3A4A"), qPrintable(error.reason));
        QVERIFY2(!error.reason.contains("00112233"), qPrintable(error.reason));
    }

    void messagesShowControlCharactersEscaped()
    {
        // A file's own bytes go into the message; on a terminal they must not act.
        ProfileError error;
        QVERIFY(!parseProfile("gain=33\n\x1b[2Jled\x07=on\n", "a\x1b]0;x\x07.profile", &error));
        const QString message = error.message();
        QVERIFY2(!message.contains(QChar(0x1b)) && !message.contains(QChar(0x07)),
                 qPrintable(message));
        QVERIFY2(
            message.startsWith("a\\x1b]0;x\\x07.profile:2: unknown setting \"\\x1b[2Jled\\x07\""),
            qPrintable(message));
    }

    void missingFileIsNamed()
    {
        ProfileError error;
        QVERIFY(!readProfileFile("/nonexistent/door.profile", &error));
        // An error about the file as a whole has no line, so the path is followed directly by a
        // colon and a blank, unlike the "name:line: " of a parse error.
        QVERIFY(error.message().startsWith("/nonexistent/door.profile: "));
    }

    void fromReaderSettings()
    {
        QStringList leftOut;
        Profile p = profileFromReaderSettings(factoryReader(), &leftOut);
        QVERIFY(leftOut.isEmpty());
        // The factory reader reports no ultralight or plus key. Such settings are simply absent
        // from the names and do not count as left out, which is why leftOut is empty above.
        QCOMPARE(p.settingNames(),
                 (QStringList{"address", "stopbits", "parity", "baud", "timeout", "led", "buzzer",
                              "gain", "interval", "scanning", "keytype", "key", "format"}));
        // value_or turns an unset field into an ordinary failed comparison; dereferencing an empty
        // optional would be undefined behaviour.
        QCOMPARE(p.address.value_or(0), 95);
        QCOMPARE(p.scanning.value_or(false), true);
        QCOMPARE(p.key.value_or(QString()), QString("FFFFFFFFFFFF"));

        // Values a profile could not hold again are left out, by name.
        const ReaderSettings odd = parseReply({"+[=95,30,0,8,300,10", "+G=60", "+T7", "+F=%U"});
        // Stop code 30 is none of 10, 15 and 20, baud 300 is below 1200 and gain 60 is above 48.
        // Leaving out the stop code matters because stopIndexForCode would turn 30 into index 0, a
        // setting the reader never reported.
        p = profileFromReaderSettings(odd, &leftOut);
        QCOMPARE(leftOut, (QStringList{"stopbits", "baud", "gain"}));
        QCOMPARE(p.settingNames(),
                 (QStringList{"address", "parity", "timeout", "interval", "format"}));

        // A malformed record gives no connectivity setting at all.
        p = profileFromReaderSettings(parseReply({"+[=95,10,0"}), &leftOut);
        QVERIFY(!p.hasConnectivity());
        // The list still held three names from the call before, so this also shows that each call
        // replaces its contents.
        QCOMPARE(leftOut, (QStringList{"address", "stopbits", "parity", "baud", "timeout"}));
    }

    void partialProfileIsMergedIntoTheReadersSettings()
    {
        Profile p;
        p.gain = 33;
        p.format = "%T";
        QStringList missing;
        const std::optional<WriteSettings> w = mergedWriteSettings(p, factoryReader(), &missing);
        QVERIFY(w);
        QVERIFY(!connectivityChanges(p, factoryReader()));
        // Gain and format come from the profile, the rest from the reader. The scan value 2 was
        // read as on and is sent as on, and the key command joins the type letter and the digits.
        // Keys that neither side has get no command. AT+P saves the settings, so it has to come
        // last.
        QCOMPARE(settingCommands(*w),
                 (QList<QByteArray>{"AT+L1", "AT+Z0", "AT+G=33", "AT+T250", "AT+SCAN2",
                                    "AT+KAFFFFFFFFFFFF", "AT+F=%T", "AT+P"}));
    }

    // Setting a connectivity field is not yet a change; its value must differ from the one the
    // reader reports.
    void connectivityIsWrittenOnlyWhenItChanges()
    {
        Profile same;
        same.address = 95;
        same.baud = 115200;
        QVERIFY(!connectivityChanges(same, factoryReader()));

        Profile moved = same;
        moved.address = 17;
        QVERIFY(connectivityChanges(moved, factoryReader()));
        QStringList missing;
        const std::optional<WriteSettings> w =
            mergedWriteSettings(moved, factoryReader(), &missing);
        QVERIFY(w);
        // One command carries the whole record, so the fields the profile leaves open are filled
        // from the reader's: only the address goes from 95 to 17.
        QCOMPARE(connectivityCommand(*w), QByteArray("AT+[=17,10,0,8,115200,10"));

        // The reader's record is unusable: the profile must then hold the whole record.
        ReaderSettings broken = factoryReader();
        // With two fields instead of six the record is malformed, and none of its values may be
        // used, not even the address that looks valid.
        broken.connectivity = parseReply({"+[=95,10"}).connectivity;
        QVERIFY(connectivityChanges(same, broken));
        QVERIFY(!mergedWriteSettings(same, broken, &missing));
        // Address and baud come from the profile, so only the other three are named as missing.
        QCOMPARE(missing, (QStringList{"stopbits", "parity", "timeout"}));
    }

    // Gain is missing from the reader too, but the profile supplies it. Only a setting that both
    // sides lack is named, and one such setting is enough to give no result.
    void settingsNeitherSideKnowsAreNamed()
    {
        ReaderSettings quiet = factoryReader();
        quiet.classicKeyType.reset();
        quiet.classicKey.reset();
        quiet.gain.reset();
        Profile p;
        p.gain = 40;
        QStringList missing;
        QVERIFY(!mergedWriteSettings(p, quiet, &missing));
        QCOMPARE(missing, (QStringList{"keytype", "key"}));
    }

    // The ultralight key comes from the profile and the plus key from the reader. Neither is
    // required: the merges with the factory reader succeed without them.
    void optionalKeysComeFromEitherSide()
    {
        ReaderSettings reader = factoryReader();
        reader.plusKey = plusKey;
        Profile p;
        p.ultralightKey = ultralightKey;
        QStringList missing;
        const std::optional<WriteSettings> w = mergedWriteSettings(p, reader, &missing);
        QVERIFY(w);
        QCOMPARE(w->ultralightKey.value_or(QString()), ultralightKey);
        QCOMPARE(w->plusKey.value_or(QString()), plusKey);
    }

    void compareWithReader()
    {
        Profile p;
        p.address = 95;
        p.stopIndex = 1;
        p.gain = 33;
        p.led = true;
        // The trailing blank makes the format differ from the reader's %U, since formats are
        // compared exactly.
        p.format = "%U ";
        p.keyType = ClassicKeyType::A;
        p.key = "ffffffffffff"; // keys compare in any letter case
        p.ultralightKey = ultralightKey;

        // Only settings held by the profile are checked. One the reader did not report, here the
        // ultralight key, fails and appears as "-". For secret settings the expected and actual
        // texts stay empty, so a key can be judged without being shown.
        const QList<SettingCheck> checks = compareProfile(p, factoryReader());
        QStringList rows;
        for (const SettingCheck& c : checks)
            rows << QString("%1|%2|%3|%4|%5")
                        .arg(c.setting, c.expected, c.reported ? c.actual : "-",
                             c.pass ? "PASS" : "FAIL", c.secret ? "secret" : "");
        QCOMPARE(rows,
                 (QStringList{"address|95|95|PASS|", "stopbits|1.5|1|FAIL|", "led|on|on|PASS|",
                              "gain|33|30|FAIL|", "keytype|A|A|PASS|", "key|||PASS|secret",
                              "ultralightkey||-|FAIL|secret", "format|%U |%U|FAIL|"}));
    }

    void commandsNameTheirSettings()
    {
        WriteSettings w;
        w.ultralightKey = ultralightKey;
        w.plusKey = plusKey;
        QStringList names;
        // Maps each command back to the settings it writes, in the order of sending. One command
        // can stand for several names, such as the five of the connectivity record. Both optional
        // keys are set above because they would otherwise have no command to test.
        for (const QByteArray& command :
             QList<QByteArray>{connectivityCommand(w)} + settingCommands(w))
            names << profileSettingsOfCommand(command).join('+');
        QCOMPARE(names, (QStringList{"address+stopbits+parity+baud+timeout", "led", "buzzer",
                                     "gain", "interval", "scanning", "keytype+key", "ultralightkey",
                                     "pluskey", "format", "save"}));
    }
};

// Runs the tests without creating an application object. The .moc include after it is needed
// because the class with Q_OBJECT is declared in a .cpp file.
QTEST_APPLESS_MAIN(tst_Profile)
#include "tst_profile.moc"
