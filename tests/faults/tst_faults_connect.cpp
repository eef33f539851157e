// Faults against the connection: the presence probe of a reader at a stored address, the bus
// scan, and the identification of the readers found.

#include "faultfixture.h"

#include "config/scanprogressdialog.h"
#include <QLabel>
#include <QWidget>

using faults::Trouble;
using sim::Fault;
using sim::Request;

namespace {

// Presses "Abort" once the scan has probed past the address, so a scan costs a few probes
// instead of 247.
struct ScanAborter
{
    QTimer timer;
    ScanAborter(DEVUVOVivude* window, int pastAddress)
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [=] {
            auto* progress = window->findChild<ScanProgressDialog*>();
            if (progress && progress->value() > pastAddress)
                progress->cancel();
        });
        timer.start();
    }
};

// A scan probes three addresses; each probe may take the client's 600 ms scan time-out.
constexpr int ScanProbeMs = 600;
constexpr int ScannedAddresses = 3;

} // namespace

class tst_FaultsConnect : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("zoduvaziru-tests");
        QCoreApplication::setApplicationName("tst_faults_connect");
    }

    void storedAddress_data()
    {
        QTest::addColumn<Trouble>("trouble");
        QTest::addColumn<bool>("connects");
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("waits");

        const auto probe = [](Fault fault) {
            return Trouble::on(Request::BufferReset, fault);
        };
        QTest::newRow("probe silent") << probe(Fault::Silent) << false << QString() << 1;
        // One reply late, lost or spoiled: the probe goes out again and finds the reader.
        QTest::newRow("probe late once") << Trouble::on(Request::BufferReset, Fault::Late).once()
                                         << true << QString("Reader 7") << 1;
        QTest::newRow("probe lost once") << Trouble::on(Request::BufferReset, Fault::Silent).once()
                                         << true << QString("Reader 7") << 1;
        QTest::newRow("probe bad CRC once")
            << Trouble::on(Request::BufferReset, Fault::BadCrc).once() << true
            << QString("Reader 7") << 1;
        QTest::newRow("probe noise before once")
            << Trouble::on(Request::BufferReset, Fault::GarbageBefore).once() << true
            << QString("Reader 7") << 1;
        QTest::newRow("identification from another address once")
            << Trouble::on(Request::PendingRead, Fault::OtherAddress).once() << true
            << QString("Reader 7") << 1;
        // An exception still tells that a reader is there.
        QTest::newRow("probe exception")
            << probe(Fault::Exception) << true << QString("Reader 7") << 0;
        QTest::newRow("probe bad CRC") << probe(Fault::BadCrc) << false << QString() << 1;
        QTest::newRow("probe garbage before")
            << probe(Fault::GarbageBefore) << false << QString() << 1;
        QTest::newRow("probe from another address")
            << probe(Fault::OtherAddress) << false << QString() << 1;
        // The echo of a reset is its own confirmation; the reader confirms it as well.
        QTest::newRow("probe echoed") << probe(Fault::Echo) << true << QString("Reader 7") << 0;

        QTest::newRow("identification wrong byte count")
            << Trouble::on(Request::ReplyRead, Fault::WrongByteCount) << false << QString() << 0;
        QTest::newRow("identification fewer registers")
            << Trouble::on(Request::PendingRead, Fault::FewerRegisters) << false << QString() << 0;
        QTest::newRow("identification pending above 500")
            << Trouble::on(Request::PendingRead, Fault::OversizedPending) << false << QString()
            << 0;
        QTest::newRow("identification garbage inside")
            << Trouble::on(Request::ReplyRead, Fault::GarbageInside) << false << QString() << 1;
        // A reader that answers "ERROR" has not identified itself.
        QTest::newRow("identification ERROR")
            << Trouble::onCommand("ATI", Fault::ErrorReply) << false << QString() << 0;
        QTest::newRow("identification markup")
            << Trouble::reply("ATI", "<b>Reader</b> &amp; <a href=\"x\">co</a>\r\nOK\r\n") << true
            << QString("<b>Reader</b> &amp; <a href=\"x\">co</a>") << 0;
        QTest::newRow("port gone during identification")
            << Trouble::portGoneDuring("ATI") << false << QString() << 1;
    }

    void storedAddress()
    {
        QFETCH(Trouble, trouble);
        QFETCH(bool, connects);
        QFETCH(QString, description);
        QFETCH(int, waits);

        WindowFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        reader.setIdentification("Reader 7");
        WindowFixture::store("RS485/Address", 95);
        QVERIFY(f.startBus());
        const Store before = storeContents();
        const auto puller = faults::inject(trouble, f.bus, reader);
        ModalAnswerer answerer;

        QElapsedTimer clock;
        clock.start();
        const bool connected = f.window->connect(QString::fromStdString(f.bus.devicePath()), true);
        QVERIFY2(faults::overTime(clock.elapsed(), waits).isEmpty(),
                 faults::overTime(clock.elapsed(), waits));

        QCOMPARE(connected, connects);
        QVERIFY(answerer.seen.isEmpty()); // start-up tells the user, not the connection
        if (connects) {
            auto* label = f.find<QLabel>("devInfoLabel");
            QCOMPARE(label->text(), description);
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QVERIFY(f.find<QWidget>("controlWidget")->isEnabled()); // the read went through
        } else {
            QVERIFY(!f.window->lastConnectError().isEmpty());
            QCOMPARE(f.window->modbusClient()->state(), QModbusDevice::UnconnectedState);
            // The port opened: closing it again is no port error. A port that went away is.
            if (!trouble.portGone)
                QCOMPARE(f.status(), QString("Not connected"));
            else
                QVERIFY2(f.status().contains("error"), qPrintable(f.status()));
        }
        QCOMPARE(storeContents(), before);
        const QString log = faults::checkTrafficLog(f.logRows());
        QVERIFY2(log.isEmpty(), qPrintable(log));
        const QString exported = faults::checkExport(f);
        QVERIFY2(exported.isEmpty(), qPrintable(exported));
    }

    // Readers at 1 and 2, the trouble with the one at 1. A reader that fails is left out and
    // the other one is chosen; one that is offered appears in the choice as it answered.
    void scan_data()
    {
        QTest::addColumn<Trouble>("trouble");
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<bool>("connects");

        const QStringList secondOnly{"Two"};
        const auto probe = [](Fault fault) {
            return Trouble::on(Request::PendingRead, fault);
        };
        QTest::newRow("probe silent") << probe(Fault::Silent) << secondOnly << true;
        QTest::newRow("probe exception") << probe(Fault::Exception) << secondOnly << true;
        QTest::newRow("probe without registers")
            << probe(Fault::FewerRegisters) << secondOnly << true;
        QTest::newRow("probe wrong byte count")
            << probe(Fault::WrongByteCount) << secondOnly << true;
        QTest::newRow("probe bad CRC") << probe(Fault::BadCrc) << secondOnly << true;
        QTest::newRow("probe garbage before") << probe(Fault::GarbageBefore) << secondOnly << true;
        QTest::newRow("probe from another address")
            << probe(Fault::OtherAddress) << secondOnly << true;
        QTest::newRow("probe echoed") << probe(Fault::Echo) << secondOnly << true;
        // The probe does not look at the size; the identification does.
        QTest::newRow("pending above 500") << probe(Fault::OversizedPending) << secondOnly << true;
        QTest::newRow("identification markup")
            << Trouble::reply("ATI", "<b>One</b>\r\nOK\r\n")
            << QStringList{"0x01: <b>One</b>", "0x02: Two"} << true;
        QTest::newRow("port gone during the scan")
            << Trouble::portGoneDuring(Request::PendingRead) << QStringList() << false;
    }

    void scan()
    {
        QFETCH(Trouble, trouble);
        QFETCH(QStringList, offered);
        QFETCH(bool, connects);

        WindowFixture f;
        sim::VirtualReader& first = f.bus.addReader(1);
        sim::VirtualReader& second = f.bus.addReader(2);
        first.setIdentification("One");
        second.setIdentification("Two");
        WindowFixture::store("RS485/Address", 0);
        QVERIFY(f.startBus());
        const Store before = storeContents();
        const auto puller = faults::inject(trouble, f.bus, first);
        QStringList items;
        ModalAnswerer answerer([&](QWidget* dialog) {
            if (auto* input = qobject_cast<QInputDialog*>(dialog))
                items = input->comboBoxItems();
            return ModalAnswerer::acceptDefault(dialog);
        });
        ScanAborter aborter(f.window.get(), ScannedAddresses);

        QElapsedTimer clock;
        clock.start();
        const bool connected = f.window->connect(QString::fromStdString(f.bus.devicePath()), true);
        const qint64 allowed = ScannedAddresses * ScanProbeMs + 2 * faults::ReplyWaitMs;
        QVERIFY2(clock.elapsed() <= allowed + faults::SlackMs,
                 qPrintable(QString::number(clock.elapsed())));

        QCOMPARE(connected, connects);
        if (offered.size() > 1) {
            QCOMPARE(items, offered);
        } else if (connects) {
            QVERIFY(items.isEmpty()); // one reader: no choice
            QCOMPARE(f.find<QLabel>("devInfoLabel")->text(), offered.value(0));
            QCOMPARE(commandsOf(first).value(1), QString()); // the failing one is not read
        }
        if (connects)
            QVERIFY(f.find<QWidget>("controlWidget")->isEnabled());
        else
            QCOMPARE(f.window->modbusClient()->state(), QModbusDevice::UnconnectedState);
        QCOMPARE(f.window->modbusClient()->timeout(), 2000);
        QCOMPARE(storeContents(), before);
        const QString log = faults::checkTrafficLog(f.logRows());
        QVERIFY2(log.isEmpty(), qPrintable(log));
    }
};

QTEST_MAIN(tst_FaultsConnect)
#include "tst_faults_connect.moc"
