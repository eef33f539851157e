#include "widgets/logexport.h"

#include <QBuffer>
#include <QTableWidget>
#include <QtTest>

namespace {

// Accepts the first `room` bytes, then refuses every write, like a full disk.
class FullDevice : public QIODevice
{
public:
    explicit FullDevice(qint64 room) : room(room) { open(QIODevice::WriteOnly); }

    QByteArray written;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override
    {
        const qint64 taken = qMin(length, room - written.size());
        if (taken <= 0)
            return -1;
        written.append(data, int(taken));
        return taken;
    }

private:
    qint64 room;
};

void addRow(QTableWidget& table, const QStringList& cells)
{
    const int row = table.rowCount();
    table.setRowCount(row + 1);
    for (int column = 0; column < cells.size(); ++column)
        table.setItem(row, column, new QTableWidgetItem(cells.at(column)));
}

} // namespace

class TestLogExport : public QObject
{
    Q_OBJECT

private slots:
    void emptyTableGivesHeaderOnly();
    void cellsPassUnchanged();
    void shortWriteIsReported_data();
    void shortWriteIsReported();
};

void TestLogExport::emptyTableGivesHeaderOnly()
{
    QTableWidget table(0, 3);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QVERIFY(LogExport::write(table, out));
    QCOMPARE(out.data(), QByteArray("#Time\tDirection\tData\n"));
}

void TestLogExport::cellsPassUnchanged()
{
    QTableWidget table(0, 3);
    addRow(table, {"t1", ">>", "a\tb"});
    addRow(table, {"t2"}); // cells never set are written as empty fields
    addRow(table, {"t3", "<<", "x\ny"});

    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QVERIFY(LogExport::write(table, out));
    QCOMPARE(out.data(), QByteArray("#Time\tDirection\tData\n"
                                    "t1\t>>\ta\tb\n"
                                    "t2\t\t\n"
                                    "t3\t<<\tx\ny\n"));
}

void TestLogExport::shortWriteIsReported_data()
{
    QTest::addColumn<int>("room");

    QTest::newRow("nothing fits") << 0;
    QTest::newRow("inside the header") << 10;
    QTest::newRow("inside the last row") << 40;
}

void TestLogExport::shortWriteIsReported()
{
    QFETCH(int, room);

    QTableWidget table(0, 3);
    addRow(table, {"t1", ">>", "01 03"});
    addRow(table, {"t2", "<<", "01 83"});
    FullDevice out(room);

    QVERIFY(!LogExport::write(table, out));
    QCOMPARE(out.written.size(), room);
}

QTEST_MAIN(TestLogExport)
#include "tst_logexport.moc"
