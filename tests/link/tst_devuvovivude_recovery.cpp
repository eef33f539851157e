// What the user sees when the reader or its port fails mid-session, and how the window gets
// back: nothing the user typed, nothing the log holds, is lost, and the program never quits.

#include "../support/modalanswerer.h"
#include "../support/ptymaster.h"
#include "../support/quitprobe.h"
#include "../support/windowfixture.h"

#include "link/portwatcher.h"
#include "widgets/commandconsoledialog.h"

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <vector>

namespace {

using LinkState = DEVUVOVivude::LinkState;

// Clicks the message box button with this label, if there is one; accepts anything else.
ModalAnswerer::Handler clicking(const QString& label)
{
    return [label](QWidget* dialog) {
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == label) {
                    button->click();
                    return true;
                }
            }
        }
        return ModalAnswerer::acceptDefault(dialog);
    };
}

bool unknown(QWidget* field)
{
    return field->property("unknown").toBool();
}

// The main window on a reader whose port is a stable link, as an adapter's /dev/serial/by-id
// name is: the pty behind it can go and come back.
struct LinkedCell
{
    WindowFixture f;
    sim::VirtualReader& reader;
    QTemporaryDir dir;
    QString link;

    LinkedCell() : reader(f.bus.addReader(95))
    {
        reader.setIdentification("Reader 7");
        link = dir.filePath("reader");
    }

    bool start() { return f.startBus() && f.bus.publishLink(link.toStdString()); }

    bool connect()
    {
        f.store("RS485/Address", 95);
        return start() && f.window->connect(link, true);
    }

    QString stateText() const { return f.find<QLabel>("connectionStateLabel")->toolTip(); }
};

} // namespace

class tst_DevuvovivudeRecovery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("zoduvaziru-tests");
        QCoreApplication::setApplicationName("tst_devuvovivude_recovery");
    }

    void stateIsAlwaysInView()
    {
        LinkedCell c;
        QCOMPARE(c.stateText(), QString("Not connected"));
        QVERIFY(!c.f.find<QAction>("actionReconnect")->isEnabled());
        QVERIFY(c.connect());
        QCOMPARE(c.stateText(), c.link + " · 115200 8N1 · address 95 · Connected");
        QCOMPARE(c.f.window->windowTitle(), "ZODUVAZirU v1.3.0 — " + c.link);
        QVERIFY(c.f.find<QAction>("actionReconnect")->isEnabled());
        QVERIFY(!c.f.find<QToolButton>("reconnectTool")->isVisibleTo(c.f.window.get()));
    }

    // The completion texts show whole beside the connection label at the window's smallest
    // width, with a long port path: the label gives up the middle of the path, never the state.
    void statusTextsShowWholeBesideALongPort_data()
    {
        QTest::addColumn<QString>("text");
        for (const char* text : {"Config read", "Config written", "Чтение конфигурации не удалось",
                                 "Запись конфигурации не удалась"})
            QTest::newRow(text) << QString::fromUtf8(text);
    }

    void statusTextsShowWholeBesideALongPort()
    {
        QFETCH(QString, text);
        LinkedCell c;
        c.link = c.dir.path() + '/' + QString(59 - c.dir.path().size(), 'p');
        QCOMPARE(c.link.size(), 60);
        QVERIFY(c.connect());
        DEVUVOVivude* window = c.f.window.get();
        window->show();
        window->resize(window->minimumSizeHint());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->statusBar()->showMessage(text);
        auto* label = c.f.find<QLabel>("connectionStateLabel");
        // Where the status bar draws its message: from 6 pixels in to 2 before the label.
        const auto room = [&] {
            return label->x() - 2 - 6;
        };
        const int needed = window->statusBar()->fontMetrics().horizontalAdvance(text);
        QTRY_VERIFY2(
            room() >= needed,
            qPrintable(
                QString("%1 < %2 at %3 pixels").arg(room()).arg(needed).arg(window->width())));
        QVERIFY2(label->text().endsWith(" · Connected"), qPrintable(label->text()));
        QVERIFY(label->x() + label->width() <= window->statusBar()->width());
        QCOMPARE(label->toolTip(), c.link + " · 115200 8N1 · address 95 · Connected");
    }

    // A box shown half-checked as unknown is drawn again once a read knows its value, even
    // when that value leaves it unchecked as it was underneath.
    void unknownBoxIsRedrawnWhenKnown()
    {
        LinkedCell c;
        c.reader.setCommandFault("AT+Z?", sim::Fault::ErrorReply);
        {
            ModalAnswerer answerer;
            QVERIFY(c.connect());
        }
        c.f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(c.f.window.get()));
        auto* buzzer = c.f.find<QCheckBox>("buzzCheck");
        QCOMPARE(buzzer->checkState(), Qt::PartiallyChecked);
        QTest::qWait(50); // the first paint is over

        struct PaintCounter : QObject
        {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* event) override
            {
                paints += event->type() == QEvent::Paint;
                return false;
            }
        } counter;
        buzzer->installEventFilter(&counter);
        c.reader.clearFaults();
        ModalAnswerer answerer;
        QMetaObject::invokeMethod(c.f.window.get(), "on_readButton_clicked");
        QCOMPARE(c.f.status(), QString("Config read"));
        QCOMPARE(buzzer->checkState(), Qt::Unchecked);
        QVERIFY(!buzzer->isTristate());
        QTRY_VERIFY(counter.paints > 0);
    }

    // The first read stops part-way: what it did not reach is shown as unknown, not as
    // defaults that look like the reader's, and Write stays closed until a read goes through.
    void firstReadFailureLeavesFieldsUnknown_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("stillConnected");
        QTest::newRow("ERROR") << int(sim::Fault::ErrorReply) << "Device communication error"
                               << true;
        QTest::newRow("silent") << int(sim::Fault::Silent) << "The device is not responding"
                                << false;
    }

    void firstReadFailureLeavesFieldsUnknown()
    {
        QFETCH(int, fault);
        QFETCH(QString, message);
        QFETCH(bool, stillConnected);
        LinkedCell c;
        sim::ReaderSettings s;
        s.gain = 44;
        s.intervalMs = 900;
        s.keyType = 'B';
        s.classicKey = "0123456789AB";
        s.format = "%X";
        c.reader.setSettings(s);
        c.reader.setCommandFault("AT+T?", sim::Fault(fault));

        ModalAnswerer answerer;
        QVERIFY(!quitRequestedDuring([&] { QVERIFY(c.connect()); }));
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].text, message);
        QVERIFY(answerer.seen[0].buttons.contains("Reconnect"));

        // Read before the failure: the reader's values.
        QCOMPARE(c.f.find<QSpinBox>("gainSpin")->value(), 44);
        QVERIFY(!unknown(c.f.find<QSpinBox>("gainSpin")));
        // From the failure on: unknown.
        auto* interval = c.f.find<QSpinBox>("intervalSpin");
        QVERIFY(unknown(interval));
        QCOMPARE(interval->text(), QString("unknown"));
        QCOMPARE(c.f.find<QCheckBox>("scanCheck")->checkState(), Qt::PartiallyChecked);
        QVERIFY(!c.f.find<QRadioButton>("keyARadio")->isChecked());
        QVERIFY(!c.f.find<QRadioButton>("keyBRadio")->isChecked());
        QVERIFY(c.f.find<QLineEdit>("keyEdit")->text().isEmpty());
        QCOMPARE(c.f.find<QLineEdit>("fmtEdit")->placeholderText(), QString("unknown"));
        QVERIFY(c.f.find<QLineEdit>("fmtEdit")->text().isEmpty());

        QVERIFY(!c.f.find<QPushButton>("writeButton")->isEnabled());
        QCOMPARE(c.f.find<QPushButton>("readButton")->isEnabled(), stillConnected);
        QCOMPARE(c.f.window->linkState(),
                 stillConnected ? LinkState::Connected : LinkState::NotConnected);
        QVERIFY(c.f.find<QWidget>("controlWidget")->isEnabled());

        // The reader is sound again: Read (or Reconnect) fills every field.
        c.reader.clearFaults();
        const int rows = c.f.logRows().size();
        QVERIFY(!quitRequestedDuring([&] {
            if (stillConnected)
                c.f.find<QPushButton>("readButton")->click();
            else
                c.f.find<QAction>("actionReconnect")->trigger();
        }));
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(c.f.window->linkState(), LinkState::Connected);
        QCOMPARE(interval->value(), 900);
        QCOMPARE(interval->text(), QString("900ms"));
        QVERIFY(!unknown(interval));
        QVERIFY(c.f.find<QRadioButton>("keyBRadio")->isChecked());
        QCOMPARE(c.f.find<QLineEdit>("keyEdit")->text(), QString("0123456789AB"));
        QCOMPARE(c.f.find<QLineEdit>("fmtEdit")->text(), QString("%X"));
        QVERIFY(c.f.find<QPushButton>("writeButton")->isEnabled());
        QVERIFY(c.f.logRows().size() > rows); // the earlier rows stay
    }

    // The reader falls silent during Read: the user's edit survives, and after Reconnect the
    // user decides whether the reader's values replace it.
    void silenceDuringReadKeepsEdits_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<int>("gainAfter");
        QTest::newRow("keep") << "Keep my changes" << 42;
        QTest::newRow("replace") << "Replace" << 30;
    }

    void silenceDuringReadKeepsEdits()
    {
        QFETCH(QString, choice);
        QFETCH(int, gainAfter);
        LinkedCell c;
        QVERIFY(c.connect());
        c.f.find<QSpinBox>("gainSpin")->setValue(42);
        QVERIFY(c.f.window->hasUnwrittenEdits());
        const QStringList rowsBefore = c.f.logRows();

        c.reader.setSilent(true);
        // Read asks before it replaces the edit; the user lets it read.
        ModalAnswerer answerer([choice](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            const bool asksToRead = box && box->windowTitle() == "Read";
            return clicking(asksToRead ? QString("Read") : choice)(dialog);
        });
        QVERIFY(!quitRequestedDuring([&] { c.f.find<QPushButton>("readButton")->click(); }));
        QCOMPARE(answerer.seen.value(0).title, QString("Read"));
        QCOMPARE(answerer.seen.value(1).text, QString("The device is not responding"));
        QCOMPARE(c.f.window->linkState(), LinkState::NotConnected);
        QVERIFY(c.stateText().endsWith("Not connected"));
        QVERIFY(c.f.find<QToolButton>("reconnectTool")->isVisibleTo(c.f.window.get()));
        QCOMPARE(c.f.find<QSpinBox>("gainSpin")->value(), 42);
        QCOMPARE(c.f.logRows().mid(0, rowsBefore.size()), rowsBefore);
        QVERIFY(!c.f.find<QPushButton>("writeButton")->isEnabled());

        c.reader.setSilent(false);
        QVERIFY(!quitRequestedDuring([&] { c.f.find<QAction>("actionReconnect")->trigger(); }));
        QCOMPARE(answerer.seen.size(), 3);
        QCOMPARE(answerer.seen[2].text,
                 QString("The fields hold changes that were not written to the reader."));
        QCOMPARE(c.f.window->linkState(), LinkState::Connected);
        QCOMPARE(c.f.find<QSpinBox>("gainSpin")->value(), gainAfter);
        QVERIFY(c.f.find<QPushButton>("writeButton")->isEnabled());

        // A kept edit is written as usual.
        c.reader.clearRecord();
        QVERIFY(!quitRequestedDuring([&] { c.f.find<QPushButton>("writeButton")->click(); }));
        QVERIFY(commandsOf(c.reader).contains("AT+G=" + QString::number(gainAfter)));
    }

    // The adapter is pulled out while the window is idle and put back: the window follows
    // both by itself, and polling picks up where it stopped.
    void unpluggedAndBackReattaches()
    {
        LinkedCell c;
        QVERIFY(c.connect());
        CommandConsoleDialog* console = c.f.window->commandConsole();
        console->show();
        auto* poll = console->findChild<QCheckBox*>("pollCheck");
        poll->setChecked(true);
        c.f.find<QSpinBox>("gainSpin")->setValue(37);

        c.f.bus.stop();
        QTRY_COMPARE(c.f.window->linkState(), LinkState::NotConnected);
        QVERIFY(!c.f.find<QPushButton>("readButton")->isEnabled());
        QVERIFY(!c.f.find<QPushButton>("writeButton")->isEnabled());
        QVERIFY(!poll->isChecked());

        ModalAnswerer answerer;
        QVERIFY(c.start());
        QElapsedTimer back;
        back.start();
        QTRY_COMPARE_WITH_TIMEOUT(c.f.window->linkState(), LinkState::Connected, 2000);
        qInfo("connected again %lld ms after the port returned", back.elapsed());
        QVERIFY(answerer.seen.isEmpty());
        QVERIFY(c.f.find<QPushButton>("writeButton")->isEnabled());
        QCOMPARE(c.f.find<QSpinBox>("gainSpin")->value(), 37); // not read over
        QVERIFY(poll->isChecked());
        QCOMPARE(commandsOf(c.reader).constLast(), QString("ATI"));
        console->hide();
    }

    // The reader's port goes and comes back while a Reconnect waits for it in vain: once the
    // Reconnect has told of its failure, the window takes up the port that came back.
    void returnDuringAFailedReconnectIsTakenUp()
    {
        LinkedCell c;
        QVERIFY(c.connect());
        c.reader.setFault(sim::Request::BufferReset, sim::Fault::Silent);
        bool back = false;
        QTimer::singleShot(300, [&] {
            c.f.bus.stop();
            c.reader.clearFaults();
            c.reader.clearRecord();
            back = c.start();
        });
        ModalAnswerer answerer;
        QVERIFY(!quitRequestedDuring([&] { c.f.find<QAction>("actionReconnect")->trigger(); }));
        QVERIFY(back);
        QCOMPARE(answerer.seen.value(0).text, QString("Reconnect failed"));
        QTRY_COMPARE(c.f.window->linkState(), LinkState::Connected);
        QCOMPARE(commandsOf(c.reader), QStringList{"ATI"});
        QVERIFY(c.f.find<QPushButton>("readButton")->isEnabled());
        QCOMPARE(answerer.seen.size(), 1);
    }

    // The port goes and comes back while a message holds the reader (a read met "ERROR"): the
    // window never goes on as connected over the terminal it still holds, whose other side is
    // gone, but takes up the port that came back, and Read works at once.
    void portReplacedWhileBusyIsTakenUpAgain_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("Read") << "readButton";
        QTest::newRow("Reconnect") << "actionReconnect";
    }

    void portReplacedWhileBusyIsTakenUpAgain()
    {
        QFETCH(QString, action);
        LinkedCell c;
        QVERIFY(c.connect());
        c.reader.setCommandFault("AT+Z?", sim::Fault::ErrorReply);
        bool replaced = false;
        ModalAnswerer answerer([&](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            if (box && box->text() == "Device communication error" && !replaced) {
                c.f.bus.stop();
                replaced = c.start();
                c.reader.clearRecord();
                QTest::qWait(50); // the watcher hears both while the reader is held
            }
            return ModalAnswerer::acceptDefault(dialog);
        });
        QVERIFY(!quitRequestedDuring([&] {
            if (auto* button = c.f.find<QPushButton>(qPrintable(action)))
                button->click();
            else
                c.f.find<QAction>(qPrintable(action))->trigger();
        }));
        QVERIFY(replaced);
        c.reader.clearFaults();
        QTRY_VERIFY(commandsOf(c.reader).contains("ATI"));
        QTRY_COMPARE(c.f.window->linkState(), LinkState::Connected);
        QVERIFY(c.stateText().endsWith(" · Connected"));
        QVERIFY(!quitRequestedDuring([&] { c.f.find<QPushButton>("readButton")->click(); }));
        QCOMPARE(c.f.status(), QString("Config read"));
    }

    // The reader's program ends without removing its link, and another program gets the
    // pseudo-terminal number the link leads to: the window leaves that terminal alone. A link
    // made again is taken up.
    void linkLeftBehindIsNotFollowedToAnotherTerminal()
    {
        WindowFixture f;
        f.bus.addReader(95).setIdentification("Reader 7");
        QTemporaryDir dir;
        const QString link = dir.filePath("reader");
        QVERIFY(f.startBus());
        const QString first = QString::fromStdString(f.bus.devicePath());
        QVERIFY(QFile::link(first, link));
        f.store("RS485/Address", 95);
        QVERIFY(f.window->connect(link, true));

        f.bus.stop(); // the link is not the bus's own: it stays, leading nowhere
        QTRY_COMPARE(f.window->linkState(), LinkState::NotConnected);
        std::vector<std::unique_ptr<PtyMaster>> others;
        while (others.size() < 8 && (others.empty() || others.back()->slavePath() != first))
            others.push_back(std::make_unique<PtyMaster>());
        if (others.back()->slavePath() != first)
            QSKIP("another program holds the pseudo-terminal number the link leads to");
        ModalAnswerer answerer;
        QTest::qWait(3 * PortWatcher::RetryMs);
        QCOMPARE(others.back()->read(1, 0), QByteArray());
        QCOMPARE(f.window->linkState(), LinkState::NotConnected);

        // The reader's program is back and makes its link anew.
        QVERIFY(f.startBus());
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(QString::fromStdString(f.bus.devicePath()), link));
        QTRY_COMPARE(f.window->linkState(), LinkState::Connected);
        QCOMPARE(others.back()->read(1, 0), QByteArray());
        QVERIFY(answerer.seen.isEmpty());
    }

    // Another reader answers where the old one was: the user is asked, and a No leaves the
    // window alone until Reconnect.
    void anotherReaderAfterReplugIsAskedAbout()
    {
        LinkedCell c;
        QVERIFY(c.connect());
        c.f.bus.stop();
        QTRY_COMPARE(c.f.window->linkState(), LinkState::NotConnected);
        c.reader.setIdentification("Reader 8");
        ModalAnswerer answerer(ModalAnswerer::reject);
        QVERIFY(c.start());
        QTRY_COMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].text,
                 QString("The port is back, but a different reader answers at address 95:"));
        QVERIFY(answerer.seen[0].informativeText.contains("Reader 8"));
        QTRY_COMPARE(c.f.window->linkState(), LinkState::NotConnected);
        QTest::qWait(2 * PortWatcher::RetryMs);
        QCOMPARE(answerer.seen.size(), 1); // asked once
    }
};

QTEST_MAIN(tst_DevuvovivudeRecovery)
#include "tst_devuvovivude_recovery.moc"
