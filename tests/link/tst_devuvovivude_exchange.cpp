/*
 * Exercises single exchanges on the window's own Modbus client, opened on the virtual bus without
 * the probe and settings read that a normal connect would add. One test follows a command byte by
 * byte through the traffic log, the other checks that a report of a silent reader is shown and
 * leaves the program running.
 */
#include "../support/modalanswerer.h"
#include "../support/quitprobe.h"
#include "../support/windowfixture.h"

#include "link/rtuframe.h"

class tst_DevuvovivudeExchange : public QObject
{
    Q_OBJECT

private:
    // The window's own client on the bus, without the connection sequence.
    static bool openClient(WindowFixture& f)
    {
        // The bus starts first so that its port exists when connectDevice() opens it.
        if (!f.startBus())
            return false;
        QModbusClient* client = f.window->modbusClient();
        client->setConnectionParameter(QModbusDevice::SerialPortNameParameter,
                                       QString::fromStdString(f.bus.devicePath()));
        client->setConnectionParameter(QModbusDevice::SerialBaudRateParameter, 115200);
        client->setConnectionParameter(QModbusDevice::SerialDataBitsParameter, 8);
        client->setTimeout(2000);
        return client->connectDevice();
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("zoduvaziru-tests");
        QCoreApplication::setApplicationName("tst_devuvovivude_exchange");
    }

    void identificationFramesInTheTrafficLog()
    {
        WindowFixture f;
        f.bus.addReader(95).setIdentification("ABCDEF"); // a 12-byte reply with "\r\nOK\r\n"
        QVERIFY(openClient(f));

        QByteArray reply;
        QVERIFY(f.window->sendCommand(95, "ATI", &reply));
        QCOMPARE(reply, QByteArray("ABCDEF\r\nOK\r\n"));
        QVERIFY(f.window->dropBuffers(95));

        // 5F is address 95, 03 the read of registers and 0C the 12 reply bytes that follow; the
        // CRC goes on low byte first, as Modbus RTU sends it.
        QByteArray replyFrame = QByteArray::fromHex("5F030C") + reply;
        const quint16 crc = modbusCrc16(replyFrame);
        replyFrame.append(char(crc & 0xFF)).append(char(crc >> 8));
        // sendCommand() accounts for the first three pairs: it writes ATI, padded with a zero to
        // two registers, reads the pending length 000C, and fetches those 12 bytes as 6 registers.
        // dropBuffers() adds the last pair, a write of 0 to register 0x7E.
        QCOMPARE(f.logRows(), (QStringList{
                                  ">> 5F10000000020441544900A43A",
                                  "<< 5F10000000024CB6",
                                  ">> 5F04000000013CB4",
                                  "<< 5F0402000C10F8",
                                  ">> 5F0300000006C8B6",
                                  "<< " + frameText(replyFrame),
                                  ">> 5F06007E0000E4AC",
                                  "<< 5F06007E0000E4AC",
                              }));
    }

    void unansweredReaderReportIsShownAndNeverQuits()
    {
        WindowFixture f;
        ModalAnswerer answerer;
        f.window->reply_failure(); // as during start-up: no loop runs
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].title, QString("ZODUVAZirU"));
        QCOMPARE(answerer.seen[0].text, QString("The device is not responding"));
        // Quitting would lose the user's edits; the window stays, not connected.
        QVERIFY(!quitRequestedDuring([&] { f.window->reply_failure(); }));
        QCOMPARE(f.window->linkState(), DEVUVOVivude::LinkState::NotConnected);
    }
};

QTEST_MAIN(tst_DevuvovivudeExchange)
#include "tst_devuvovivude_exchange.moc"
