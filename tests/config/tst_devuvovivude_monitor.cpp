// File > Monitor bus... in the main window: the dialog, the monitor window listening on the
// virtual reader's tap while the window itself talks to the reader on the same bus, and the
// refusal to listen on the port the window talks through.

#include "../support/modalanswerer.h"
#include "../support/windowfixture.h"

#include "serial/monitorsetupdialog.h"
#include "widgets/buslogmodel.h"
#include "widgets/monitorwindow.h"

#include <QAction>
#include <QPushButton>
#include <QtTest>

#include <unistd.h>

namespace {

QAction* monitorAction(DEVUVOVivude& window)
{
    return window.findChild<QAction*>(QStringLiteral("actionMonitorBus"));
}

// Types the port into the dialog and accepts it.
ModalAnswerer::Handler choosePort(const QString& port)
{
    return [port](QWidget* dialog) {
        if (auto* setup = qobject_cast<MonitorSetupDialog*>(dialog)) {
            setup->findChild<QComboBox*>(QStringLiteral("portCombo"))->setEditText(port);
            setup->accept();
            return true;
        }
        return ModalAnswerer::acceptDefault(dialog);
    };
}

} // namespace

class tst_DEVUVOVivude_Monitor : public QObject
{
    Q_OBJECT

private slots:
    void inTheFileMenu();
    void hearsTheWindowsOwnTraffic();
    void refusedOnThePortInUse_data();
    void refusedOnThePortInUse();
};

void tst_DEVUVOVivude_Monitor::inTheFileMenu()
{
    WindowFixture f;
    QAction* action = monitorAction(*f.window);
    QVERIFY(action);
    QCOMPARE(action->text(), QStringLiteral("&Monitor bus..."));

    // The dialog starts with the program's own line settings; Cancel leaves nothing behind.
    f.store("RS485/Baud", 19200);
    f.store("RS485/Parity", int(QSerialPort::EvenParity));
    BusMonitor::Settings offered;
    ModalAnswerer answerer([&offered](QWidget* dialog) {
        if (auto* setup = qobject_cast<MonitorSetupDialog*>(dialog)) {
            offered = setup->settings();
            setup->reject();
            return true;
        }
        return false;
    });
    action->trigger();
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(offered.baud, 19200);
    QCOMPARE(offered.parity, QSerialPort::EvenParity);
    QCOMPARE(offered.stopBits, QSerialPort::OneStop);
    QVERIFY(!f.window->busMonitor());
}

void tst_DEVUVOVivude_Monitor::hearsTheWindowsOwnTraffic()
{
    WindowFixture f;
    f.bus.setTap(true);
    f.bus.addReader(95);
    QVERIFY(f.connectWithOptions(95));
    const QString tap = QString::fromStdString(f.bus.tapPath());

    ModalAnswerer answerer(choosePort(tap));
    monitorAction(*f.window)->trigger();
    MonitorWindow* monitor = f.window->busMonitor();
    QVERIFY(monitor);
    QVERIFY(monitor->isListening());
    QVERIFY(monitor->isVisible());
    QCOMPARE(monitor->portName(), tap);

    // The window reads the reader's settings; the monitor hears every frame of it.
    f.find<QPushButton>("readButton")->click();
    QTRY_COMPARE(f.status(), QStringLiteral("Config read"));
    const BusLogModel* frames = monitor->frames();
    QTRY_VERIFY(frames->rowCount() >= 20);
    QTRY_COMPARE(frames->rowCount() % 2, 0);
    for (int row = 0; row < frames->rowCount(); ++row)
        QCOMPARE(frames->kind(row), row % 2 == 0 ? BusKind::Request : BusKind::Reply);
    QCOMPARE(monitor->counts().addresses.value(95).requests, frames->rowCount() / 2);
    QCOMPARE(f.bus.tapBytesWritten(), uint64_t(0));

    // Closing the main window's monitor stops it; the menu opens it again on the same port.
    monitor->close();
    QVERIFY(!monitor->isListening());
    monitorAction(*f.window)->trigger();
    QVERIFY(monitor->isListening());
    QCOMPARE(answerer.seen.size(), 2);

    // Closing the main window closes the monitor and frees its port.
    f.window->show();
    QVERIFY(f.window->close());
    QVERIFY(!monitor->isVisible());
    QVERIFY(!monitor->isListening());
}

void tst_DEVUVOVivude_Monitor::refusedOnThePortInUse_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("the same name") << false;
    QTest::newRow("a link to it") << true;
}

void tst_DEVUVOVivude_Monitor::refusedOnThePortInUse()
{
    QFETCH(bool, throughLink);
    WindowFixture f;
    sim::VirtualReader& reader = f.bus.addReader(95);
    QVERIFY(f.connectWithOptions(95));
    QString port = QString::fromStdString(f.bus.devicePath());
    if (throughLink) {
        const QString link = QDir::temp().filePath(
            QStringLiteral("zoduvaziru-monitor-%1").arg(QCoreApplication::applicationPid()));
        QVERIFY(f.bus.publishLink(link.toStdString()));
        port = link;
    }
    const size_t requests = reader.received().size();

    ModalAnswerer answerer(choosePort(port));
    monitorAction(*f.window)->trigger();
    QCOMPARE(answerer.seen.size(), 2);
    QCOMPARE(answerer.seen.at(1).className, QStringLiteral("QMessageBox"));
    QVERIFY2(answerer.seen.at(1).text.contains("talks to the reader through " + port),
             qPrintable(answerer.seen.at(1).text));
    QVERIFY(!f.window->busMonitor() || !f.window->busMonitor()->isListening());

    // The window goes on talking to the reader.
    QCOMPARE(f.window->linkState(), DEVUVOVivude::LinkState::Connected);
    f.find<QPushButton>("readButton")->click();
    QTRY_COMPARE(f.status(), QStringLiteral("Config read"));
    QVERIFY(reader.received().size() > requests);
}

QTEST_MAIN(tst_DEVUVOVivude_Monitor)
#include "tst_devuvovivude_monitor.moc"
