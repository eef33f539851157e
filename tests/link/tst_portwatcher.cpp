#include "link/portwatcher.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class tst_PortWatcher : public QObject
{
    Q_OBJECT

private slots:
    // A device node and a link to one behave alike: gone when the node (or the link's
    // target) is gone, back when it is there again.
    void followsTheDeviceAwayAndBack_data()
    {
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("device") << false;
        QTest::newRow("link to it") << true;
    }

    void followsTheDeviceAwayAndBack()
    {
        QFETCH(bool, throughLink);
        QTemporaryDir dir;
        const QString device = dir.filePath("ttyX");
        const QString watched = throughLink ? dir.filePath("by-id") : device;
        QVERIFY(QFile(device).open(QIODevice::WriteOnly));
        if (throughLink)
            QVERIFY(QFile::link(device, watched));

        PortWatcher watcher;
        QSignalSpy gone(&watcher, &PortWatcher::disappeared);
        QSignalSpy back(&watcher, &PortWatcher::returned);
        watcher.watch("port", watched);
        QVERIFY(watcher.isPresent());

        QVERIFY(QFile::remove(device));
        QTRY_COMPARE(gone.count(), 1);
        QVERIFY(!watcher.isPresent());
        QVERIFY(QFile(device).open(QIODevice::WriteOnly));
        QTRY_COMPARE(back.count(), 1);
        QCOMPARE(back.at(0).at(0).toString(), QString("port"));
        QCOMPARE(gone.count(), 1);
    }

    // A port that failed while its device stayed (the window closed it): the next look that
    // finds the device reports it returned, so the window takes it up again.
    void expectedReturnIsReportedWhileTheDeviceStays()
    {
        QTemporaryDir dir;
        const QString device = dir.filePath("ttyX");
        QVERIFY(QFile(device).open(QIODevice::WriteOnly));
        PortWatcher watcher;
        QSignalSpy back(&watcher, &PortWatcher::returned);
        watcher.watch("port", device);
        watcher.expectReturn();
        QTRY_COMPARE(back.count(), 1);
        QTest::qWait(2 * PortWatcher::IntervalMs);
        QCOMPARE(back.count(), 1);
    }
};

QTEST_MAIN(tst_PortWatcher)
#include "tst_portwatcher.moc"
