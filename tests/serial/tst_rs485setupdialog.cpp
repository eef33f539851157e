/*
 * Checks the serial line dialog at three levels: the form itself, the conversion between stored
 * values and controls, and the way through the settings store. The address, parity, stop bits and
 * baud tables follow one path: a stored value goes in through set(), the control is compared with
 * the text it should show, and get() gives the value that would be saved. A value the form cannot
 * show therefore comes back normalised. The buttons test is the one that runs the dialog modally,
 * and init() empties the shared store before each row.
 */
#include "serial/rs485setupdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaEnum>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

using Params = QHash<QString, QVariant>;
using Mode = RS485SetupDialog::AddressingMode;

namespace {

// The dialog takes and returns one flat hash whose keys carry the group name, spelled as in the
// settings store.
const QString addressKey = QStringLiteral("RS485/Address");
const QString baudKey = QStringLiteral("RS485/Baud");
const QString parityKey = QStringLiteral("RS485/Parity");
const QString stopBitsKey = QStringLiteral("RS485/StopBits");
// No stored value of this key survives a save: writeSettings() puts 0, no flow control, in its
// place.
const QString flowKey = QStringLiteral("RS485/FlowCtrl");

// The dialog with direct access to the controls of its form.
struct Dialog
{
    // Has to stay the first member: the pointers below are filled by searching it, and members are
    // initialised in declaration order.
    RS485SetupDialog dialog;
    QSpinBox* spin = dialog.findChild<QSpinBox*>(QStringLiteral("addressSpin"));
    QCheckBox* scan = dialog.findChild<QCheckBox*>(QStringLiteral("addressScanCheck"));
    QComboBox* baud = dialog.findChild<QComboBox*>(QStringLiteral("baudCombo"));
    QComboBox* parity = dialog.findChild<QComboBox*>(QStringLiteral("parityCombo"));
    QComboBox* stopBits = dialog.findChild<QComboBox*>(QStringLiteral("stopBitsCombo"));

    Dialog()
    {
        // A control that was renamed in the form gives a null pointer. The failure is recorded
        // here, so that the log names the cause ahead of the first use.
        if (!spin || !scan || !baud || !parity || !stopBits)
            QTest::qFail("form control missing", __FILE__, __LINE__);
    }
};

// Every key of the store with its value, as the store gives it back.
QVariantMap storeContents()
{
    // QSettings objects on the same store within one process see each other's changes at once, so
    // this fresh one gives what writeSettings() has just set. The map sorts the keys, which the
    // comparison of key lists relies on.
    QSettings settings;
    QVariantMap contents;
    for (const QString& key : settings.allKeys())
        contents.insert(key, settings.value(key));
    return contents;
}

} // namespace

class TestRS485SetupDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void form();
    void standardBaudrate_data();
    void standardBaudrate();
    void scanningBeforeShown();
    void address_data();
    void address();
    void setNeverUnticksScanAll();
    void parity_data();
    void parity();
    void stopBits_data();
    void stopBits();
    void baudShown_data();
    void baudShown();
    void baudTyped_data();
    void baudTyped();
    void baudFieldRefusesLetters();
    void readAndWriteEmptyStore();
    void namesThePortAndFitsItsTitle();
    void quickScanFollowsScanAll();
    void readAndWriteUnderOtherPrefix();
    void buttons_data();
    void buttons();
};

void TestRS485SetupDialog::initTestCase()
{
    // These names decide which store a plain QSettings opens. They give the test one of its own,
    // and they must be in place before init() clears it.
    QCoreApplication::setOrganizationName(QStringLiteral("zoduvaziru-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_rs485setupdialog"));
}

void TestRS485SetupDialog::init()
{
    QSettings().clear();
}

void TestRS485SetupDialog::form()
{
    Dialog d;
    QCOMPARE(d.dialog.objectName(), QStringLiteral("RS485SetupDialog"));
    // The form's 216 x 256, widened where the title needs more room.
    QVERIFY(d.dialog.width() >= 216);
    QCOMPARE(d.dialog.height(), 256);
    QCOMPARE(d.dialog.windowTitle(), QStringLiteral("Serial Port Config"));

    // Looks for a group box first and then for a label. A name that fits neither gives a marker
    // text, so the comparison fails with the missing name in the log instead of a null pointer
    // being used.
    const auto text = [&](const char* name) {
        if (auto* group = d.dialog.findChild<QGroupBox*>(name))
            return group->title();
        if (auto* label = d.dialog.findChild<QLabel*>(name))
            return label->text();
        return QStringLiteral("<missing %1>").arg(name);
    };
    // The ampersand marks the shortcut letter and is part of the stored text, so these comparisons
    // pin the keyboard shortcuts as well.
    QCOMPARE(text("addressGroup"), QStringLiteral("&Address"));
    QCOMPARE(text("connectionGroup"), QStringLiteral("Connection:"));
    QCOMPARE(text("label"), QStringLiteral("&Baudrate:"));
    QCOMPARE(text("label_3"), QStringLiteral("&Parity:"));
    QCOMPARE(text("label_4"), QStringLiteral("&Stop Bits:"));
    QCOMPARE(d.scan->text(), QStringLiteral("Scan A&ll"));
    QVERIFY(!d.scan->isChecked());

    // The state before any call of setAddressingMode(). The range ends at 254 because 255 stands
    // for a scan in the RS458 mode and is no address.
    QCOMPARE(d.spin->minimum(), 0);
    QCOMPARE(d.spin->maximum(), 254);
    QCOMPARE(d.spin->value(), 0);
    QCOMPARE(d.spin->displayIntegerBase(), 16);
    QCOMPARE(d.spin->prefix(), QStringLiteral("0x"));

    // The order on screen is not the order of the stored codes: Odd is entry 1 but is stored as 3,
    // and Even is entry 2 and stored as 2. An index must therefore not be saved as the value.
    QCOMPARE(d.parity->count(), 3);
    QCOMPARE(d.parity->itemText(0), QStringLiteral("None"));
    QCOMPARE(d.parity->itemText(1), QStringLiteral("Odd"));
    QCOMPARE(d.parity->itemText(2), QStringLiteral("Even"));
    // Here too the index is not the code: entry 1 shows 1.5 and is stored as 3.
    QCOMPARE(d.stopBits->count(), 3);
    QCOMPARE(d.stopBits->itemText(0), QStringLiteral("1"));
    QCOMPARE(d.stopBits->itemText(1), QStringLiteral("1.5"));
    QCOMPARE(d.stopBits->itemText(2), QStringLiteral("2"));

    QVERIFY(d.baud->isEditable());
    // BAUD_LAST is the index of the last rate, not the number of rates: 16 means 17 entries.
    QCOMPARE(d.baud->count(), RS485SetupDialog::BAUD_LAST + 1);
    for (int i = 0; i < d.baud->count(); ++i) {
        QCOMPARE(d.baud->itemText(i),
                 QString::number(RS485SetupDialog::standardBaudrate(ushort(i))));
        // Entries carry no data of their own, so a rate has to be taken from the text, just as for
        // one typed by hand.
        QVERIFY(!d.baud->itemData(i).isValid());
    }

    auto* buttons = d.dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QVERIFY(buttons);
    QCOMPARE(buttons->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);

    const QMetaEnum modes = QMetaEnum::fromType<RS485SetupDialog::AddressingMode>();
    // A name that the meta-object does not know gives -1, so each of these lines pins both the
    // spelling and the number.
    QCOMPARE(modes.keyToValue("Addressing_RS458"), 0);
    QCOMPARE(modes.keyToValue("Addressing_MODBUS"), 1);
    const QMetaEnum rates = QMetaEnum::fromType<RS485SetupDialog::StandardBaudrates>();
    QCOMPARE(rates.keyToValue("BAUD_921600"), 16);
    QCOMPARE(rates.keyToValue("BAUD_LAST"), 16);
}

void TestRS485SetupDialog::standardBaudrate_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<uint>("rate");

    QTest::newRow("first") << 0 << 300u;
    QTest::newRow("74880") << 10 << 74880u;
    QTest::newRow("115200") << 11 << 115200u;
    QTest::newRow("last") << 16 << 921600u;
    // One past the last index must already give the fallback of 115200; 65535 is the largest index
    // that the ushort argument can hold.
    QTest::newRow("past the end") << 17 << 115200u;
    QTest::newRow("largest index") << 65535 << 115200u;
}

void TestRS485SetupDialog::standardBaudrate()
{
    QFETCH(int, index);
    QFETCH(uint, rate);
    QCOMPARE(RS485SetupDialog::standardBaudrate(ushort(index)), rate);
}

void TestRS485SetupDialog::scanningBeforeShown()
{
    RS485SetupDialog dialog;
    QVERIFY(!dialog.isVisible());
    // The dialog has not been shown, so its check box is not visible either. scanning() has to
    // report the setting and not what is on screen, or it would be false here.
    QVERIFY(dialog.scanning());
    QCOMPARE(dialog.property("scanning"), QVariant(true));
    dialog.setScanning(false);
    QVERIFY(!dialog.scanning());
    // Goes through the Qt property, which must reach the same state as setScanning().
    dialog.setProperty("scanning", true);
    QVERIFY(dialog.scanning());
}

void TestRS485SetupDialog::address_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<bool>("scanning");
    QTest::addColumn<QVariant>("stored"); // invalid: key missing
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("result");

    const Mode modbus = RS485SetupDialog::Addressing_MODBUS;
    const Mode rs458 = RS485SetupDialog::Addressing_RS458;

    // In MODBUS mode 0 stands for a scan and addresses start at 1. The spin box therefore shows
    // 0x1 while get() still gives 0, because the tick decides.
    QTest::newRow("modbus, 0 is scan") << modbus << true << QVariant(0) << true << "0x1" << 0;
    QTest::newRow("modbus, missing is scan") << modbus << true << QVariant() << true << "0x1" << 0;
    // With no scan on offer, 0 has no meaning left and is raised to the lowest address, 1.
    QTest::newRow("modbus, scan hidden") << modbus << false << QVariant(0) << false << "0x1" << 1;
    QTest::newRow("modbus, direct") << modbus << true << QVariant(0x5f) << false << "0x5f" << 0x5f;
    QTest::newRow("modbus, direct as text")
        << modbus << true << QVariant("31") << false << "0x1f" << 31;
    // 247, or 0xf7, is the highest address in this mode. 250 and 255 both end there, so 255 is no
    // scan value here.
    QTest::newRow("modbus, 250 clamped")
        << modbus << true << QVariant(250) << false << "0xf7" << 247;
    QTest::newRow("modbus, 255 clamped")
        << modbus << true << QVariant(255) << false << "0xf7" << 247;
    // The largest unsigned 32-bit number. Taken as a signed one it would be -1 and land at the
    // lower end, so the conversion has to keep it large.
    QTest::newRow("modbus, huge clamped")
        << modbus << true << QVariant(4294967295u) << false << "0xf7" << 247;
    // The RS458 mode turns the meanings round: 255 is the scan and 0 is an ordinary address, so
    // the spin box starts at 0.
    QTest::newRow("rs458, 255 is scan") << rs458 << true << QVariant(255) << true << "0x0" << 255;
    QTest::newRow("rs458, 0 is an address") << rs458 << true << QVariant(0) << false << "0x0" << 0;
    QTest::newRow("rs458, 254") << rs458 << true << QVariant(254) << false << "0xfe" << 254;
    // 255 with the scan hidden goes to 0 and not to the nearest address. This differs from 256 in
    // the next row, which is clamped to 254.
    QTest::newRow("rs458, scan hidden") << rs458 << false << QVariant(255) << false << "0x0" << 0;
    QTest::newRow("rs458, 256 clamped") << rs458 << true << QVariant(256) << false << "0xfe" << 254;
    QTest::newRow("rs458, not a number reads 0")
        << rs458 << true << QVariant("abc") << false << "0x0" << 0;
}

void TestRS485SetupDialog::address()
{
    QFETCH(Mode, mode);
    QFETCH(bool, scanning);
    QFETCH(QVariant, stored);
    QFETCH(bool, ticked);
    QFETCH(QString, shown);
    QFETCH(int, result);

    Dialog d;
    // Mode and scanning come before set(), because both decide how the stored address is
    // understood.
    d.dialog.setAddressingMode(mode);
    d.dialog.setScanning(scanning);
    // An invalid QVariant in the table stands for a key that is not in the hash at all, which is
    // not the same case as a stored 0.
    Params params;
    if (stored.isValid())
        params.insert(addressKey, stored);
    d.dialog.set(params);

    QCOMPARE(d.scan->isChecked(), ticked);
    QCOMPARE(d.spin->text(), shown);
    QCOMPARE(d.dialog.get().value(addressKey), QVariant(result));
}

void TestRS485SetupDialog::setNeverUnticksScanAll()
{
    Dialog d;
    d.dialog.setAddressingMode(RS485SetupDialog::Addressing_MODBUS);
    d.dialog.set({{addressKey, 0}});
    // The spin box follows the new address, but the tick set by the 0 before it stays. A dialog
    // that is filled twice keeps scanning until the box is unticked.
    d.dialog.set({{addressKey, 31}});
    QVERIFY(d.scan->isChecked());
    QCOMPARE(d.spin->value(), 31);
    // The tick wins over the spin box when the set is built.
    QCOMPARE(d.dialog.get().value(addressKey), QVariant(0));
}

void TestRS485SetupDialog::parity_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("result");

    QTest::newRow("missing") << QVariant() << "None" << 0;
    QTest::newRow("0 none") << QVariant(0) << "None" << 0;
    // QSerialPort has no parity 1: its codes go from none (0) straight to even (2).
    QTest::newRow("1 invalid") << QVariant(1) << "None" << 0;
    QTest::newRow("2 even") << QVariant(2) << "Even" << 2;
    QTest::newRow("3 odd") << QVariant(3) << "Odd" << 3;
    QTest::newRow("3 odd as text") << QVariant("3") << "Odd" << 3;
    // Space and mark are real parities, but the form has no entry for them. They show as None and
    // get() gives 0, so accepting the dialog replaces a stored 4 or 5.
    QTest::newRow("4 space") << QVariant(4) << "None" << 0;
    QTest::newRow("5 mark") << QVariant(5) << "None" << 0;
    QTest::newRow("-1") << QVariant(-1) << "None" << 0;
}

void TestRS485SetupDialog::parity()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, shown);
    QFETCH(int, result);

    Dialog d;
    d.parity->setCurrentIndex(2); // so that "None" has to be chosen, not just left
    Params params;
    if (stored.isValid())
        params.insert(parityKey, stored);
    d.dialog.set(params);

    QCOMPARE(d.parity->currentText(), shown);
    QCOMPARE(d.dialog.get().value(parityKey), QVariant(result));
}

void TestRS485SetupDialog::stopBits_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("result");

    QTest::newRow("missing") << QVariant() << "1" << 1;
    QTest::newRow("0") << QVariant(0) << "1" << 1;
    QTest::newRow("1 one") << QVariant(1) << "1" << 1;
    QTest::newRow("2 two") << QVariant(2) << "2" << 2;
    QTest::newRow("3 one and a half") << QVariant(3) << "1.5" << 3;
    QTest::newRow("3 as text") << QVariant("3") << "1.5" << 3;
    // Guards against reading the value as tenths: the code for one and a half is 3, so 15 is just
    // an unknown value and falls back to one stop bit.
    QTest::newRow("15 is not 1.5") << QVariant(15) << "1" << 1;
}

void TestRS485SetupDialog::stopBits()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, shown);
    QFETCH(int, result);

    Dialog d;
    // Starts on the entry 2, so that falling back to 1 takes a real change of the selection.
    d.stopBits->setCurrentIndex(2);
    Params params;
    if (stored.isValid())
        params.insert(stopBitsKey, stored);
    d.dialog.set(params);

    QCOMPARE(d.stopBits->currentText(), shown);
    QCOMPARE(d.dialog.get().value(stopBitsKey), QVariant(result));
}

void TestRS485SetupDialog::baudShown_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<uint>("result");

    QTest::newRow("missing") << QVariant() << "115200" << 115200u;
    QTest::newRow("standard") << QVariant(9600u) << "9600" << 9600u;
    // The combo box is editable, so a rate without an entry of its own can still be shown as text
    // and comes back unchanged.
    QTest::newRow("not in the list") << QVariant(250000u) << "250000" << 250000u;
    QTest::newRow("as text") << QVariant("57600") << "57600" << 57600u;
    QTest::newRow("signed") << QVariant(921600) << "921600" << 921600u;
    QTest::newRow("not a number reads as the default") << QVariant("fast") << "115200" << 115200u;
    QTest::newRow("zero reads as the default") << QVariant(0) << "115200" << 115200u;
    // Range-checked like the text a user types, so a stored 1 is replaced already when it is
    // shown.
    QTest::newRow("a rate no port keeps reads as the default")
        << QVariant(1) << "115200" << 115200u;
}

void TestRS485SetupDialog::baudShown()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, shown);
    QFETCH(uint, result);

    Dialog d;
    Params params;
    if (stored.isValid())
        params.insert(baudKey, stored);
    d.dialog.set(params);

    QCOMPARE(d.baud->currentText(), shown);
    const QVariant baud = d.dialog.get().value(baudKey);
    // The type counts as well as the number: text such as "57600" and the signed 921600 must both
    // come back as an unsigned int.
    QCOMPARE(baud.userType(), int(QMetaType::UInt));
    QCOMPARE(baud.toUInt(), result);
}

void TestRS485SetupDialog::baudTyped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("result");

    QTest::newRow("standard") << "19200" << 19200u;
    QTest::newRow("not in the list") << "31250" << 31250u;
    // The lowest rate in the list is still accepted, while 0 and 1 below it give the default.
    QTest::newRow("slowest in the list") << "300" << 300u;
    QTest::newRow("zero") << "0" << 115200u;
    QTest::newRow("1 baud") << "1" << 115200u;
    QTest::newRow("faster than the list") << "4000000" << 115200u;
    QTest::newRow("empty") << "" << 115200u;
    // The leading digits must not be taken for a rate of 12: the text counts as a whole or not at
    // all.
    QTest::newRow("not a number") << "12abc" << 115200u;
    // This is 2 to the power of 32, one more than an unsigned 32-bit number can hold.
    QTest::newRow("beyond 32 bits") << "4294967296" << 115200u;
}

void TestRS485SetupDialog::baudTyped()
{
    QFETCH(QString, text);
    QFETCH(uint, result);

    Dialog d;
    // Set directly: the validator only guards the keyboard.
    d.baud->setEditText(text);
    QCOMPARE(d.dialog.get().value(baudKey).toUInt(), result);
}

void TestRS485SetupDialog::baudFieldRefusesLetters()
{
    Dialog d;
    d.dialog.show();
    QLineEdit* edit = d.baud->lineEdit();
    QVERIFY(edit);
    // With the old text selected, the first accepted key replaces it; otherwise the digits would
    // be added to the rate already shown.
    edit->selectAll();
    // The field drops the x, dot, space, minus and q one at a time and keeps the digits around
    // them: 1, 9, 2, 0, 0.
    QTest::keyClicks(edit, QStringLiteral("1x9.2 0-0q"));
    QCOMPARE(d.baud->currentText(), QStringLiteral("19200"));
    QCOMPARE(d.dialog.get().value(baudKey).toUInt(), 19200u);

    // Clearing the field leaves an empty text, which falls back to 115200.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(d.baud->currentText(), QString());
    QCOMPARE(d.dialog.get().value(baudKey).toUInt(), 115200u);
}

void TestRS485SetupDialog::readAndWriteEmptyStore()
{
    Dialog d;
    d.dialog.setAddressingMode(RS485SetupDialog::Addressing_MODBUS);
    d.dialog.setScanning(true);
    d.dialog.readSettings(QStringLiteral("RS485"));

    QVERIFY(d.scan->isChecked());
    QCOMPARE(d.spin->text(), QStringLiteral("0x1"));
    QCOMPARE(d.baud->currentText(), QStringLiteral("115200"));
    QCOMPARE(d.parity->currentText(), QStringLiteral("None"));
    QCOMPARE(d.stopBits->currentText(), QStringLiteral("1"));

    d.dialog.writeSettings(QStringLiteral("RS485"));
    const QVariantMap store = storeContents();
    // The list is in alphabetical order because the map sorts its keys. There is no Bits key: the
    // dialog does not add data bits to the store.
    QCOMPARE(store.keys(), (QStringList{addressKey, baudKey, flowKey, parityKey, stopBitsKey}));
    QCOMPARE(store.value(addressKey).toInt(), 0);
    QCOMPARE(store.value(baudKey).toUInt(), 115200u);
    QCOMPARE(store.value(parityKey).toInt(), 0);
    QCOMPARE(store.value(flowKey).toInt(), 0);
    QCOMPARE(store.value(stopBitsKey).toInt(), 1);
}

// The store is read and written under the given prefix; text values read like integers; values
// the dialog cannot show are normalised; flow control is forced to none and data bits stay alone.
void TestRS485SetupDialog::readAndWriteUnderOtherPrefix()
{
    {
        QSettings settings;
        // Each value tests a rule of its own: 250 is above the MODBUS limit of 247, 250000 is not
        // in the list, parity 5 has no entry, and 3 means 1.5 stop bits. Flow control 2 must be
        // overwritten and data bits 7 must stay. The lone RS485 key would show reading or writing
        // under the wrong prefix.
        settings.setValue(QStringLiteral("Line/Address"), QStringLiteral("250"));
        settings.setValue(QStringLiteral("Line/Baud"), QStringLiteral("250000"));
        settings.setValue(QStringLiteral("Line/Parity"), 5);
        settings.setValue(QStringLiteral("Line/StopBits"), QStringLiteral("3"));
        settings.setValue(QStringLiteral("Line/FlowCtrl"), 2);
        settings.setValue(QStringLiteral("Line/Bits"), 7);
        settings.setValue(QStringLiteral("RS485/Baud"), 1200);
    }

    Dialog d;
    d.dialog.setAddressingMode(RS485SetupDialog::Addressing_MODBUS);
    d.dialog.readSettings(QStringLiteral("Line"));
    QVERIFY(!d.scan->isChecked());
    QCOMPARE(d.spin->value(), 247);
    QCOMPARE(d.baud->currentText(), QStringLiteral("250000"));
    QCOMPARE(d.parity->currentText(), QStringLiteral("None"));
    QCOMPARE(d.stopBits->currentText(), QStringLiteral("1.5"));

    d.dialog.writeSettings(QStringLiteral("Line"));
    // Opened after the write; the checks of the group names and of the RS485 keys below show that
    // nothing was written outside Line.
    QSettings settings;
    QCOMPARE(settings.value(QStringLiteral("Line/Address")).toInt(), 247);
    QCOMPARE(settings.value(QStringLiteral("Line/Baud")).toUInt(), 250000u);
    QCOMPARE(settings.value(QStringLiteral("Line/Parity")).toInt(), 0);
    QCOMPARE(settings.value(QStringLiteral("Line/StopBits")).toInt(), 3);
    QCOMPARE(settings.value(QStringLiteral("Line/FlowCtrl")).toInt(), 0);
    QCOMPARE(settings.value(QStringLiteral("Line/Bits")).toInt(), 7);
    QCOMPARE(settings.childGroups(), (QStringList{"Line", "RS485"}));
    settings.beginGroup(QStringLiteral("RS485"));
    QCOMPARE(settings.childKeys(), QStringList{"Baud"});
    QCOMPARE(settings.value(QStringLiteral("Baud")).toInt(), 1200);
}

void TestRS485SetupDialog::buttons_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("result");

    QTest::newRow("OK") << int(QDialogButtonBox::Ok) << int(QDialog::Accepted);
    QTest::newRow("Cancel") << int(QDialogButtonBox::Cancel) << int(QDialog::Rejected);
}

void TestRS485SetupDialog::buttons()
{
    QFETCH(int, button);
    QFETCH(int, result);

    RS485SetupDialog dialog;
    // exec() does not return until the dialog is closed, so the click has to be queued beforehand.
    // The zero timer fires once the dialog's own event loop runs, when the dialog is the active
    // modal widget.
    QTimer::singleShot(0, [&dialog, button] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            dialog.done(-1); // fails the comparison below instead of hanging
            return;
        }
        auto* box = modal->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        // Closing the window when the button is not found also ends exec(), so a changed form
        // cannot leave the test hanging.
        if (box && box->button(QDialogButtonBox::StandardButton(button)))
            box->button(QDialogButtonBox::StandardButton(button))->click();
        else
            modal->close();
    });
    QCOMPARE(dialog.exec(), result);
}

// The widgets need the QApplication that this macro creates. The generated moc code is included
// below because the class with Q_OBJECT is declared in a .cpp file; test functions may still be
// defined after it.
QTEST_MAIN(TestRS485SetupDialog)
#include "tst_rs485setupdialog.moc"

void TestRS485SetupDialog::namesThePortAndFitsItsTitle()
{
    Dialog d;
    auto* port = d.dialog.findChild<QLabel*>(QStringLiteral("portLabel"));
    QVERIFY(port);
    // isHidden() tells whether the label itself was hidden. isVisible() would be no use, since it
    // is false for any child of a dialog that has not been shown.
    QVERIFY(port->isHidden());
    d.dialog.setPortName(QStringLiteral("/dev/ttyUSB0"));
    QVERIFY(!port->isHidden());
    QCOMPARE(port->text(), QStringLiteral("Port: /dev/ttyUSB0"));
    // With plain text a port name is shown character by character, even if it looks like markup.
    QCOMPARE(port->textFormat(), Qt::PlainText);
    // The minimum width is checked and not the current one, so the title still has its room after
    // the user shrinks the dialog.
    QVERIFY(d.dialog.minimumWidth() >
            d.dialog.fontMetrics().horizontalAdvance(d.dialog.windowTitle()));
}

void TestRS485SetupDialog::quickScanFollowsScanAll()
{
    Dialog d;
    d.dialog.setScanning(true);
    auto* quick = d.dialog.findChild<QCheckBox*>(QStringLiteral("quickScanCheck"));
    QVERIFY(quick);
    // The box is clear from the start, so this call changes nothing and emits no signal. The quick
    // scan box must therefore be disabled when the dialog is built, and not only by a later
    // untick.
    d.scan->setChecked(false);
    QVERIFY(!quick->isEnabled());
    d.scan->setChecked(true);
    // Follows the tick at once, through the signal of the check box, with no call of set() in
    // between.
    QVERIFY(quick->isEnabled());
    d.dialog.setQuickScan(true);
    QVERIFY(d.dialog.quickScan());
    // Not a line setting: the stored serial keys stay as they are.
    QVERIFY(!d.dialog.get().contains(QStringLiteral("RS485/QuickScan")));
}
