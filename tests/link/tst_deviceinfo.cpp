/*
 * Table-driven checks of two text helpers that need no device: parseDevInfo(), which turns a raw
 * identification reply into one line, and deviceChoiceItem(), which builds the entry for a reader
 * in the choice list.
 */
#include "link/deviceinfo.h"

#include <QtTest>

class tst_DeviceInfo : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("text");
        QTest::newRow("two lines and OK")
            << QByteArray("Reader X\r\nfw 1.2\r\nOK\r\n") << "Reader X fw 1.2";
        QTest::newRow("only OK with both line ends") << QByteArray("\r\nOK\r\n") << "";
        // The closing OK goes only together with a line end on both sides; here the one before it
        // is missing, so the text stays.
        QTest::newRow("OK and one line end") << QByteArray("OK\r\n") << "OK";
        QTest::newRow("OK line between two lines joins them without a space")
            << QByteArray("one\r\nOK\r\ntwo") << "onetwo";
        // The explicit length 7 keeps the NUL and def in the array; without it the array would end
        // at abc and the row would test nothing.
        QTest::newRow("bytes after NUL ignored") << QByteArray("abc\0def", 7) << "abc";
        QTest::newRow("empty") << QByteArray() << "";
        QTest::newRow("Latin-1") << QByteArray("caf\xe9\r\nOK\r\n") << QString::fromUtf8("café");
        QTest::newRow("surrounding blanks trimmed") << QByteArray("  id \r\nOK\r\n") << "id";
    }

    void parse()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, text);
        QCOMPARE(parseDevInfo(reply), text);
    }

    void choiceItem_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("item");
        QTest::newRow("95") << 95 << "Reader"
                            << "0x5f: Reader";
        QTest::newRow("5") << 5 << "R"
                           << "0x05: R";
        QTest::newRow("10") << 10 << "R"
                            << "0x0a: R";
        // Two hex digits cover the highest address: 247 is 15 * 16 + 7, so f7.
        QTest::newRow("empty description") << 247 << ""
                                           << "0xf7: ";
    }

    void choiceItem()
    {
        QFETCH(int, address);
        QFETCH(QString, description);
        QFETCH(QString, item);
        QCOMPARE(deviceChoiceItem(address, description), item);
    }
};

QTEST_GUILESS_MAIN(tst_DeviceInfo)
#include "tst_deviceinfo.moc"
