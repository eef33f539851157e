/*
 * Runs the window's whole connection sequence against simulated readers on a virtual bus and
 * checks what reached each reader, what was shown and what was stored. A stored address from 1 to
 * 247 is probed directly, 0 starts a scan, and a reader that answers is identified with ATI before
 * its settings are read. connect() returns when the sequence is over, so dialogs have to be
 * answered from inside it: ModalAnswerer takes the modal ones and ScanAborter ends a scan by
 * timer. Both must therefore exist before the connect call.
 */
#include "../support/modalanswerer.h"
#include "../support/windowfixture.h"

#include "serial/rs485setupdialog.h"
#include "serial/serialparams.h"

#include "config/scanprogressdialog.h"
#include <QLabel>
#include <QSpinBox>
#include <QWidget>

namespace {

// Presses "Abort" once the scan has probed past the given address.
struct ScanAborter
{
    QTimer timer;
    QList<int> values;
    QStringList labels;
    // The lambda keeps this, through which it fills values and labels, so the aborter has to stay
    // where it was made; destroying it destroys the timer and ends the calls.
    explicit ScanAborter(DEVUVOVivude* window, int pastAddress)
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [=] {
            auto* progress = window->findChild<ScanProgressDialog*>();
            if (!progress)
                return;
            // values and labels grow together, one pair for each change of address seen; a label
            // that changes while the address stays the same is not recorded.
            if (values.isEmpty() || values.last() != progress->value()) {
                values << progress->value();
                labels << progress->labelText();
            }
            // Strictly greater: with pastAddress 3 the cancel comes at 4 or later, so address 3
            // has been probed by then.
            if (progress->value() > pastAddress)
                progress->cancel();
        });
        timer.start();
    }
};

// The settings queries in the order in which the reader must receive them after ATI; the tests
// compare whole lists, so order and repeats count.
const QStringList readSequence{"AT+[?", "AT+L?",    "AT+Z?", "AT+G?",
                               "AT+T?", "AT+SCAN?", "AT+K?", "AT+F?"};

} // namespace

class tst_DevuvovivudeDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // QSettings() finds its storage by these two names, so what the tests store stays apart
        // from the settings of other programs.
        QCoreApplication::setOrganizationName("zoduvaziru-tests");
        QCoreApplication::setApplicationName("tst_devuvovivude_discovery");
    }

    void directAddressIdentifiesAndReads()
    {
        WindowFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        reader.setIdentification("Reader\r\nfw 2.0");
        ModalAnswerer answerer;

        QVERIFY(f.connectWithOptions(95));
        QVERIFY(answerer.seen.isEmpty());
        QCOMPARE(commandsOf(reader), QStringList{"ATI"} + readSequence);

        // Each command is written, its pending reply length asked, the reply read and the buffer
        // reset; one more reset comes before ATI. Nine commands thus make 1 + 9 * 4 = 37 entries.
        QStringList trail{"reset", "cmd:ATI", "pending", "read", "reset"};
        for (const QString& query : readSequence)
            trail << "cmd:" + query << "pending"
                  << "read"
                  << "reset";
        QCOMPARE(requestTrail(reader), trail);

        QCOMPARE(f.find<QLabel>("devInfoLabel")->text(), QString("Reader fw 2.0"));
        QCOMPARE(f.status(), QString("Config read"));
        QVERIFY(f.find<QWidget>("controlWidget")->isEnabled());
        QCOMPARE(f.window->modbusClient()->timeout(), 2000);
        QCOMPARE(f.window->modbusClient()
                     ->connectionParameter(QModbusDevice::SerialDataBitsParameter)
                     .toInt(),
                 8);
    }

    void unusableStoredAddressMeans95_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("248") << QVariant(248);
        QTest::newRow("255") << QVariant(255);
        QTest::newRow("negative") << QVariant(-3);
        QTest::newRow("junk text") << QVariant("junk");
        QTest::newRow("missing") << QVariant();
    }

    void unusableStoredAddressMeans95()
    {
        QFETCH(QVariant, stored);
        WindowFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        QVERIFY(f.startBus());
        // The invalid value of the missing row is not written, so that row leaves the key unset.
        if (stored.isValid())
            WindowFixture::store("RS485/Address", stored);
        // true connects with the stored settings and shows no setup dialog; false, used further
        // down, shows it first.
        QVERIFY(f.window->connect(QString::fromStdString(f.bus.devicePath()), true));
        // The only reader sits at 95, so ATI arriving there proves the address used; value(0)
        // gives an empty string if nothing came, which fails the comparison instead of reading
        // past the list.
        QCOMPARE(commandsOf(reader).value(0), QString("ATI"));
    }

    // A stored rate that no port keeps would send nothing and make the reader look mute: it
    // reads as 115200, the rate of a reader fresh from the factory, as a stored 0 does.
    void storedRateNoPortKeepsConnectsAt115200_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("1") << QVariant(1);
        // One row stores a number and the other a text, since both forms have to be read as a
        // rate.
        QTest::newRow("4000000") << QVariant("4000000");
    }

    void storedRateNoPortKeepsConnectsAt115200()
    {
        QFETCH(QVariant, stored);
        WindowFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        reader.setLineSettings(115200, 'N'); // answers only a client at this rate
        QVERIFY(f.startBus());
        WindowFixture::store("RS485/Address", 95);
        WindowFixture::store("RS485/Baud", stored);
        QVERIFY(f.window->connect(QString::fromStdString(f.bus.devicePath()), true));
        QCOMPARE(commandsOf(reader).value(0), QString("ATI"));
        QCOMPARE(f.status(), QString("Config read"));
        QCOMPARE(f.window->modbusClient()
                     ->connectionParameter(QModbusDevice::SerialBaudRateParameter)
                     .toInt(),
                 115200);
    }

    void dialogStartsAt95WhenNothingIsStored()
    {
        WindowFixture f;
        f.bus.addReader(95);
        QVERIFY(f.startBus());
        // Both start with values that fail the checks below, so the test cannot pass if the dialog
        // never appears.
        int shownAddress = -1;
        bool scanTicked = true;
        ModalAnswerer answerer([&](QWidget* dialog) {
            if (auto* setup = qobject_cast<RS485SetupDialog*>(dialog)) {
                shownAddress = setup->findChild<QSpinBox*>("addressSpin")->value();
                scanTicked = setup->get().value("RS485/Address").toInt() == 0;
            }
            return ModalAnswerer::acceptDefault(dialog);
        });
        QVERIFY(f.window->connect(QString::fromStdString(f.bus.devicePath()), false));
        QCOMPARE(shownAddress, 95);
        QVERIFY(!scanTicked);
        QCOMPARE(QSettings().value("RS485/Address").toInt(), 95);
        QCOMPARE(QSettings().value("RS485/FlowCtrl").toInt(), 0);
    }

    void cancelledDialogLeavesTheClientAlone()
    {
        WindowFixture f;
        f.bus.addReader(95);
        QVERIFY(f.startBus());
        ModalAnswerer answerer(ModalAnswerer::reject);
        QVERIFY(!f.window->connect(QString::fromStdString(f.bus.devicePath()), false));
        QCOMPARE(f.window->modbusClient()->state(), QModbusDevice::UnconnectedState);
        QVERIFY(!f.window->lastConnectError().isEmpty());
        QVERIFY(f.logRows().isEmpty());
    }

    void portThatCannotOpenLogsNothing()
    {
        WindowFixture f;
        WindowFixture::store("RS485/Address", 95);
        QVERIFY(!f.window->connect("/dev/zoduvaziru-no-such-port", true));
        QVERIFY(f.logRows().isEmpty());
        QVERIFY(f.window->lastConnectError().contains("/dev/zoduvaziru-no-such-port"));
        QVERIFY(!f.find<QWidget>("controlWidget")->isEnabled());
    }

    // The probe is a write of 0 to register 0x7E at the asked address: in 1106007E0000EB42, 11 is
    // address 17, 06 the write of one register, 007E the register, 0000 the value, and the last
    // two bytes the CRC.
    void silentDirectAddressFails()
    {
        WindowFixture f;
        f.bus.addReader(95);
        QVERIFY(!f.connectWithOptions(17));
        QCOMPARE(f.window->modbusClient()->state(), QModbusDevice::UnconnectedState);
        // The probe goes out twice; nothing comes back.
        QCOMPARE(f.logRows(), (QStringList{">> 1106007E0000EB42", ">> 1106007E0000EB42"}));
        QVERIFY(f.window->lastConnectError().contains("17"));
    }

    // A start that found no reader: the status bar names the address that was asked (or the
    // scan), and an aborted scan says so instead of explaining a silence nobody waited for.
    void failedStartShowsWhatWasAsked_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("error");
        QTest::newRow("direct") << 17 << " · address 17 · Not connected"
                                << "No reader answered at address 17.";
        QTest::newRow("aborted scan") << 0 << " · scan · Not connected"
                                      << "The scan was aborted before a reader was found.";
    }

    void failedStartShowsWhatWasAsked()
    {
        QFETCH(int, address);
        QFETCH(QString, shown);
        QFETCH(QString, error);
        WindowFixture f;
        f.bus.addReader(95);
        // With address 0 the abort comes long before the reader at 95, so the scan has found
        // nothing when it ends.
        ScanAborter aborter(f.window.get(), 3);
        QVERIFY(!f.connectWithOptions(address));
        const QString state = f.find<QLabel>("connectionStateLabel")->toolTip();
        QVERIFY2(state.endsWith(shown), qPrintable(state));
        // A direct start may add the cause of the silence after this sentence, so only the
        // beginning is compared.
        QVERIFY2(f.window->lastConnectError().startsWith(error),
                 qPrintable(f.window->lastConnectError()));
        // The aborted scan must say this and nothing more.
        if (address == 0)
            QCOMPARE(f.window->lastConnectError(), error);
    }

    void scanOffersReadersInAddressOrder()
    {
        WindowFixture f;
        sim::VirtualReader& low = f.bus.addReader(5);
        sim::VirtualReader& high = f.bus.addReader(95);
        low.setIdentification("Low <b>reader</b>");
        high.setIdentification("High reader");
        QStringList items;
        QString preselected;
        // Takes the second entry, not the preselected one, so that the test sees the choice take
        // effect; other dialogs get their default.
        ModalAnswerer answerer([&](QWidget* dialog) {
            auto* input = qobject_cast<QInputDialog*>(dialog);
            if (!input)
                return ModalAnswerer::acceptDefault(dialog);
            items = input->comboBoxItems();
            preselected = input->textValue();
            input->setTextValue(items.value(1));
            input->accept();
            return true;
        });
        ScanAborter aborter(f.window.get(), 96);

        QVERIFY(f.connectWithOptions(0));
        QCOMPARE(items, (QStringList{"0x05: Low <b>reader</b>", "0x5f: High reader"}));
        QCOMPARE(preselected, items.value(0));
        QCOMPARE(answerer.seen.value(0).title, QString("Device Selection"));
        QCOMPARE(answerer.seen.value(0).text, QString("Device:"));

        // The chosen reader is read, the other one only identified.
        QCOMPARE(commandsOf(low), QStringList{"ATI"});
        QCOMPARE(commandsOf(high), QStringList{"ATI"} + readSequence);
        QCOMPARE(f.find<QLabel>("devInfoLabel")->text(), QString("High reader"));
        // An identification may contain angle brackets, as the low reader's does; plain text shows
        // them as they are instead of formatting the label.
        QCOMPARE(f.find<QLabel>("devInfoLabel")->textFormat(), Qt::PlainText);

        // A broadcast reset comes first, then one probe per address.
        const sim::Received first = low.received().front();
        // A broadcast is addressed to the whole bus, so the low reader's record can show it.
        QVERIFY(first.broadcast);
        QCOMPARE(first.function, 6);
        // The aborter notes a label only when the address moves on, so found 2 can be seen only
        // after the scan has left 95; the limit of 96 leaves room for that.
        QVERIFY(aborter.labels.contains("Scanning (found 1)"));
        QVERIFY(aborter.labels.contains("Scanning (found 2)"));
        QCOMPARE(f.window->modbusClient()->timeout(), 2000);
        QCOMPARE(f.window->modbusClient()->numberOfRetries(), 0); // the exchange retries itself
    }

    void abortKeepsTheReadersFound()
    {
        WindowFixture f;
        sim::VirtualReader& reader = f.bus.addReader(2);
        ModalAnswerer answerer;
        ScanAborter aborter(f.window.get(), 3);
        QVERIFY(f.connectWithOptions(0));
        QVERIFY(answerer.seen.isEmpty()); // one reader: no choice
        QCOMPARE(commandsOf(reader), QStringList{"ATI"} + readSequence);
        QVERIFY(aborter.values.contains(3));
        QSet<QString> probed; // the scan stopped soon after the abort, not at 247
        for (const QString& row : f.logRows()) {
            // A sent row has the address at characters 3 and 4 and the function at 5 and 6: >>
            // 5F04000000013CB4 gives 5F and 04. Resets (06) and command writes (10) are left out,
            // and a repeated address counts once in the set.
            if (row.startsWith(">> ") && row.mid(5, 2) == "04")
                probed.insert(row.mid(3, 2));
        }
        // Ten leaves slack for addresses probed before the timer's next tick notices that 3 has
        // been passed.
        QVERIFY2(probed.size() < 10, qPrintable(QString::number(probed.size())));
    }

    // The adapter goes away during the scan: the window says so, and names what it had found.
    void portLostDuringTheScan()
    {
        WindowFixture f;
        f.bus.addReader(2);
        WindowFixture::store(SerialParams::QuickScanKey, true);
        QTimer watcher;
        watcher.setInterval(5);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            auto* progress = f.window->findChild<ScanProgressDialog*>();
            // Past 4 the reader at 2 has already been found, which the message needs; isRunning()
            // makes the stop happen once.
            if (progress && progress->value() > 4 && f.bus.isRunning())
                f.bus.stop();
        });
        watcher.start();
        QVERIFY(!f.connectWithOptions(0));
        const QString error = f.window->lastConnectError();
        QVERIFY2(error.contains("went away during the scan") && error.contains(": 2."),
                 qPrintable(error));
    }

    void readerFailingIdentificationIsNotOffered()
    {
        WindowFixture f;
        sim::VirtualReader& broken = f.bus.addReader(1);
        sim::VirtualReader& good = f.bus.addReader(2);
        // This reader still answers the probe, so the scan notices it and fails only when it asks
        // for ATI.
        broken.setCommandFault("ATI", sim::Fault::Exception);
        ModalAnswerer answerer;
        ScanAborter aborter(f.window.get(), 3);
        QVERIFY(f.connectWithOptions(0));
        QVERIFY(answerer.seen.isEmpty());
        QCOMPARE(commandsOf(good).value(1), QString("AT+[?"));
        QCOMPARE(commandsOf(broken), QStringList{"ATI"});
    }

    void onlyReaderFailingIdentificationFails_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("exception") << int(sim::Fault::Exception);
        QTest::newRow("write never confirmed") << int(sim::Fault::Silent);
    }

    void onlyReaderFailingIdentificationFails()
    {
        QFETCH(int, fault);
        WindowFixture f;
        f.bus.addReader(95).setCommandFault("ATI", sim::Fault(fault));
        QVERIFY(!f.connectWithOptions(95));
        QCOMPARE(f.window->modbusClient()->state(), QModbusDevice::UnconnectedState);
    }

    void emptyIdentificationIsOfferedWithEmptyText()
    {
        WindowFixture f;
        // A reply without any text, not even OK, is still a successful identification, unlike the
        // exception above.
        f.bus.addReader(1).setCannedReply("ATI", "");
        f.bus.addReader(2);
        QStringList items;
        ModalAnswerer answerer([&](QWidget* dialog) {
            if (auto* input = qobject_cast<QInputDialog*>(dialog))
                items = input->comboBoxItems();
            return ModalAnswerer::acceptDefault(dialog);
        });
        ScanAborter aborter(f.window.get(), 3);
        QVERIFY(f.connectWithOptions(0));
        QCOMPARE(items, (QStringList{"0x01: ", "0x02: RD-485"}));
        // The default choice is the first entry, address 1, so its empty identification ends up in
        // the label.
        QCOMPARE(f.find<QLabel>("devInfoLabel")->text(), QString());
    }

    void cancelledChoiceFails()
    {
        WindowFixture f;
        f.bus.addReader(1);
        f.bus.addReader(2);
        ModalAnswerer answerer(ModalAnswerer::reject);
        ScanAborter aborter(f.window.get(), 3);
        QVERIFY(!f.connectWithOptions(0));
        QCOMPARE(f.window->modbusClient()->state(), QModbusDevice::UnconnectedState);
    }
};

QTEST_MAIN(tst_DevuvovivudeDiscovery)
#include "tst_devuvovivude_discovery.moc"
