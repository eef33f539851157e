// Finding a reader that does not answer: what the user is told about the line, Find reader
// over the line settings, and the quick scan.

#include "../support/modalanswerer.h"
#include "../support/windowfixture.h"

#include "config/findreaderdialog.h"
#include "config/scanprogressdialog.h"
#include "link/linediagnosis.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

Q_DECLARE_METATYPE(LineProbe::Finding)

namespace {

// Uses what Find reader found as soon as it offers it; answers everything else as usual.
bool useFoundReader(QWidget* dialog)
{
    if (auto* find = qobject_cast<FindReaderDialog*>(dialog)) {
        auto* use = find->findChild<QPushButton*>("useButton");
        if (!use->isEnabled()) {
            // Still searching: look again; a search that ended without a reader fails the test.
            const QString result = find->findChild<QLabel*>("resultLabel")->text();
            if (find->findChild<QPushButton*>("searchButton")->isEnabled() && !result.isEmpty()) {
                qWarning("%s", qPrintable(result));
                find->findChild<QPushButton*>("closeButton")->click();
                return true;
            }
            return false;
        }
        use->click();
        return true;
    }
    return ModalAnswerer::acceptDefault(dialog);
}

} // namespace

class tst_DevuvovivudeFind : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("zoduvaziru-tests");
        QCoreApplication::setApplicationName("tst_devuvovivude_find");
    }

    // Nothing answered at the address: the message says what the line showed.
    void silenceIsExplained_data()
    {
        QTest::addColumn<int>("setup");
        QTest::addColumn<LineProbe::Finding>("finding");
        QTest::addColumn<QString>("cause");
        QTest::newRow("nothing on the line")
            << 0 << LineProbe::Finding::Nothing << "Nothing came back on the line, not one byte.";
        QTest::newRow("bytes of no frame") << 1 << LineProbe::Finding::Garbage
                                           << "Bytes came back, but not as a valid Modbus frame.";
        QTest::newRow("echoing adapter")
            << 2 << LineProbe::Finding::Echo
            << "The program's own request came back: the adapter echoes what it sends.";
        QTest::newRow("a device that refuses")
            << 3 << LineProbe::Finding::Exception
            << "A device answered with a Modbus exception (code 4): something is there, but it "
               "does not answer as a reader.";
    }

    void silenceIsExplained()
    {
        QFETCH(int, setup);
        QFETCH(LineProbe::Finding, finding);
        QFETCH(QString, cause);
        WindowFixture f;
        switch (setup) {
        case 1:
            f.bus.addReader(95).setGarbled(true);
            break;
        case 2:
            f.bus.setEcho(true);
            break;
        case 3: {
            sim::VirtualReader& reader = f.bus.addReader(95);
            reader.setFault(sim::Request::BufferReset, sim::Fault::Exception);
            reader.setFault(sim::Request::PendingRead, sim::Fault::Exception);
            break;
        }
        default:
            break;
        }
        ModalAnswerer answerer;
        QVERIFY(!f.connectWithOptions(95));
        QCOMPARE(f.window->lastDiagnosis(), finding);
        QVERIFY2(f.window->lastConnectError().contains(cause),
                 qPrintable(f.window->lastConnectError()));
        QCOMPARE(f.window->linkState(), DEVUVOVivude::LinkState::NotConnected);
    }

    // The program starts at 115200 without parity; the reader is elsewhere. Even parity and
    // none look the same through a pseudo-terminal, odd parity does not.
    void findReaderSweepsTheLineSettings_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<char>("parity");
        QTest::addColumn<int>("storedParity");
        QTest::addColumn<QString>("line");
        QTest::newRow("9600 odd") << 9600 << 'O' << 3 << "9600 8O1";
        QTest::newRow("late in the list: 1200") << 1200 << 'N' << 0 << "1200 8N1";
    }

    void findReaderSweepsTheLineSettings()
    {
        QFETCH(int, baud);
        QFETCH(char, parity);
        QFETCH(int, storedParity);
        QFETCH(QString, line);
        WindowFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        reader.setIdentification("Found reader");
        reader.setLineSettings(baud, parity);
        {
            ModalAnswerer answerer;
            QVERIFY(!f.connectWithOptions(95));
        }

        // What the dialog shows when it offers the reader: its intro whole, where it was found.
        QString tried;
        bool introWhole = false;
        ModalAnswerer answerer([&](QWidget* dialog) {
            if (auto* find = qobject_cast<FindReaderDialog*>(dialog)) {
                auto* intro = find->findChild<QLabel*>("introLabel");
                introWhole = intro->height() >= intro->heightForWidth(intro->width());
                tried = find->findChild<QLabel*>("triedLabel")->text();
            }
            return useFoundReader(dialog);
        });
        QVERIFY(f.window->findReader());
        QCOMPARE(tried, "Found at " + line);
        QVERIFY(introWhole);
        QCOMPARE(f.window->linkState(), DEVUVOVivude::LinkState::Connected);
        QCOMPARE(QSettings().value("RS485/Baud").toInt(), baud);
        QCOMPARE(QSettings().value("RS485/Parity").toInt(), storedParity);
        QCOMPARE(QSettings().value("RS485/Address").toInt(), 95);
        QVERIFY(f.find<QLabel>("connectionStateLabel")->toolTip().contains(line));
        QCOMPARE(f.find<QLabel>("devInfoLabel")->text(), QString("Found reader"));
        QCOMPARE(commandsOf(reader).constLast(), QString("AT+F?"));
        QCOMPARE(f.status(), QString("Config read"));
    }

    // A quick scan waits for each address only as long as the line needs, and still finds
    // every reader that answers within its margin, at both ends of the bus.
    void quickScanFindsEveryReader()
    {
        WindowFixture f;
        for (int address : {1, 95, 247}) {
            sim::VirtualReader& reader = f.bus.addReader(address);
            reader.setReplyDelay(10);
            reader.setIdentification("Reader " + std::to_string(address));
        }
        f.store("Scan/Quick", true);
        QStringList details;
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (auto* progress = f.window->findChild<ScanProgressDialog*>())
                details << progress->detailText();
        });
        watch.start();
        ModalAnswerer answerer;
        QVERIFY(f.connectWithOptions(0));
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].items.size(), 3);
        static const QRegularExpression detail("^Address \\d+ of 247, about \\d+ s left$");
        QVERIFY(!details.filter(detail).isEmpty());
    }
};

QTEST_MAIN(tst_DevuvovivudeFind)
#include "tst_devuvovivude_find.moc"
