// The window on readers behind a Modbus TCP gateway: the same conversation as on a serial
// port, with the reader's address as the unit identifier, and a dropped connection taken up
// again like a re-plugged adapter.

#include "../support/modalanswerer.h"
#include "../support/windowfixture.h"

#include "link/networkport.h"
#include "link/portwatcher.h"
#include "link/readersession.h"
#include "link/wiredecoder.h"
#include "widgets/logwindow.h"
#include "widgets/wirelogmodel.h"

#include <QAction>
#include <QLabel>
#include <QModbusTcpClient>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

namespace {

using LinkState = DEVUVOVivude::LinkState;

// A bus whose readers are reached through the virtual gateway.
struct GatewayCell
{
    WindowFixture f;
    int tcpPort = 0;

    bool start(int port = 0)
    {
        std::string error;
        if (!f.startBus() || !f.bus.startTcp(port, &error)) {
            qWarning("gateway: %s", error.c_str());
            return false;
        }
        tcpPort = f.bus.tcpPort();
        return true;
    }
    QString portName() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(tcpPort); }

    bool connect(int address)
    {
        WindowFixture::store("RS485/Address", address);
        if (f.window->connect(portName(), true))
            return true;
        qWarning("connect: %s", qPrintable(f.window->lastConnectError()));
        return false;
    }
};

} // namespace

class tst_DevuvovivudeNetwork : public QObject
{
    Q_OBJECT

private slots:
    void networkNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::newRow("host and port") << "tcp://10.0.0.20:5020" << true << "10.0.0.20" << 5020;
        QTest::newRow("name, default port")
            << "TCP://gateway.local" << true << "gateway.local" << 502;
        QTest::newRow("ipv6") << "tcp://[::1]:1502" << true << "::1" << 1502;
        QTest::newRow("trailing slash") << "tcp://10.0.0.1:502/" << true << "10.0.0.1" << 502;
        QTest::newRow("no host") << "tcp://:502" << false << "" << 0;
        QTest::newRow("port zero") << "tcp://10.0.0.1:0" << false << "" << 0;
        QTest::newRow("port too big") << "tcp://10.0.0.1:65536" << false << "" << 0;
        QTest::newRow("empty port") << "tcp://10.0.0.1:" << false << "" << 0;
        QTest::newRow("bare ipv6") << "tcp://::1:502" << false << "" << 0;
        QTest::newRow("path") << "tcp://host/x:502" << false << "" << 0;
        QTest::newRow("serial") << "/dev/ttyUSB0" << false << "" << 0;
    }

    void networkNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        NetworkPort::Address address;
        QString error;
        QCOMPARE(NetworkPort::parse(name, &address, &error), valid);
        if (valid) {
            QFETCH(QString, host);
            QFETCH(int, port);
            QCOMPARE(address.host, host);
            QCOMPARE(address.port, port);
        } else {
            QVERIFY(error.contains(name));
        }
    }

    // Connect, read and write behind the gateway: the reader sees what it sees on its serial
    // line, and the computed log shows the RTU frames.
    void readAndWriteThroughTheGateway()
    {
        GatewayCell c;
        sim::VirtualReader& reader = c.f.bus.addReader(95);
        reader.setIdentification("Reader 7");
        QVERIFY(c.start());
        QVERIFY(c.connect(95));
        QVERIFY(qobject_cast<QModbusTcpClient*>(c.f.window->modbusClient()));
        QCOMPARE(c.f.window->linkState(), LinkState::Connected);
        QTRY_VERIFY(c.f.find<QPushButton>("writeButton")->isEnabled());
        QCOMPARE(c.f.find<QSpinBox>("gainSpin")->value(), reader.settings().gain);
        QVERIFY(c.f.find<QLabel>("connectionStateLabel")->toolTip().contains("unit 95"));
        QVERIFY(!c.f.window->findChild<QAction*>("actionFindReader")->isEnabled());
        // ATI, then the buffer reset: the frames as the serial line would carry them.
        QVERIFY(c.f.logRows().contains(">> 5F10000000020441544900A43A"));
        QVERIFY(c.f.logRows().contains(">> 5F06007E0000E4AC"));

        reader.clearRecord();
        c.f.find<QSpinBox>("gainSpin")->setValue(41);
        c.f.find<QPushButton>("writeButton")->click();
        QTRY_COMPARE(reader.settings().gain, 41);
        QTRY_VERIFY(c.f.find<QPushButton>("writeButton")->isEnabled());
        QVERIFY(commandsOf(reader).contains("AT+G=41"));
        QCOMPARE(commandsOf(reader).constLast(), QString("AT+P"));
        // The gateway is offered again at the next start.
        QVERIFY(c.f.window->availableDevices().contains(c.portName()));
    }

    // The wire view shows the ADUs as they crossed the connection, header included, each
    // reply with its request's transaction id; key digits stay hidden as on a serial line.
    void wireViewShowsTcpFramesWithTheirHeader()
    {
        GatewayCell c;
        sim::VirtualReader& reader = c.f.bus.addReader(95);
        reader.setIdentification("Reader 7");
        sim::ReaderSettings settings = reader.settings();
        settings.classicKey = "A1B2C3D4E5F6";
        reader.setSettings(settings);
        QVERIFY(c.start());
        QVERIFY(c.connect(95)); // identifies the reader and reads its settings, keys among them
        QTRY_VERIFY(c.f.find<QPushButton>("writeButton")->isEnabled());

        const WireLogModel* wire = c.f.window->trafficLog()->wireLog();
        QVERIFY(wire->totalRows() >= 4);
        // ATI into the command buffer of unit 95, behind its header, and its confirmation.
        int r = 0;
        while (r + 1 < wire->totalRows() && !wire->frameBytes(r).endsWith(QByteArray("ATI", 4)))
            ++r;
        const QByteArray ati = wire->frameBytes(r);
        QVERIFY(wire->isSent(r));
        QCOMPARE(ati.mid(2).toHex(), QByteArray("0000000b5f10000000020441544900"));
        const QString tid = QString::fromLatin1(ati.left(2).toHex().toUpper());
        QCOMPARE(wire->decodedText(r),
                 "tid " + tid + QString::fromUtf8(" · unit 95 · Write registers 0–1: \"ATI\""));
        QVERIFY(wire->bytesText(r).startsWith(tid.left(2) + ' ' + tid.mid(2) + " 00 00 00 0B 5F"));
        QCOMPARE(wire->outcomeText(r), QStringLiteral("answered"));
        QVERIFY(!wire->isSent(r + 1));
        QCOMPARE(wire->frameBytes(r + 1).left(2), ati.left(2));
        QCOMPARE(wire->outcomeText(r + 1), QStringLiteral("answered"));
        QCOMPARE(wire->decodedText(r + 1),
                 "tid " + tid + QString::fromUtf8(" · unit 95 · Write registers 0–1, confirmed"));

        // Every exchange of the connection answered; no key digits anywhere.
        const QString key = QStringLiteral("A1B2C3D4E5F6");
        const QString keyHex = WireDecoder::spacedHex(QByteArray("A1B2"));
        bool keyReplySeen = false;
        for (r = 0; r < wire->totalRows(); ++r) {
            const QString row = wire->directionText(r) + ' ' + wire->outcomeText(r) + ' ' +
                                wire->bytesText(r) + ' ' + wire->decodedText(r);
            QVERIFY2(wire->isTcp(r) && WireDecoder::isAdu(wire->frameBytes(r)), qPrintable(row));
            QVERIFY2(wire->outcome(r) == WireOutcome::Answered, qPrintable(row));
            QVERIFY2(!row.contains(key) && !row.contains(keyHex), qPrintable(row));
            keyReplySeen = keyReplySeen || row.contains(QLatin1String("+A************"));
        }
        QVERIFY(keyReplySeen);
        // The computed view keeps the RTU frames.
        QVERIFY(c.f.logRows().contains(">> 5F10000000020441544900A43A"));

        // The support bundle names the gateway instead of serial settings.
        QTemporaryDir dir;
        const QString bundle = dir.filePath("support.tar.gz");
        QVERIFY(c.f.window->saveSupportBundle(bundle));
        QProcess tar;
        tar.start("tar", {"--extract", "--gzip", "--file", bundle, "--to-stdout",
                          "zoduvaziru-support/summary.txt"});
        QVERIFY(tar.waitForFinished(10000));
        const QString summary = QString::fromUtf8(tar.readAllStandardOutput());
        QVERIFY2(summary.contains(QStringLiteral("Gateway: 127.0.0.1 port %1").arg(c.tcpPort)) &&
                     summary.contains("Reader address (unit id): 95") &&
                     !summary.contains("Baud rate"),
                 qPrintable(summary));
    }

    // Address 0 scans through the gateway; absent units answer with the gateway's exception.
    void scanThroughTheGateway()
    {
        GatewayCell c;
        c.f.bus.addReader(3).setIdentification("Reader 3");
        c.f.bus.addReader(200).setIdentification("Reader 200");
        // A short gateway wait keeps 247 addresses quick.
        c.f.bus.setGatewayTimeout(30);
        QVERIFY(c.start());
        QStringList offered;
        ModalAnswerer answerer([&](QWidget* dialog) {
            if (auto* choice = qobject_cast<QInputDialog*>(dialog)) {
                offered = choice->comboBoxItems();
                choice->setTextValue(offered.value(1));
                choice->accept();
                return true;
            }
            return ModalAnswerer::acceptDefault(dialog);
        });
        QVERIFY(c.connect(0));
        QCOMPARE(offered.size(), 2);
        QVERIFY(offered[0].contains("Reader 3"));
        QVERIFY(offered[1].contains("Reader 200"));
        QVERIFY(c.f.find<QLabel>("connectionStateLabel")->toolTip().contains("unit 200"));
    }

    // The gateway closes the connection: Not connected at once; when it listens again, the
    // window takes it up by itself without reading over the fields.
    void droppedConnectionIsTakenUpAgain()
    {
        GatewayCell c;
        sim::VirtualReader& reader = c.f.bus.addReader(95);
        reader.setIdentification("Reader 7");
        QVERIFY(c.start());
        QVERIFY(c.connect(95));
        QTRY_VERIFY(c.f.find<QPushButton>("writeButton")->isEnabled());
        c.f.find<QSpinBox>("gainSpin")->setValue(37);

        c.f.bus.stopTcp();
        QTRY_COMPARE(c.f.window->linkState(), LinkState::NotConnected);
        QTest::qWait(2 * PortWatcher::GatewayRetryMs);
        QCOMPARE(c.f.window->linkState(), LinkState::NotConnected);

        ModalAnswerer answerer;
        QVERIFY(c.start(c.tcpPort));
        QTRY_COMPARE_WITH_TIMEOUT(c.f.window->linkState(), LinkState::Connected, 3000);
        QVERIFY(answerer.seen.isEmpty());
        QCOMPARE(c.f.find<QSpinBox>("gainSpin")->value(), 37); // not read over
        QCOMPARE(commandsOf(reader).constLast(), QString("ATI"));

        // A drop with the gateway still listening comes back at the next look.
        c.f.bus.dropTcpConnections();
        QTRY_COMPARE(c.f.window->linkState(), LinkState::NotConnected);
        QTRY_COMPARE_WITH_TIMEOUT(c.f.window->linkState(), LinkState::Connected, 3000);
    }

    // A gateway whose only connection slot another client holds takes the connection and
    // closes it at once: the window says so rather than blaming the readers.
    void gatewayThatClosesAtOnce()
    {
        GatewayCell c;
        c.f.bus.addReader(95);
        c.f.bus.setTcpClosesAtOnce(true);
        QVERIFY(c.start());
        for (int address : {95, 0}) {
            WindowFixture::store("RS485/Address", address);
            QVERIFY(!c.f.window->connect(c.portName(), true));
            const QString error = c.f.window->lastConnectError();
            QVERIFY2(error.contains("closed the connection; another client may be holding it"),
                     qPrintable(error));
            QVERIFY2(!error.contains("no reader behind it"), qPrintable(error));
        }
    }

    // The serial dialog offers a gateway's scan wait, remembers it for that gateway, and the
    // scan through it waits that long at each address.
    void gatewayWaitIsRememberedPerGateway()
    {
        GatewayCell c;
        c.f.bus.addReader(95);
        c.f.bus.setGatewayTimeout(15, false); // silent for absent units, after 15 ms
        QVERIFY(c.start());
        WindowFixture::store("RS485/Address", 0);
        int offered = 0;
        ModalAnswerer answerer([&](QWidget* dialog) {
            if (auto* wait = dialog->findChild<QSpinBox*>("gatewayWaitSpin")) {
                offered = wait->isVisibleTo(dialog) ? wait->value() : -1;
                wait->setValue(20);
            }
            return ModalAnswerer::acceptDefault(dialog);
        });
        QVERIFY2(c.f.window->connect(c.portName(), false),
                 qPrintable(c.f.window->lastConnectError()));
        QCOMPARE(offered, 2000);
        QCOMPARE(c.f.window->readerSession()->gatewayWaitMs(), 20);

        c.f.window->modbusClient()->disconnectDevice();
        WindowFixture::store("RS485/Address", 95);
        QVERIFY(c.f.window->connect(c.portName(), false));
        QCOMPARE(offered, 20);
    }

    // A gateway nobody listens at: the connection fails with the reason, and nothing waits
    // longer than the connect wait.
    void unreachableGatewayIsReported()
    {
        GatewayCell c;
        QVERIFY(c.start());
        const QString name = c.portName();
        c.f.bus.stopTcp();
        WindowFixture::store("RS485/Address", 95);
        QVERIFY(!c.f.window->connect(name, true));
        QVERIFY(c.f.window->lastConnectError().contains(name));
        QCOMPARE(c.f.window->linkState(), LinkState::NotConnected);
    }
};

QTEST_MAIN(tst_DevuvovivudeNetwork)
#include "tst_devuvovivude_network.moc"
