// Whether the port is still there is known from one look at its device file, never from an
// enumeration of the machine's ports (a bus enumeration costs milliseconds of CPU): not per
// exchange, not per console poll, not per connect. A port that goes away is still noticed.

#include "../support/windowfixture.h"

#include "link/portwatcher.h"
#include "widgets/commandconsoledialog.h"

#include <QPushButton>
#include <QSerialPortInfo>
#include <QTemporaryDir>

namespace {
int enumerations = 0;
} // namespace

// Defined here, it takes the place of the library's enumeration for this program and counts
// the calls. These tests name their ports by path, so finding none changes nothing.
QList<QSerialPortInfo> QSerialPortInfo::availablePorts()
{
    ++enumerations;
    return {};
}

class tst_DevuvovivudePresence : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("zoduvaziru-tests");
        QCoreApplication::setApplicationName("tst_devuvovivude_presence");
    }

    void exchangesEnumerateNoPorts_data()
    {
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("pseudo-terminal") << false;
        QTest::newRow("link to it") << true;
    }

    // Connect, a configuration read, console commands and polls: the window looks at the
    // device file after each, and the watcher is not woken while nothing happens.
    void exchangesEnumerateNoPorts()
    {
        QFETCH(bool, throughLink);
        WindowFixture f;
        f.bus.addReader(95).setIdentification("Reader 7");
        QTemporaryDir dir;
        const QString link = dir.filePath("reader");
        QVERIFY(f.startBus());
        if (throughLink)
            QVERIFY(f.bus.publishLink(link.toStdString()));
        const QString port = throughLink ? link : QString::fromStdString(f.bus.devicePath());
        f.store("RS485/Address", 95);

        enumerations = 0;
        QVERIFY(f.window->connect(port, true));
        f.find<QPushButton>("readButton")->click();
        CommandConsoleDialog* console = f.window->commandConsole();
        for (int i = 0; i < 3; ++i) {
            emit console->commit(QStringLiteral("ATI"));
            emit console->commit(QString()); // a poll
        }
        // The look after each exchange is queued behind it.
        QCoreApplication::processEvents();
        QCOMPARE(f.window->linkState(), DEVUVOVivude::LinkState::Connected);
        QCOMPARE(enumerations, 0);
        const auto* watcher = f.window->findChild<PortWatcher*>();
        QVERIFY(watcher);
        QVERIFY(!watcher->isPolling());

        // Gone: the window follows, still without enumerating.
        f.bus.stop();
        QTRY_COMPARE(f.window->linkState(), DEVUVOVivude::LinkState::NotConnected);
        QCOMPARE(enumerations, 0);
    }
};

QTEST_MAIN(tst_DevuvovivudePresence)
#include "tst_devuvovivude_presence.moc"
