#include "link/portwatcher.h"

#include "sim/virtualbus.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// The watcher hears the port come and go; it never looks by itself while nothing happens. So
// every return below is seen without a timer: a test that fails here with polling off is a
// watcher that would only notice by looking.
class tst_PortWatcher : public QObject
{
    Q_OBJECT

private slots:
    // A device node and a link to one behave alike: gone when the node, the link's target or
    // the link itself is gone, back when it is there again.
    void followsTheDeviceAwayAndBack_data()
    {
        QTest::addColumn<bool>("throughLink");
        QTest::addColumn<bool>("removeLink");
        QTest::newRow("device") << false << false;
        QTest::newRow("link, its device removed") << true << false;
        QTest::newRow("link removed and restored") << true << true;
    }

    void followsTheDeviceAwayAndBack()
    {
        QFETCH(bool, throughLink);
        QFETCH(bool, removeLink);
        QTemporaryDir dir;
        QTemporaryDir devices; // the link's target lives in another folder, as in /dev
        const QString device = devices.filePath("ttyX");
        const QString watched = throughLink ? dir.filePath("by-id") : device;
        const QString removed = removeLink ? watched : device;
        QVERIFY(QFile(device).open(QIODevice::WriteOnly));
        if (throughLink)
            QVERIFY(QFile::link(device, watched));

        PortWatcher watcher;
        QSignalSpy gone(&watcher, &PortWatcher::disappeared);
        QSignalSpy back(&watcher, &PortWatcher::returned);
        watcher.watch("port", watched);
        QVERIFY(watcher.isPresent());
        QVERIFY(!watcher.isPolling());

        QVERIFY(QFile::remove(removed));
        QTRY_COMPARE(gone.count(), 1);
        QVERIFY(!watcher.isPresent());
        QVERIFY(!watcher.isPolling());
        if (removeLink)
            QVERIFY(QFile::link(device, watched));
        else
            QVERIFY(QFile(device).open(QIODevice::WriteOnly));
        QTRY_COMPARE(back.count(), 1);
        QCOMPARE(back.at(0).at(0).toString(), QString("port"));
        QCOMPARE(gone.count(), 1);
        QVERIFY(!watcher.isPolling());
    }

    // A virtual reader's link: the pseudo-terminal closes with the link and is made again as
    // another one, and the link leads to the new one. Its folder may even go with it.
    void followsAPseudoTerminalLinkMadeAgain_data()
    {
        QTest::addColumn<bool>("folderGoes");
        QTest::newRow("link in its folder") << false;
        QTest::newRow("folder made again too") << true;
    }

    void followsAPseudoTerminalLinkMadeAgain()
    {
        QFETCH(bool, folderGoes);
        QTemporaryDir dir;
        const QString folder = dir.filePath("by-id");
        QVERIFY(QDir().mkpath(folder));
        const std::string link = (folder + "/reader").toStdString();
        sim::VirtualBus bus;
        QVERIFY(bus.start() && bus.publishLink(link));
        const std::string firstDevice = bus.devicePath();

        PortWatcher watcher;
        QSignalSpy gone(&watcher, &PortWatcher::disappeared);
        QSignalSpy back(&watcher, &PortWatcher::returned);
        watcher.watch(QString::fromStdString(link), QString::fromStdString(link));
        QVERIFY(watcher.isPresent());

        bus.stop();
        if (folderGoes)
            QVERIFY(QDir(folder).removeRecursively());
        QTRY_COMPARE(gone.count(), 1);
        QVERIFY(!watcher.isPolling());
        if (folderGoes)
            QVERIFY(QDir().mkpath(folder));
        QVERIFY(bus.start() && bus.publishLink(link));
        QTRY_COMPARE(back.count(), 1);
        QCOMPARE(back.at(0).at(0).toString(), QString::fromStdString(link));
        QVERIFY(bus.devicePath() != firstDevice || gone.count() == 1);
        QVERIFY(!watcher.isPolling());
    }

    // A port that failed while its device stayed (the window closed it): the next look that
    // finds the device reports it returned, so the window takes it up again; once.
    void expectedReturnIsReportedWhileTheDeviceStays()
    {
        QTemporaryDir dir;
        const QString device = dir.filePath("ttyX");
        QVERIFY(QFile(device).open(QIODevice::WriteOnly));
        PortWatcher watcher;
        QSignalSpy back(&watcher, &PortWatcher::returned);
        watcher.watch("port", device);
        watcher.expectReturn();
        QVERIFY(watcher.isPolling());
        QTRY_COMPARE(back.count(), 1);
        QVERIFY(!watcher.isPolling());
        QTest::qWait(2 * PortWatcher::RetryMs);
        QCOMPARE(back.count(), 1);
    }

    // A gateway announces nothing: it is tried by a timer, but only while it is away.
    void gatewayIsTriedOnlyWhileAway()
    {
        PortWatcher watcher;
        watcher.watch("tcp://127.0.0.1:1", QString());
        QVERIFY(watcher.isPresent());
        QVERIFY(!watcher.isPolling());
        QVERIFY(watcher.watchedFolders().isEmpty());
        watcher.expectReturn();
        QVERIFY(watcher.isPolling());
        watcher.stop();
        QVERIFY(!watcher.isPolling());
    }
};

QTEST_MAIN(tst_PortWatcher)
#include "tst_portwatcher.moc"
