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
#include <QMessageBox>
#include <QPushButton>
#include <QSerialPort>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr char Key[] = "A0A1A2A3A4A5";

// Exports to a name the test gives, without a file dialog.
class ExportingMonitor : public MonitorWindow
{
public:
    QString fileName;

protected:
    QString exportFileName() override { return fileName; }
};

struct TappedBus
{
    sim::VirtualBus bus;
    ExportingMonitor window;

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
        // Let the clear button's fade run out: an animation still running when the window
        // goes is never freed.
        QTest::qWait(200);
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
    void exportsEveryFrame_data();
    void exportsEveryFrame();
    void failedExportIsSaid();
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

void tst_MonitorWindow::exportsEveryFrame_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("lineEnd");
    QTest::addColumn<QString>("firstRow"); // how the first row starts: its time and gap
    QTest::addColumn<QString>("keyFrame"); // the reading of the key command, as written
    QTest::newRow("tab-separated")
        << "frames.txt"
        << "#Time\tGap (ms)\tBytes\tKind\tDecoded"
        << "\n"
        << "^\\d{4}\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\t\\d+\\.\\d\t07 04 "
        << "\tAddress 7 · Write registers 0–8: \"AT+KA************\"";
    QTest::newRow("comma-separated")
        << "frames.csv"
        << "Time,Gap (ms),Bytes,Kind,Decoded"
        << "\r\n"
        << "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}([+-]\\d\\d:\\d\\d|Z),\\d+\\.\\d,07 "
           "04 "
        << ",\"Address 7 · Write registers 0–8: \"\"AT+KA************\"\"\"";
}

void tst_MonitorWindow::exportsEveryFrame()
{
    QFETCH(QString, name);
    QFETCH(QString, header);
    QFETCH(QString, lineEnd);
    QFETCH(QString, firstRow);
    QFETCH(QString, keyFrame);
    TappedBus tapped;
    auto* exportButton = tapped.find<QPushButton>("exportButton");
    QVERIFY(!exportButton->isEnabled());
    QVERIFY(tapped.start());
    drive(tapped.bus.devicePath());
    QTRY_COMPARE(tapped.frames()->rowCount(), 7);
    QVERIFY(exportButton->isEnabled());
    // Neither the filter nor Show keys changes what is exported.
    tapped.filter("address:9");
    tapped.find<QCheckBox>("showKeysCheck")->setChecked(true);

    QTemporaryDir dir;
    tapped.window.fileName = dir.filePath(name);
    exportButton->click();
    QFile file(tapped.window.fileName);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY(text.endsWith(lineEnd));
    const QStringList lines = text.split(lineEnd);
    QCOMPARE(lines.size(), 1 + 7 + 1);
    QCOMPARE(lines.at(0), header);
    QVERIFY2(QRegularExpression(firstRow).match(lines.at(1)).hasMatch(), qPrintable(lines.at(1)));
    QVERIFY2(lines.at(5).endsWith(keyFrame), qPrintable(lines.at(5)));
    QVERIFY(!text.contains(Key));
    QVERIFY(!text.contains("41 30 41 31"));
}

void tst_MonitorWindow::failedExportIsSaid()
{
    TappedBus tapped;
    QVERIFY(tapped.start());
    drive(tapped.bus.devicePath());
    QTRY_COMPARE(tapped.frames()->rowCount(), 7);
    QTemporaryDir dir;
    tapped.window.fileName = dir.filePath("no-such-folder/frames.csv");
    QString said;
    QTimer::singleShot(0, [&said] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            said = box->text();
            box->accept();
        }
    });
    tapped.find<QPushButton>("exportButton")->click();
    QVERIFY2(said.startsWith("Cannot write to " + tapped.window.fileName), qPrintable(said));
    QVERIFY(!QFile::exists(tapped.window.fileName));
}

QTEST_MAIN(tst_MonitorWindow)
#include "tst_monitorwindow.moc"
