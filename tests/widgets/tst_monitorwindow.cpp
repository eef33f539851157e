// The bus monitor window listening on the virtual reader's tap while a libmodbus master drives
// the bus: the frames as they come, the counts of each address, filter, Clear, Stop and a port
// that fails while listening. The tap's other side records whatever a listener writes: the
// monitor must never write a byte.

#include "../sim/modbusmaster.h"
#include "../sim/rawline.h"
#include "link/rtuframe.h"
#include "sim/virtualbus.h"
#include "widgets/buslogmodel.h"
#include "widgets/monitorwindow.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPort>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>

namespace {

constexpr char Key[] = "A0A1A2A3A4A5";

struct TappedBus
{
    sim::VirtualBus bus;
    MonitorWindow window;

    bool start()
    {
        bus.addReader(7);
        bus.setTap(true);
        std::string error;
        if (!bus.start(&error)) {
            qWarning("bus: %s", error.c_str());
            return false;
        }
        QString reason;
        if (!window.start(settings(), &reason)) {
            qWarning("monitor: %s", qPrintable(reason));
            return false;
        }
        return true;
    }

    BusMonitor::Settings settings() const
    {
        BusMonitor::Settings settings;
        settings.port = QString::fromStdString(bus.tapPath());
        return settings;
    }

    template <typename T> T* find(const char* name) const
    {
        return window.findChild<T*>(QLatin1String(name));
    }

    QAbstractItemModel* frames() const { return find<QTableView>("framesTable")->model(); }

    QString cell(int row, int column) const
    {
        return frames()->index(row, column).data().toString();
    }

    QStringList column(int column) const
    {
        QStringList texts;
        for (int row = 0; row < frames()->rowCount(); ++row)
            texts << cell(row, column);
        return texts;
    }

    // The counts table's row of an address: requests, replies, exceptions, CRC errors, no reply.
    QStringList countsOf(int address) const
    {
        const QTableWidget* table = find<QTableWidget>("countsTable");
        for (int row = 0; row < table->rowCount(); ++row) {
            if (table->item(row, 0)->text() != QString::number(address))
                continue;
            QStringList counts;
            for (int c = 1; c < table->columnCount(); ++c)
                counts << table->item(row, c)->text();
            return counts;
        }
        return {};
    }

    void filter(const QString& text) const
    {
        QLineEdit* edit = find<QLineEdit>("filterEdit");
        edit->setText(text);
        emit edit->returnPressed();
    }
};

// A poll, a read the reader refuses, a key written through the tunnel and a reader that is not
// there.
void drive(const std::string& device)
{
    ModbusMaster plc(device, 7, 150);
    QVERIFY(plc.isConnected());
    QCOMPARE(plc.pendingSize(), std::optional<int>(0));
    QVERIFY(!plc.readRegisters(400, 2));
    QVERIFY(plc.writeCommand(std::string("AT+KA") + Key));
    plc.setAddress(9);
    QVERIFY(!plc.pendingSize());
}

} // namespace

class tst_MonitorWindow : public QObject
{
    Q_OBJECT

private slots:
    void showsTheBusLive();
    void filterAndClear();
    void stopReleasesThePort();
    void portLostIsShown();
    void portThatCannotBeOpened_data();
    void portThatCannotBeOpened();
};

void tst_MonitorWindow::showsTheBusLive()
{
    TappedBus tapped;
    QVERIFY(tapped.start());
    QVERIFY(tapped.window.isListening());
    QVERIFY(tapped.find<QLabel>("stateLabel")->text().contains(tapped.settings().port));
    QVERIFY(tapped.find<QLabel>("stateLabel")->text().contains("115200 8N1"));
    drive(tapped.bus.devicePath());

    // The request to address 9 is known to be unanswered once listening ends.
    QTRY_COMPARE(tapped.frames()->rowCount(), 7);
    tapped.find<QPushButton>("stopButton")->click();
    QCOMPARE(tapped.column(BusLogModel::KindColumn),
             QStringList({"request", "reply", "request", "exception 2", "request", "reply",
                          "request, no reply"}));
    QCOMPARE(tapped.cell(0, BusLogModel::BytesColumn), QStringLiteral("07 04 00 00 00 01 31 AC"));
    QCOMPARE(tapped.cell(0, BusLogModel::DecodedColumn),
             QStringLiteral("Address 7 · Read input registers 0"));
    QCOMPARE(tapped.cell(3, BusLogModel::DecodedColumn),
             QStringLiteral("Address 7 · Read holding registers: exception 2 (illegal data "
                            "address)"));
    QVERIFY(
        QDateTime::fromString(tapped.cell(0, BusLogModel::TimeColumn), "yyyy.MM.dd hh:mm:ss.zzz")
            .isValid());
    // The gap is the quiet before a frame, in milliseconds to a tenth.
    for (const QString& gap : tapped.column(BusLogModel::GapColumn))
        QVERIFY2(QRegularExpression("^\\d+\\.\\d$").match(gap).hasMatch(), qPrintable(gap));

    // The key is masked unless asked for.
    const QString masked = "\"AT+KA************\"";
    QVERIFY2(tapped.cell(4, BusLogModel::DecodedColumn).endsWith(masked),
             qPrintable(tapped.cell(4, BusLogModel::DecodedColumn)));
    QVERIFY(!tapped.column(BusLogModel::BytesColumn).join(' ').contains("41 30 41 31"));
    tapped.find<QCheckBox>("showKeysCheck")->setChecked(true);
    QVERIFY(tapped.cell(4, BusLogModel::DecodedColumn).contains(Key));
    QVERIFY(tapped.cell(4, BusLogModel::BytesColumn).contains("41 30 41 31"));

    QCOMPARE(tapped.countsOf(7), QStringList({"3", "2", "1", "0", "0"}));
    QCOMPARE(tapped.countsOf(9), QStringList({"1", "0", "0", "0", "1"}));
    QVERIFY(tapped.find<QLabel>("totalsLabel")->text().startsWith("7 frames, 0 CRC errors"));

    // Not a byte from the monitor reached the wires.
    QCOMPARE(tapped.bus.tapBytesWritten(), uint64_t(0));
}

void tst_MonitorWindow::filterAndClear()
{
    TappedBus tapped;
    QVERIFY(tapped.start());
    drive(tapped.bus.devicePath());
    QTRY_COMPARE(tapped.frames()->rowCount(), 7);

    tapped.filter("outcome:exception");
    QCOMPARE(tapped.column(BusLogModel::KindColumn), QStringList({"exception 2"}));
    tapped.filter("address:9");
    QCOMPARE(tapped.frames()->rowCount(), 1);
    tapped.filter("direction:<<");
    QCOMPARE(tapped.column(BusLogModel::KindColumn),
             QStringList({"reply", "exception 2", "reply"}));
    // Hidden key digits are not found.
    tapped.filter(Key);
    QCOMPARE(tapped.frames()->rowCount(), 0);

    tapped.find<QPushButton>("clearButton")->click();
    QCOMPARE(tapped.frames()->rowCount(), 0);
    QCOMPARE(tapped.find<QTableWidget>("countsTable")->rowCount(), 0);

    // Frames that come after Clear are shown and counted, still filtered.
    tapped.filter("address:7");
    {
        ModbusMaster plc(tapped.bus.devicePath(), 7, 150);
        QVERIFY(plc.pendingSize()); // the reply to the key command waits
    }
    QTRY_COMPARE(tapped.frames()->rowCount(), 2);
    QTRY_COMPARE(tapped.countsOf(7), QStringList({"1", "1", "0", "0", "0"}));
    QVERIFY(tapped.cell(1, BusLogModel::DecodedColumn)
                .startsWith(QStringLiteral("Address 7 · Read input registers 0: ")));
}

void tst_MonitorWindow::stopReleasesThePort()
{
    TappedBus tapped;
    QVERIFY(tapped.start());
    QSignalSpy changed(&tapped.window, &MonitorWindow::listeningChanged);
    auto* stop = tapped.find<QPushButton>("stopButton");
    auto* listen = tapped.find<QPushButton>("listenButton");
    QVERIFY(stop->isEnabled());
    QVERIFY(!listen->isEnabled());
    stop->click();
    QCOMPARE(changed.count(), 1);
    QVERIFY(!tapped.window.isListening());
    QVERIFY(listen->isEnabled());

    // Another program can have the port now.
    {
        QSerialPort other;
        other.setPortName(tapped.settings().port);
        QVERIFY2(other.open(QIODevice::ReadWrite), qPrintable(other.errorString()));
    }
    // Listen takes it again and the frames go on.
    listen->click();
    QVERIFY(tapped.window.isListening());
    {
        ModbusMaster plc(tapped.bus.devicePath(), 7, 150);
        QCOMPARE(plc.pendingSize(), std::optional<int>(0));
    }
    QTRY_COMPARE(tapped.frames()->rowCount(), 2);
    // Closing the window stops listening too.
    tapped.window.show();
    QVERIFY(tapped.window.close() || !tapped.window.isVisible());
    QVERIFY(!tapped.window.isListening());
    QSerialPort other;
    other.setPortName(tapped.settings().port);
    QVERIFY2(other.open(QIODevice::ReadWrite), qPrintable(other.errorString()));
}

void tst_MonitorWindow::portLostIsShown()
{
    TappedBus tapped;
    QVERIFY(tapped.start());
    auto* error = tapped.find<QLabel>("errorLabel");
    QVERIFY(error->isHidden());
    // The adapter goes: the tap's device disappears.
    tapped.bus.stop();
    QTRY_VERIFY(!tapped.window.isListening());
    QVERIFY(!error->isHidden());
    QVERIFY2(error->text().contains(tapped.settings().port), qPrintable(error->text()));
    QVERIFY(error->text().contains("failed while listening"));
    QVERIFY(tapped.find<QLabel>("stateLabel")->text().startsWith("Not listening"));
}

void tst_MonitorWindow::portThatCannotBeOpened_data()
{
    QTest::addColumn<QString>("port");
    QTest::newRow("no such port") << "/dev/zoduvaziru-no-such-port";
    QTest::newRow("not a serial port") << "/dev/null";
}

void tst_MonitorWindow::portThatCannotBeOpened()
{
    QFETCH(QString, port);
    MonitorWindow window;
    BusMonitor::Settings settings;
    settings.port = port;
    QString reason;
    QVERIFY(!window.start(settings, &reason));
    QVERIFY(!reason.isEmpty());
    QVERIFY(!window.isListening());
    auto* error = window.findChild<QLabel*>("errorLabel");
    QVERIFY(!error->isHidden());
    QVERIFY2(error->text().startsWith("Cannot listen on " + port), qPrintable(error->text()));
}

QTEST_MAIN(tst_MonitorWindow)
#include "tst_monitorwindow.moc"
