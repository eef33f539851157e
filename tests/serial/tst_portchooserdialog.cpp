/*
 * Drives the port chooser dialog through its real widgets, over a port list that a test can change
 * between steps. Each test builds a Chooser, alters its ports and then opens the dialog or clicks
 * Refresh, the two moments at which the dialog has to ask for the list again. Results are read
 * from both ends: the combo box and the OK button for what the user sees, selectedPort() and
 * result() for what a caller gets.
 */
#include "serial/portchooserdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

// The dialog over a port list the test changes at will, as plugging adapters in and out would.
struct Chooser
{
    QStringList ports;
    // The lambda reads ports through this at each call, so a later change to the list reaches the
    // dialog without telling it. Keep ports declared before dialog: members are initialised in
    // declaration order, and the lambda must find a live list even if it is called during
    // construction.
    PortChooserDialog dialog{[this] { return ports; }, QStringLiteral("RFID Config"),
                             QStringLiteral("Select a serial device:")};
    QComboBox* combo = dialog.findChild<QComboBox*>(QStringLiteral("portCombo"));
    QLabel* label = dialog.findChild<QLabel*>(QStringLiteral("portLabel"));
    QPushButton* refresh = dialog.findChild<QPushButton*>(QStringLiteral("refreshButton"));
    QDialogButtonBox* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));

    explicit Chooser(const QStringList& atStart) : ports(atStart)
    {
        if (!combo || !label || !refresh || !buttons)
            QTest::qFail("form control missing", __FILE__, __LINE__);
    }

    QStringList items() const
    {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i)
            texts.append(combo->itemText(i));
        return texts;
    }

    QPushButton* ok() const { return buttons->button(QDialogButtonBox::Ok); }

    // findText() gives -1 for a port that is not there, and index -1 means no selection. The row
    // that starts with an empty list passes an empty name and relies on this.
    void choose(const QString& port) { combo->setCurrentIndex(combo->findText(port)); }
};

} // namespace

class TestPortChooserDialog : public QObject
{
    Q_OBJECT

private slots:
    void opensWithTheListAsItIsThen()
    {
        Chooser c({"ttyS0", "ttyUSB0"});
        QCOMPARE(c.dialog.objectName(), QString("PortChooserDialog"));
        QVERIFY(c.dialog.isModal());
        QCOMPARE(c.dialog.windowTitle(), QString("RFID Config"));
        QCOMPARE(c.label->text(), QString("Select a serial device:"));
        QCOMPARE(c.label->buddy(), c.combo);
        QCOMPARE(c.combo->accessibleName(), QString("Serial device"));
        QCOMPARE(c.refresh->accessibleName(), QString("Refresh"));
        QCOMPARE(c.refresh->text(), QString("Refresh"));

        // An adapter plugged in after the dialog was built but before it opened is offered.
        c.ports.append("/dev/pts/3");
        c.dialog.show();
        QCOMPARE(c.items(), (QStringList{"ttyS0", "ttyUSB0", "/dev/pts/3"}));
        QCOMPARE(c.dialog.selectedPort(), QString("ttyS0"));
        QVERIFY(c.ok()->isEnabled());
    }

    void refreshRereadsTheList_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("selected");

        // The chosen port moves from index 1 to index 2, so a refresh that kept the index instead
        // of the name would select ttyACM0.
        QTest::newRow("port plugged in ahead of the chosen one")
            << QStringList{"ttyS0", "ttyUSB0"} << "ttyUSB0"
            << QStringList{"ttyS0", "ttyACM0", "ttyUSB0"} << "ttyUSB0";
        QTest::newRow("others unplugged, chosen one kept")
            << QStringList{"ttyS0", "ttyUSB0", "/dev/pts/3"} << "/dev/pts/3"
            << QStringList{"ttyUSB0", "/dev/pts/3"} << "/dev/pts/3";
        QTest::newRow("first port plugged in into an empty list")
            << QStringList{} << "" << QStringList{"ttyUSB0", "ttyUSB1"} << "ttyUSB0";
        // ttyS0 is still there but now at index 1; the fallback is the head of the new list, not
        // an old neighbour.
        QTest::newRow("chosen port unplugged: the first one is chosen")
            << QStringList{"ttyS0", "ttyUSB0"} << "ttyUSB0" << QStringList{"ttyACM0", "ttyS0"}
            << "ttyACM0";
        QTest::newRow("every port unplugged")
            << QStringList{"ttyS0", "ttyUSB0"} << "ttyUSB0" << QStringList{} << "";
    }

    void refreshRereadsTheList()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, chosen);
        QFETCH(QStringList, after);
        QFETCH(QString, selected);

        Chooser c(before);
        c.dialog.show();
        c.choose(chosen);
        QCOMPARE(c.dialog.selectedPort(), chosen);

        c.ports = after;
        QTest::mouseClick(c.refresh, Qt::LeftButton);
        QCOMPARE(c.items(), after);
        QCOMPARE(c.dialog.selectedPort(), selected);
        QCOMPARE(c.combo->currentText(), selected);
        QCOMPARE(c.ok()->isEnabled(), !after.isEmpty());
    }

    // With nothing to choose neither OK nor Enter closes the dialog as if a port were chosen.
    void okNeedsAPort()
    {
        Chooser c({});
        c.dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&c.dialog));
        QVERIFY(!c.ok()->isEnabled());
        // A QDialog answers Return by clicking its default button if that is enabled, so a
        // disabled OK has to stop this path too.
        QTest::keyClick(c.combo, Qt::Key_Return);
        QVERIFY(c.dialog.isVisible());

        c.ports = QStringList{"ttyUSB0"};
        QTest::mouseClick(c.refresh, Qt::LeftButton);
        // A disabled button ignores clicks, so the accepted result below also shows that the
        // refresh enabled OK.
        QTest::mouseClick(c.ok(), Qt::LeftButton);
        QVERIFY(!c.dialog.isVisible());
        QCOMPARE(c.dialog.result(), int(QDialog::Accepted));
        QCOMPARE(c.dialog.selectedPort(), QString("ttyUSB0"));
    }
};

QTEST_MAIN(TestPortChooserDialog)
#include "tst_portchooserdialog.moc"
