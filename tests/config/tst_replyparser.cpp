/*
 * These tests cover the way from a reader's raw reply to its settings: bytes are decoded and split
 * into lines, and each line is then matched by its prefix and stored in optional fields. An empty
 * field means that the reader did not report the setting, which is kept apart from a value of 0,
 * off or an empty text. Connectivity lines are collected as records with raw codes and a flag for
 * their form, and stop codes are converted to indexes separately. The parser takes lines in order,
 * so a later line replaces the value of an earlier one.
 */
#include "config/readersettings.h"

#include <QtTest>

Q_DECLARE_METATYPE(std::optional<bool>)
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(std::optional<QString>)

class tst_ReplyParser : public QObject
{
    Q_OBJECT

private slots:
    void decodeAndSplit_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("lines and empty lines")
            << QByteArray("+G=30\r\n\r\nOK\r\n") << QStringList{"+G=30", "OK"};
        // The length is passed because the constructor would otherwise stop at the NUL itself: 7
        // bytes before it, the NUL and 5 after it make 13. Decoding must drop what follows, or the
        // late +L0 would switch the LED value back to off.
        QTest::newRow("NUL ends the reply")
            << QByteArray("+L1\r\nOK\0+L0\r\n", 13) << QStringList{"+L1", "OK"};
        QTest::newRow("null reply") << QByteArray() << QStringList{};
        // Only CR and LF together end a line, so a single LF stays inside it.
        QTest::newRow("bare line feeds do not split")
            << QByteArray("a\nb\r\n") << QStringList{"a\nb"};
    }

    void decodeAndSplit()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, lines);
        QCOMPARE(replyLines(decodeReply(reply)), lines);
    }

    // An error counts at any position, even with an OK after it. The whole line must match,
    // including case, so ERRORS and error do not count.
    void errorLine()
    {
        QVERIFY(replyHasError({"+L1", "ERROR", "OK"}));
        QVERIFY(!replyHasError({"+L1", "ERRORS", "error"}));
    }

    void simpleRules_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value"); // invalid: the line is ignored

        QTest::newRow("LED on") << "+L1"
                                << "led" << QVariant(true);
        // Only 1 means on for the LED; any other text, even none, is read as off and not as
        // unknown.
        QTest::newRow("LED 2 is off") << "+L2"
                                      << "led" << QVariant(false);
        QTest::newRow("LED without rest is off") << "+L"
                                                 << "led" << QVariant(false);
        QTest::newRow("buzzer on") << "+Z1"
                                   << "buzzer" << QVariant(true);
        QTest::newRow("buzzer 0") << "+Z0"
                                  << "buzzer" << QVariant(false);
        QTest::newRow("gain") << "+G=30"
                              << "gain" << QVariant(30);
        // Text that is no number gives 0, not an unset field. A profile does not take this over,
        // since 0 is outside its range of 18 to 48.
        QTest::newRow("gain not a number") << "+G=x"
                                           << "gain" << QVariant(0);
        QTest::newRow("gain 60 is passed on for clamping") << "+G=60"
                                                           << "gain" << QVariant(60);
        QTest::newRow("interval") << "+T250"
                                  << "interval" << QVariant(250);
        // The interval prefix is +T without an equals sign, so "=100" is left as the value and is
        // not a number. Gain and format have the sign as part of their prefix.
        QTest::newRow("interval with equals sign") << "+T=100"
                                                   << "interval" << QVariant(0);
        QTest::newRow("scan 0") << "+SCAN=0"
                                << "scan" << QVariant(false);
        QTest::newRow("scan 1") << "+SCAN=1"
                                << "scan" << QVariant(true);
        QTest::newRow("scan 2") << "+SCAN=2"
                                << "scan" << QVariant(true);
        // Scanning works the other way round from the LED: only 0 means off, and an empty value
        // means on.
        QTest::newRow("scan empty") << "+SCAN="
                                    << "scan" << QVariant(true);
        QTest::newRow("format") << "+F=%U,%T"
                                << "format" << QVariant("%U,%T");
        // An empty format is a value the reader reported, so the field must be set and hold an
        // empty text.
        QTest::newRow("format empty") << "+F="
                                      << "format" << QVariant("");
        QTest::newRow("key A") << "+A0123456789AB"
                               << "keyA" << QVariant("0123456789AB");
        QTest::newRow("key B") << "+BFFFFFFFFFFFF"
                               << "keyB" << QVariant("FFFFFFFFFFFF");
        // This line has the 14 characters of a key line, so its length cannot rule it out; the
        // equals sign in third place does. The next two rows miss the length by one on either
        // side.
        QTest::newRow("key A with = third") << "+A=123456789AB"
                                            << "keyA" << QVariant();
        QTest::newRow("key A 13 long") << "+A0123456789A"
                                       << "keyA" << QVariant();
        QTest::newRow("key A 15 long") << "+A0123456789ABC"
                                       << "keyA" << QVariant();
        QTest::newRow("ultralight") << "+U01234567"
                                    << "ultralight" << QVariant("01234567");
        QTest::newRow("ultralight too short") << "+U0123456"
                                              << "ultralight" << QVariant();
        QTest::newRow("plus") << "+X" + QString(32, 'C') << "plus" << QVariant(QString(32, 'C'));
        QTest::newRow("plus too long") << "+X" + QString(33, 'C') << "plus" << QVariant();
        // Only the length is checked for a key: 2 characters of prefix and 8 of key.
        QTest::newRow("keys not checked for hex") << "+UZZZZZZZZ"
                                                  << "ultralight" << QVariant("ZZZZZZZZ");
        QTest::newRow("case sensitive") << "+l1"
                                        << "led" << QVariant();
    }

    // The value stays invalid unless the named field is set, so a row that expects an ignored line
    // passes only if the parser left the field empty. The classic key is read after checking its
    // type alone, which relies on the parser setting both together.
    void simpleRules()
    {
        QFETCH(QString, line);
        QFETCH(QString, field);
        QFETCH(QVariant, value);

        const ReaderSettings s = parseReply({line});
        QVariant got;
        if (field == "led" && s.led)
            got = *s.led;
        else if (field == "buzzer" && s.buzzer)
            got = *s.buzzer;
        else if (field == "gain" && s.gain)
            got = *s.gain;
        else if (field == "interval" && s.intervalMs)
            got = *s.intervalMs;
        else if (field == "scan" && s.scanAfterPowerOn)
            got = *s.scanAfterPowerOn;
        else if (field == "format" && s.format)
            got = *s.format;
        else if (field == "keyA" && s.classicKeyType == ClassicKeyType::A)
            got = *s.classicKey;
        else if (field == "keyB" && s.classicKeyType == ClassicKeyType::B)
            got = *s.classicKey;
        else if (field == "ultralight" && s.ultralightKey)
            got = *s.ultralightKey;
        else if (field == "plus" && s.plusKey)
            got = *s.plusKey;
        QCOMPARE(got, value);
    }

    // An echoed command such as AT+G? must not pass for a reply, so a prefix counts only at the
    // start of the line. An unknown prefix like +Q is skipped without an error.
    void unrelatedLinesChangeNothing()
    {
        const ReaderSettings s = parseReply({"OK", "AT+G?", "hello", "+Q=1"});
        QVERIFY(s.connectivity.isEmpty());
        QVERIFY(!s.led && !s.buzzer && !s.gain && !s.intervalMs && !s.scanAfterPowerOn);
        QVERIFY(!s.classicKey && !s.ultralightKey && !s.plusKey && !s.format);
    }

    void connectivity_data()
    {
        QTest::addColumn<QString>("rest");
        QTest::addColumn<bool>("wellFormed");
        QTest::addColumn<QVariantList>("fields"); // address, stop, parity, baud, timeout

        const QVariant unset;
        QTest::newRow("full") << "17,15,1,8,19200,20" << true
                              << QVariantList{17u, 15u, 1u, 19200u, 20u};
        // The fourth field has to be there for the count, but its content is ignored, so even x
        // leaves the record well formed.
        QTest::newRow("data bits not read")
            << "17,15,1,x,19200,20" << true << QVariantList{17u, 15u, 1u, 19200u, 20u};
        // A field that is not a number stays unset by itself. The form of a record depends on the
        // number of its fields, not on their values.
        QTest::newRow("baud not a number")
            << "1,10,0,8,fast,10" << true << QVariantList{1u, 10u, 0u, unset, 10u};
        QTest::newRow("negative address")
            << "-1,10,0,8,9600,10" << true << QVariantList{unset, 10u, 0u, 9600u, 10u};
        // Empty fields are removed before counting. Five are left instead of six, and no value is
        // taken, because the later ones would have moved into the wrong places.
        QTest::newRow("empty field dropped")
            << "17,,1,8,19200,20" << false << QVariantList{unset, unset, unset, unset, unset};
        QTest::newRow("seven fields")
            << "1,2,3,4,5,6,7" << false << QVariantList{unset, unset, unset, unset, unset};
    }

    void connectivity()
    {
        QFETCH(QString, rest);
        QFETCH(bool, wellFormed);
        QFETCH(QVariantList, fields);

        const ReaderSettings s = parseReply({"+[=" + rest});
        // Even a malformed line adds a record, so a caller can tell an unusable answer from no
        // answer.
        QCOMPARE(s.connectivity.size(), 1);
        const ConnectivityRecord& r = s.connectivity.first();
        QCOMPARE(r.wellFormed, wellFormed);
        // Turns an empty optional into an invalid QVariant, which is what unset stands for in the
        // rows. The rows use unsigned literals to match the type of the fields.
        auto v = [](std::optional<uint> o) {
            return o ? QVariant(*o) : QVariant();
        };
        QCOMPARE(
            (QVariantList{v(r.address), v(r.stopCode), v(r.parityCode), v(r.baud), v(r.timeoutMs)}),
            fields);
    }

    void stopCodes()
    {
        QCOMPARE(stopIndexForCode(10u), 0);
        QCOMPARE(stopIndexForCode(15u), 1);
        QCOMPARE(stopIndexForCode(20u), 2);
        // An unknown or absent code falls back to index 0, the same result as for code 10. A
        // caller that must tell them apart has to check the code first, as the conversion does not
        // report it.
        QCOMPARE(stopIndexForCode(30u), 0);
        QCOMPARE(stopIndexForCode(std::nullopt), 0);
        QCOMPARE((QList<int>{stopCodeForIndex(0), stopCodeForIndex(1), stopCodeForIndex(2)}),
                 (QList<int>{10, 15, 20}));
    }

    void laterLinesWin()
    {
        // The two key lines share one type and one key, so +B replaces both values of +A and never
        // leaves type A with the key of B.
        const ReaderSettings s = parseReply({"+A0123456789AB", "+BFFFFFFFFFFFF", "+G=20", "+G=40"});
        QCOMPARE(s.classicKeyType, ClassicKeyType::B);
        QCOMPARE(*s.classicKey, QString("FFFFFFFFFFFF"));
        QCOMPARE(*s.gain, 40);
    }
};

// Creates a QCoreApplication for the run but no GUI application, so no display is needed.
QTEST_GUILESS_MAIN(tst_ReplyParser)
#include "tst_replyparser.moc"
