#include "widgets/logwindow.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Answers the export with a fixed file name instead of a file dialog.
class ScriptedLogWindow : public LogWindow
{
public:
    QString chosen;
    int asked = 0;

protected:
    QString exportFileName() override
    {
        ++asked;
        return chosen;
    }
};

// Polls for the next modal dialog and hands it to `answer`, which must close it. Gives up after a
// few seconds, so a dialog that never comes fails the test instead of hanging it.
class ModalAnswerer : public QObject
{
public:
    explicit ModalAnswerer(std::function<void(QWidget*)> answer) : answer(std::move(answer))
    {
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, this, [this] { poll(); });
        timer.start();
    }

private:
    void poll()
    {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer.stop();
            answer(modal);
        } else if (++polls > 500) {
            timer.stop();
        }
    }

    std::function<void(QWidget*)> answer;
    QTimer timer;
    int polls = 0;
};

// What a message box said before it was answered with OK.
struct MessageSeen
{
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    bool wasMessageBox = false;

    void answer(QWidget* modal)
    {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box) {
            wasMessageBox = true;
            title = box->windowTitle();
            text = box->text();
            buttons = box->standardButtons();
        }
        modal->close();
    }
};

template <class T> T* child(QWidget& window, const char* name)
{
    T* found = window.findChild<T*>(QLatin1String(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

QTableWidget* table(QWidget& window)
{
    return child<QTableWidget>(window, "logTable");
}

QPushButton* exportButton(QWidget& window)
{
    return child<QPushButton>(window, "exportButton");
}

QByteArray contents(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& fileName, const QByteArray& data)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        qFatal("cannot prepare %s", qPrintable(fileName));
}

// Every file under `root` with its contents, to show that nothing was added or changed.
QMap<QString, QByteArray> snapshot(const QString& root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path, it.fileInfo().isFile() ? contents(path) : QByteArray("<dir>"));
    }
    return files;
}

// Lowers this process's file size limit for its lifetime, so writes past it fail with EFBIG.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }

private:
    rlimit saved{};
    void (*previousHandler)(int) = nullptr;
};

const QString dateTimeFormat = QStringLiteral("yyyy.MM.dd hh:mm:ss");

} // namespace

class TestLogWindow : public QObject
{
    Q_OBJECT

private slots:
    void freshWindow();
    void warningLabelIsRedWithBoldKeywords();
    void appendRecordsEntry();
    void clearRestoresHeaders();
    void exportIsTabSeparatedUtf8();
    void exportAsksThroughSaveDialog();
    void cancelledSaveDialogWritesNothing();
    void unwritableTarget_data();
    void unwritableTarget();
    void closeOnlyHides();
};

void TestLogWindow::freshWindow()
{
    LogWindow window;
    QCOMPARE(window.objectName(), QStringLiteral("LogWindow"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Log"));
    QCOMPARE(window.size(), QSize(632, 467));
    QVERIFY(window.isHidden());

    QTableWidget* logTable = table(window);
    QCOMPARE(logTable->columnCount(), 3);
    QCOMPARE(logTable->rowCount(), 0);
    QCOMPARE(logTable->horizontalHeaderItem(0)->text(), QStringLiteral("Time"));
    QCOMPARE(logTable->horizontalHeaderItem(1)->text(), QString());
    QCOMPARE(logTable->horizontalHeaderItem(2)->text(), QStringLiteral("Data"));
    QVERIFY(logTable->horizontalHeader()->stretchLastSection());
    QVERIFY(!exportButton(window)->isEnabled());

    auto* label = child<QLabel>(window, "label");
    auto* clear = child<QPushButton>(window, "clearButton");
    QCOMPARE(clear->text(), QStringLiteral("Clear"));
    QCOMPARE(exportButton(window)->text(), QStringLiteral("Export"));
    QVERIFY(label->wordWrap());

    auto* vertical = child<QVBoxLayout>(window, "verticalLayout");
    auto* horizontal = child<QHBoxLayout>(window, "horizontalLayout");
    QCOMPARE(window.layout(), vertical);
    QCOMPARE(vertical->count(), 3);
    QCOMPARE(vertical->itemAt(0)->widget(), label);
    QCOMPARE(vertical->itemAt(1)->widget(), logTable);
    QCOMPARE(vertical->itemAt(2)->layout(), horizontal);
    QCOMPARE(horizontal->count(), 3);
    QVERIFY(horizontal->itemAt(0)->spacerItem());
    QCOMPARE(horizontal->itemAt(1)->widget(), clear);
    QCOMPARE(horizontal->itemAt(2)->widget(), exportButton(window));
}

void TestLogWindow::warningLabelIsRedWithBoldKeywords()
{
    LogWindow window;
    QTextDocument document;
    document.setHtml(child<QLabel>(window, "label")->text());
    QCOMPARE(document.blockCount(), 1);

    const QTextBlock paragraph = document.firstBlock();
    QCOMPARE(paragraph.text(), QStringLiteral("WARNING: these are the calculated values (what "
                                              "should have been sent and received), not the "
                                              "actual data."));
    QStringList bold;
    for (auto it = paragraph.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        QCOMPARE(fragment.charFormat().foreground().color(), QColor(QStringLiteral("#ef2929")));
        if (fragment.charFormat().fontWeight() >= QFont::DemiBold)
            bold << fragment.text();
    }
    QCOMPARE(bold, QStringList({"WARNING", "calculated"}));
}

void TestLogWindow::appendRecordsEntry()
{
    LogWindow window;
    QTableWidget* logTable = table(window);

    const QDateTime before = QDateTime::currentDateTime();
    window.append(QStringLiteral(">>"), QStringLiteral("01 03 00 00 00 01 84 0A"));
    const QDateTime after = QDateTime::currentDateTime();
    window.append(QStringLiteral("<<"), QStringLiteral("01 03 02 00 2A 38 5B"));

    QCOMPARE(logTable->rowCount(), 2);
    const QString time = logTable->item(0, 0)->text();
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}\\.\\d{2}\\.\\d{2} \\d{2}:\\d{2}:\\d{2}$"))
                 .match(time)
                 .hasMatch(),
             qPrintable(time));
    const QDateTime recorded = QDateTime::fromString(time, dateTimeFormat);
    QVERIFY(recorded >= before.addMSecs(-before.time().msec()));
    QVERIFY(recorded <= after);

    QCOMPARE(logTable->item(0, 1)->text(), QStringLiteral(">>"));
    QCOMPARE(logTable->item(0, 2)->text(), QStringLiteral("01 03 00 00 00 01 84 0A"));
    QCOMPARE(logTable->item(1, 1)->text(), QStringLiteral("<<"));
    QCOMPARE(logTable->item(1, 2)->text(), QStringLiteral("01 03 02 00 2A 38 5B"));
    QVERIFY(exportButton(window)->isEnabled());
    QVERIFY(window.isHidden());
}

void TestLogWindow::clearRestoresHeaders()
{
    QTemporaryDir dir;
    ScriptedLogWindow window;
    QTableWidget* logTable = table(window);
    window.append(QStringLiteral(">>"), QStringLiteral("first"));
    window.append(QStringLiteral("<<"), QStringLiteral("second"));
    logTable->setHorizontalHeaderLabels({"x", "y", "z"});

    child<QPushButton>(window, "clearButton")->click();

    QCOMPARE(logTable->rowCount(), 0);
    QCOMPARE(logTable->columnCount(), 3);
    QCOMPARE(logTable->horizontalHeaderItem(0)->text(), QStringLiteral("Time"));
    QCOMPARE(logTable->horizontalHeaderItem(1)->text(), QString());
    QCOMPARE(logTable->horizontalHeaderItem(2)->text(), QStringLiteral("Data"));
    QVERIFY(!exportButton(window)->isEnabled());

    window.append(QStringLiteral(">>"), QStringLiteral("third"));
    QCOMPARE(logTable->rowCount(), 1);
    QCOMPARE(logTable->item(0, 2)->text(), QStringLiteral("third"));

    window.chosen = dir.filePath(QStringLiteral("log.tsv"));
    exportButton(window)->click();
    QCOMPARE(contents(window.chosen),
             "#Time\tDirection\tData\n" + logTable->item(0, 0)->text().toUtf8() + "\t>>\tthird\n");
}

void TestLogWindow::exportIsTabSeparatedUtf8()
{
    QTemporaryDir dir;
    ScriptedLogWindow window;
    window.chosen = dir.filePath(QStringLiteral("log.tsv"));
    // An older, longer export must be replaced, not overwritten in place.
    writeFile(window.chosen, QByteArray(4096, 'x'));
    window.append(QStringLiteral(">>"), QStringLiteral("01 10 00 00"));
    window.append(QStringLiteral("<<"), QString::fromUtf8("Ответ µ"));

    exportButton(window)->click();

    QCOMPARE(window.asked, 1);
    const QByteArray time0 = table(window)->item(0, 0)->text().toUtf8();
    const QByteArray time1 = table(window)->item(1, 0)->text().toUtf8();
    const QByteArray expected = "#Time\tDirection\tData\n" + time0 + "\t>>\t01 10 00 00\n" + time1 +
                                "\t<<\t\xd0\x9e\xd1\x82\xd0\xb2\xd0\xb5\xd1\x82 \xc2\xb5\n";
    QCOMPARE(contents(window.chosen), expected);
    QCOMPARE(contents(window.chosen).count('\n'), 3);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"log.tsv"});
}

void TestLogWindow::exportAsksThroughSaveDialog()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("chosen.log"));
    LogWindow window;
    window.append(QStringLiteral(">>"), QStringLiteral("01 03"));

    QString caption;
    bool wasFileDialog = false;
    ModalAnswerer answerer([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        wasFileDialog = true;
        caption = dialog->windowTitle();
        dialog->selectFile(target);
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept is protected
    });
    exportButton(window)->click();

    QVERIFY(wasFileDialog);
    QCOMPARE(caption, QStringLiteral("Save As"));
    QVERIFY(contents(target).startsWith("#Time\tDirection\tData\n"));
    QVERIFY(contents(target).endsWith("\t>>\t01 03\n"));
}

void TestLogWindow::cancelledSaveDialogWritesNothing()
{
    QTemporaryDir dir;
    LogWindow window;
    window.append(QStringLiteral(">>"), QStringLiteral("01 03"));

    bool wasFileDialog = false;
    ModalAnswerer answerer([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog) {
            wasFileDialog = true;
            dialog->selectFile(dir.filePath(QStringLiteral("never.log")));
        }
        modal->close();
    });
    exportButton(window)->click();

    QVERIFY(wasFileDialog);
    QVERIFY(QDir(dir.path()).isEmpty());
    QCOMPARE(table(window)->rowCount(), 1);
}

enum class Obstacle
{
    ParentIsFile,
    MissingDirectory,
    ReadOnlyDirectory,
    DiskFull
};
Q_DECLARE_METATYPE(Obstacle)

void TestLogWindow::unwritableTarget_data()
{
    QTest::addColumn<Obstacle>("obstacle");
    QTest::addColumn<int>("reason"); // the errno the system reports

    QTest::newRow("parent is a file") << Obstacle::ParentIsFile << ENOTDIR;
    QTest::newRow("missing directory") << Obstacle::MissingDirectory << ENOENT;
    QTest::newRow("read-only directory") << Obstacle::ReadOnlyDirectory << EACCES;
    QTest::newRow("write fails midway") << Obstacle::DiskFull << EFBIG;
}

void TestLogWindow::unwritableTarget()
{
    QFETCH(Obstacle, obstacle);
    QFETCH(int, reason);

    QTemporaryDir dir;
    const QByteArray previous = "previous export\n";
    ScriptedLogWindow window;
    for (int i = 0; i < 5; ++i)
        window.append(QStringLiteral(">>"), QStringLiteral("01 03 00 00 00 01 84 0A"));

    switch (obstacle) {
    case Obstacle::ParentIsFile:
        writeFile(dir.filePath(QStringLiteral("plain")), previous);
        window.chosen = dir.filePath(QStringLiteral("plain/log.tsv"));
        break;
    case Obstacle::MissingDirectory:
        window.chosen = dir.filePath(QStringLiteral("missing/log.tsv"));
        break;
    case Obstacle::ReadOnlyDirectory:
        if (geteuid() == 0)
            QSKIP("permissions do not hold back root");
        QDir(dir.path()).mkdir(QStringLiteral("locked"));
        window.chosen = dir.filePath(QStringLiteral("locked/log.tsv"));
        writeFile(window.chosen, previous);
        QFile::setPermissions(dir.filePath(QStringLiteral("locked")),
                              QFile::ReadOwner | QFile::ExeOwner);
        break;
    case Obstacle::DiskFull:
        window.chosen = dir.filePath(QStringLiteral("log.tsv"));
        writeFile(window.chosen, previous);
        break;
    }
    const QMap<QString, QByteArray> before = snapshot(dir.path());

    MessageSeen seen;
    ModalAnswerer answerer([&](QWidget* modal) { seen.answer(modal); });
    {
        std::unique_ptr<FileSizeLimit> limit;
        if (obstacle == Obstacle::DiskFull)
            limit = std::make_unique<FileSizeLimit>(40);
        exportButton(window)->click();
    }
    QFile::setPermissions(dir.filePath(QStringLiteral("locked")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QVERIFY(seen.wasMessageBox);
    QCOMPARE(seen.title, QStringLiteral("Save Log"));
    QCOMPARE(seen.text, QStringLiteral("Cannot write to %1: %2")
                            .arg(window.chosen, QString::fromLocal8Bit(std::strerror(reason))));
    QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(snapshot(dir.path()), before);
    QCOMPARE(table(window)->rowCount(), 5);
}

void TestLogWindow::closeOnlyHides()
{
    LogWindow window;
    window.show();
    window.append(QStringLiteral(">>"), QStringLiteral("request"));
    window.append(QStringLiteral("<<"), QStringLiteral("reply"));

    window.close();
    QVERIFY(window.isHidden());

    window.show();
    QCOMPARE(table(window)->rowCount(), 2);
    QCOMPARE(table(window)->item(1, 2)->text(), QStringLiteral("reply"));
    QVERIFY(exportButton(window)->isEnabled());
}

QTEST_MAIN(TestLogWindow)
#include "tst_logwindow.moc"
