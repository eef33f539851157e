/*
 * Builds the main window of a program that configures a reader and checks it from outside, through
 * the object names of its widgets, with no reader attached. Each test gets a fresh window from
 * init() and loses it in cleanup(), so an edit in one test cannot leak into the next. Tables pin
 * down texts, ranges, layouts and menus; other tests press keys and buttons, run the event loop
 * until the program ends, or follow a request into the log. child() and ownChildren() look the
 * widgets up and leave out those inside child dialogs, whose names may be the same.
 */
#include "config/devuvovivude.h"

#include "config/findreaderdialog.h"
#include "serial/rs485setupdialog.h"
#include "widgets/commandconsoledialog.h"
#include "widgets/logwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QModbusReply>
#include <QModbusRequest>
#include <QModbusRtuSerialMaster>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTranslator>
#include <QtTest>

#include <algorithm>
#include <memory>

// Test tables keep their cells as QVariant, so a column of QMargins needs this declaration. It has
// to stand outside of any namespace and before the first use of the type.
Q_DECLARE_METATYPE(QMargins)

namespace {

// Gives the text a user sees, whatever property holds it. QAbstractButton covers check boxes,
// radio buttons, push buttons and tool buttons alike. Types with no text of their own, such as the
// menu bar, end in an empty string, which is what their table rows expect.
QString textOf(QObject* object)
{
    if (auto* group = qobject_cast<QGroupBox*>(object))
        return group->title();
    if (auto* button = qobject_cast<QAbstractButton*>(object))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(object))
        return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(object))
        return edit->text();
    if (auto* menu = qobject_cast<QMenu*>(object))
        return menu->title();
    if (auto* action = qobject_cast<QAction*>(object))
        return action->text();
    return QString();
}

// What an edit can change in a field, to prove that the simulated edit did change something.
QVariant stateOf(QWidget* widget)
{
    // An unknown kind of widget gives an invalid value before and after the edit, so a caller that
    // expects a change fails instead of passing unnoticed.
    if (auto* spin = qobject_cast<QSpinBox*>(widget))
        return spin->value();
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return combo->currentIndex();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->isChecked();
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    return QVariant();
}

// Items of a layout in order: widgets and nested layouts by object name, spacers by direction;
// grid items carry their cell.
QStringList describe(QLayout* layout)
{
    // Each entry pairs a sort number with a name, so that one sort at the end serves grids and
    // simple layouts alike.
    QList<QPair<int, QString>> items; // grid cells sort by row, then column
    auto* grid = qobject_cast<QGridLayout*>(layout);
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        QString name;
        // An item is either a widget, a layout or a spacer, and the accessors for the other kinds
        // return null.
        if (item->widget())
            name = item->widget()->objectName();
        else if (item->layout())
            name = item->layout()->objectName();
        else if (item->spacerItem())
            name = item->spacerItem()->expandingDirections() & Qt::Vertical ? "<vspacer>"
                                                                            : "<hspacer>";
        // Outside of a grid the index is the sort number, so the layout's own order survives the
        // sort.
        int order = i;
        if (grid) {
            int row, column, rowSpan, columnSpan;
            grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
            name += QStringLiteral("@%1,%2").arg(row).arg(column);
            // The items of a grid come in the order they were added, which says nothing about
            // where they are. Cell 0,4 gets 4 and cell 1,0 gets 1000, so a whole row precedes the
            // next one as long as there are fewer than 1000 columns. Spans do not count.
            order = row * 1000 + column;
        }
        items.append({order, name});
    }
    // Pairs compare by number first and by name second, so even two items in one cell come out in
    // a stable order.
    std::sort(items.begin(), items.end());
    QStringList names;
    for (const auto& item : items)
        names << item.second;
    return names;
}

// Counts how often a watched widget is raised. Qt sends a ZOrderChange event for raise(), which is
// the visible trace of a window being brought to the front. The filter passes on the result of the
// base class, so the event still reaches the widget.
class ZOrderCounter : public QObject
{
public:
    int raises = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ZOrderChange)
            ++raises;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// Tests the main window as the user finds it. The private helpers are not slots, so Qt Test does
// not run them as tests.
class tst_DEVUVOVivude : public QObject
{
    Q_OBJECT

private:
    // Replaced for every test and every table row; pointers to its widgets must not be kept beyond
    // that.
    std::unique_ptr<DEVUVOVivude> window;

    // The window's own objects: the command console is a child dialog whose form reuses some
    // of the same layout names.
    template <typename T> QList<T*> ownChildren(const QString& name) const
    {
        QList<T*> own;
        for (T* object : window->findChildren<T*>(name)) {
            bool inDialog = false;
            // The walk starts at the object itself, so a dialog is left out along with everything
            // in it, and it stops below the window, which is therefore not examined.
            for (QObject* p = object; p && p != window.get(); p = p->parent())
                inDialog = inDialog || qobject_cast<QDialog*>(p);
            if (!inDialog)
                own.append(object);
        }
        return own;
    }

    // Returns the first match or null. The warning names the missing object, which a failure on
    // the null pointer alone would not tell.
    template <typename T> T* child(const QString& name)
    {
        // value(0) gives null for an empty list, where first() would not be allowed.
        T* found = ownChildren<T>(name).value(0);
        if (!found)
            qWarning("no %s named %s", T::staticMetaObject.className(), qPrintable(name));
        return found;
    }

private slots:
    // Qt Test calls init() before every test function, once for each table row, and cleanup()
    // afterwards, also when the test has failed.
    void init() { window = std::make_unique<DEVUVOVivude>(); }
    void cleanup() { window.reset(); }

    // The open log is a window of its own. Qt ends the event loop when the last visible window
    // closes, so closing the main window has to take the log along.
    void closingTheWindowEndsTheProgramWithTheLogOpen()
    {
        window->show();
        child<QAbstractButton>("logTool")->click();
        QVERIFY(window->trafficLog()->isVisible());
        // The timers are bound to this object and die with it. Otherwise the fallback with exit
        // code 7 could still fire in the event loop of a later test.
        QObject scope;
        // The delay of 0 puts the close into the event loop, so it happens once exec() is running.
        QTimer::singleShot(0, &scope, [this] { window->close(); });
        QTimer::singleShot(5000, &scope, [] { QCoreApplication::exit(7); }); // would hang
        QCOMPARE(QCoreApplication::exec(), 0);
    }

    // Records what the user sees before any reader has been read. Checks that depend on being
    // shown come after show().
    void stateAfterConstruction()
    {
        QCOMPARE(window->windowTitle(), QString("ZODUVAZirU v1.3.0"));
        QVERIFY(!window->windowIcon().isNull());
        QCOMPARE(window->size(), QSize(501, 625));
        // Filling the fields during construction must not count as an edit by the user.
        QVERIFY(!window->isConnectivityDirty());
        QVERIFY(child<QLabel>("devInfoLabel")->wordWrap());
        QVERIFY(child<QLabel>("devInfoLabel")->text().isEmpty());
        QCOMPARE(window->statusBar(), child<QStatusBar>("statusBar"));

        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // After show() an ordinary child is shown as well, so a tool bar that is still hidden was
        // hidden on purpose.
        QVERIFY(child<QToolBar>("mainToolBar")->isHidden());
        QVERIFY(child<QToolBar>("mainToolBar")->actions().isEmpty());
        QCOMPARE(window->toolBarArea(child<QToolBar>("mainToolBar")), Qt::TopToolBarArea);
        QVERIFY(!child<QGroupBox>("ulevGroup")->isEnabled());
        QVERIFY(!child<QGroupBox>("plusBox")->isEnabled());
        QVERIFY(child<QGroupBox>("keyGroup")->isEnabled());
        QVERIFY(child<QWidget>("controlWidget")->isEnabled());
        QVERIFY(child<QAbstractButton>("keyARadio")->isChecked());
        QVERIFY(!child<QAbstractButton>("keyBRadio")->isChecked());
        for (const char* box : {"ledCheck", "buzzCheck", "scanCheck"})
            QVERIFY2(!child<QCheckBox>(box)->isChecked(), box);
        QVERIFY(child<QLineEdit>("fmtEdit")->text().isEmpty());
        // 32767 is Qt's own default length. Together with the missing mask and validator it shows
        // that the field itself does not restrict the format text.
        QCOMPARE(child<QLineEdit>("fmtEdit")->maxLength(), 32767);
        QVERIFY(child<QLineEdit>("fmtEdit")->inputMask().isEmpty());
        QVERIFY(!child<QLineEdit>("fmtEdit")->validator());

        // As a child of the window, the client is deleted together with it.
        QCOMPARE(window->modbusClient()->parent(), static_cast<QObject*>(window.get()));
        QCOMPARE(window->modbusClient()->state(), QModbusDevice::UnconnectedState);
        QVERIFY(window->trafficLog());
        // Without a parent the log is a separate top-level window, and Qt does not delete it with
        // the main window; destructionDeletesTheLogWindow checks that this happens all the same.
        QVERIFY(!window->trafficLog()->parent());
        QVERIFY(window->trafficLog()->isHidden());
    }

    void widgets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("toolTip");

        // The name serves both as the row's title and as the object name to look up. A row without
        // a tool tip still checks something, namely that the widget has none.
        const auto row = [](const char* name, const char* type, const char* text,
                            const char* toolTip = "") {
            QTest::newRow(name) << name << type << text << toolTip;
        };
        row("centralWidget", "QWidget", "");
        row("connectivityGroup", "QGroupBox", "Connectivity");
        row("label_3", "QLabel", "A&ddress:");
        row("label_6", "QLabel", "&Stop bits:");
        row("label_5", "QLabel", "&Baudrate:");
        row("label_9", "QLabel", "&Parity:");
        row("label_7", "QLabel", "&Timeout:");
        row("deviceGroup", "QGroupBox", "Device");
        row("label_2", "QLabel", "&Gain:");
        row("ledCheck", "QCheckBox", "&LED");
        row("buzzCheck", "QCheckBox", "Bu&zzer");
        row("groupBox", "QGroupBox", "Scanning");
        row("scanCheck", "QCheckBox", "Enabled after P&OR");
        row("label", "QLabel", "&Interval:");
        row("keyGroup", "QGroupBox", "Classic Key");
        row("keyARadio", "QRadioButton", "A");
        row("keyBRadio", "QRadioButton", "B");
        row("ulevGroup", "QGroupBox", "Ultralight/NTAG Key");
        row("plusBox", "QGroupBox", "Plus Key");
        row("outputGroup", "QGroupBox", "Output");
        row("label_4", "QLabel", "For&mat:");
        row("fmtEdit", "QLineEdit", "");
        row("controlWidget", "QWidget", "");
        // The three dots are the text of the buttons themselves; the keyboard tests skip them by
        // this text.
        row("fwTool", "QToolButton", "...", "Firmware upgrade");
        row("consoleTool", "QToolButton", "...", "Open the command console (Ctrl+T)");
        row("logTool", "QToolButton", "...", "Open the data log window (Ctrl+L)");
        row("writeButton", "QPushButton", "&Write");
        row("readButton", "QPushButton", "R&ead");
        row("menuBar", "QMenuBar", "");
        row("menuFile", "QMenu", "&File");
        row("menuHelp", "QMenu", "&Help");
        row("actionExit", "QAction", "E&xit");
        row("actionAbout", "QAction", "&About");
        row("mainToolBar", "QToolBar", "");
        row("statusBar", "QStatusBar", "");
    }

    void widgets()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(QString, text);
        QFETCH(QString, toolTip);

        const QList<QObject*> matches = ownChildren<QObject>(name);
        // Exactly one match is required, so a name used twice in the window fails just like a
        // missing one.
        QCOMPARE(matches.size(), 1);
        QObject* object = matches.first();
        // This compares the exact class: a subclass with a different class name would fail,
        // although child() would find it.
        QCOMPARE(QString(object->metaObject()->className()), type);
        QCOMPARE(textOf(object), text);
        if (object->isWidgetType()) // an action's tool tip falls back to its text
            QCOMPARE(object->property("toolTip").toString(), toolTip);
    }

    void interValLabelIsAlignedRight()
    {
        // The mask keeps the horizontal bits and vertical centring, so other alignment flags do
        // not affect the comparison.
        QCOMPARE(child<QLabel>("label")->alignment() &
                     (Qt::AlignHorizontal_Mask | Qt::AlignVCenter),
                 Qt::AlignRight | Qt::AlignVCenter);
    }

    // The last column is the complete text of the field, prefix and suffix included, at its
    // initial value.
    void spinBoxes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("base");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("shown");

        // Base 16 affects the display only; limits and value are plain integers, so 254 is shown
        // as 0xfe.
        QTest::newRow("address") << "addressSpin" << 0 << 254 << 0 << 16 << "0x"
                                 << ""
                                 << "0x0";
        QTest::newRow("baud") << "baudSpin" << 1200 << 256000 << 1200 << 10 << ""
                              << ""
                              << "1200";
        QTest::newRow("timeout") << "timeoutSpin" << 0 << 99 << 0 << 10 << ""
                                 << "ms"
                                 << "0ms";
        QTest::newRow("gain") << "gainSpin" << 18 << 48 << 18 << 10 << ""
                              << ""
                              << "18";
        QTest::newRow("interval") << "intervalSpin" << 0 << 65535 << 0 << 10 << ""
                                  << "ms"
                                  << "0ms";
    }

    void spinBoxes()
    {
        QFETCH(QString, name);
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(int, value);
        QFETCH(int, base);
        QFETCH(QString, prefix);
        QFETCH(QString, suffix);
        QFETCH(QString, shown);

        QSpinBox* spin = child<QSpinBox>(name);
        QVERIFY(spin);
        QCOMPARE(spin->minimum(), minimum);
        QCOMPARE(spin->maximum(), maximum);
        QCOMPARE(spin->value(), value);
        QCOMPARE(spin->displayIntegerBase(), base);
        QCOMPARE(spin->prefix(), prefix);
        QCOMPARE(spin->suffix(), suffix);
        QCOMPARE(spin->text(), shown);

        // Values from the reader outside the range are clamped, not rejected.
        spin->setValue(maximum + 1);
        // For the address this means that 255 ends up as 254, and below that -1 ends up as 0.
        QCOMPARE(spin->value(), maximum);
        spin->setValue(minimum - 1);
        QCOMPARE(spin->value(), minimum);
    }

    void addressIsShownInLowerCaseHex_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("lowest") << 0 << "0x0";
        QTest::newRow("one digit") << 10 << "0xa";
        QTest::newRow("highest") << 254 << "0xfe";
    }

    void addressIsShownInLowerCaseHex()
    {
        QFETCH(int, value);
        QFETCH(QString, shown);
        QSpinBox* spin = child<QSpinBox>("addressSpin");
        spin->setValue(value);
        QCOMPARE(spin->text(), shown);
    }

    // The typed text has no prefix: "1ff" goes into the hexadecimal address field and would be
    // 511.
    void typedValuesStayInRange_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("maximum");
        QTest::newRow("timeout above 99") << "timeoutSpin"
                                          << "150" << 99;
        QTest::newRow("address above 0xfe") << "addressSpin"
                                            << "1ff" << 254;
        QTest::newRow("gain above 48") << "gainSpin"
                                       << "99" << 48;
    }

    void typedValuesStayInRange()
    {
        QFETCH(QString, name);
        QFETCH(QString, typed);
        QFETCH(int, maximum);

        // Keys need a visible window, and selecting the old text first makes the typed digits
        // replace it.
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QSpinBox* spin = child<QSpinBox>(name);
        spin->setFocus();
        spin->selectAll();
        QTest::keyClicks(spin, typed);
        // Enter makes the spin box interpret what has been typed so far.
        QTest::keyClick(spin, Qt::Key_Enter);
        // Only the upper limit is checked, because a spin box may refuse the digit that goes too
        // far and keep the rest, for example 15 out of 150.
        QVERIFY2(spin->value() <= maximum, qPrintable(spin->text()));
    }

    // The order counts as much as the texts, since other code selects entries by index: 2 is Even
    // in the parity list.
    void comboItems_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("stop bits") << "stopCombo" << QStringList{"1", "1.5", "2"};
        QTest::newRow("parity") << "parityCombo" << QStringList{"None", "Odd", "Even"};
    }

    void comboItems()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, items);
        QComboBox* combo = child<QComboBox>(name);
        QVERIFY(combo);
        QStringList actual;
        for (int i = 0; i < combo->count(); ++i)
            actual << combo->itemText(i);
        QCOMPARE(actual, items);
        QCOMPARE(combo->currentIndex(), 0);
    }

    // The sizes are in bytes. Each byte takes two hexadecimal digits, so the classic key of 6
    // bytes fills 12 characters and the plus key of 16 bytes fills 32.
    void keyFieldsHoldTheirDefaultByte_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("bytes");
        QTest::newRow("classic") << "keyEdit" << 6;
        QTest::newRow("ultralight") << "ulevEdit" << 4;
        QTest::newRow("plus") << "keyplusEdit" << 16;
    }

    void keyFieldsHoldTheirDefaultByte()
    {
        QFETCH(QString, name);
        QFETCH(int, bytes);
        QLineEdit* edit = child<QLineEdit>(name);
        QVERIFY(edit);
        // The lookup as QLineEdit also finds subclasses, so the class name has to be checked
        // separately to be sure the special hexadecimal field is in use.
        QCOMPARE(QString(edit->metaObject()->className()), QString("QHexLineEdit"));
        QCOMPARE(edit->text(), QString(2 * bytes, QLatin1Char('F')));
    }

    // The items are in the format of describe(): grid entries carry "@row,column", and the others
    // stand in their visual order.
    void layouts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QMargins>("margins");

        const QMargins m11(11, 11, 11, 11);
        QTest::newRow("central") << "verticalLayout_3"
                                 << "centralWidget"
                                 << QStringList{"devInfoLabel",       "connectivityGroup",
                                                "deviceGroup",        "groupBox",
                                                "horizontalLayout_3", "plusBox",
                                                "outputGroup",        "<vspacer>",
                                                "controlWidget"}
                                 << m11;
        QTest::newRow("connectivity")
            << "gridLayout"
            << "connectivityGroup"
            << QStringList{"label_3@0,0",     "label_6@0,1",     "label_5@0,2",   "label_9@0,3",
                           "label_7@0,4",     "addressSpin@1,0", "stopCombo@1,1", "baudSpin@1,2",
                           "parityCombo@1,3", "timeoutSpin@1,4"}
            << m11;
        QTest::newRow("device") << "horizontalLayout_7"
                                << "deviceGroup"
                                << QStringList{"label_2", "gainSpin", "ledCheck", "buzzCheck"}
                                << m11;
        QTest::newRow("scanning") << "horizontalLayout_4"
                                  << "groupBox" << QStringList{"scanCheck", "label", "intervalSpin"}
                                  << m11;
        // This layout is nested inside the central one and belongs to no widget directly, so its
        // owner is left empty. Its margins are zero because the group boxes inside bring their
        // own.
        QTest::newRow("keys side by side")
            << "horizontalLayout_3"
            << "" << QStringList{"keyGroup", "ulevGroup"} << QMargins();
        QTest::newRow("classic key")
            << "horizontalLayout_6"
            << "keyGroup" << QStringList{"keyARadio", "keyBRadio", "keyEdit"} << m11;
        QTest::newRow("ultralight key") << "verticalLayout"
                                        << "ulevGroup" << QStringList{"ulevEdit"} << m11;
        QTest::newRow("plus key") << "verticalLayout_2"
                                  << "plusBox" << QStringList{"keyplusEdit"} << m11;
        QTest::newRow("output") << "horizontalLayout"
                                << "outputGroup" << QStringList{"label_4", "fmtEdit"}
                                << QMargins(0, 11, 0, 11);
        QTest::newRow("controls") << "horizontalLayout_5"
                                  << "controlWidget"
                                  << QStringList{"fwTool",    "consoleTool", "logTool",
                                                 "<hspacer>", "writeButton", "readButton"}
                                  << QMargins(11, 0, 11, 0);
    }

    void layouts()
    {
        QFETCH(QString, name);
        QFETCH(QString, owner);
        QFETCH(QStringList, items);
        QFETCH(QMargins, margins);

        QLayout* layout = child<QLayout>(name);
        QVERIFY(layout);
        // A widget's layout() returns only its outermost layout, so the question makes no sense
        // for a nested one.
        if (!owner.isEmpty())
            QCOMPARE(child<QWidget>(owner)->layout(), layout);
        QCOMPARE(describe(layout), items);
        QCOMPARE(layout->spacing(), 6);
        QCOMPARE(layout->contentsMargins(), margins);
    }

    // The factors 2 and 1 divide the width between keyGroup and ulevGroup, the two items of this
    // layout in that order.
    void classicKeyGetsTwiceTheWidthOfUltralight()
    {
        auto* keys = child<QHBoxLayout>("horizontalLayout_3");
        QVERIFY(keys);
        QCOMPARE(keys->stretch(0), 2);
        QCOMPARE(keys->stretch(1), 1);
    }

    void menus()
    {
        QMenuBar* bar = window->menuBar();
        QCOMPARE(bar, child<QMenuBar>("menuBar"));
        QStringList menus;
        // An entry of the bar that opens a menu is named by that menu, because the action behind
        // it need not have a name. A plain action would show up under its own.
        for (QAction* action : bar->actions())
            menus << (action->menu() ? action->menu()->objectName() : action->objectName());
        QCOMPARE(menus, QStringList({"menuFile", "menuView", "menuHelp"}));
        const QList<QAction*> file = child<QMenu>("menuFile")->actions();
        // The size is checked first because a mismatch ends the test here, before at() could go
        // past the end of the list.
        QCOMPARE(file.size(), 10);
        QCOMPARE(file.at(0), child<QAction>("actionReconnect"));
        QCOMPARE(file.at(1), child<QAction>("actionFindReader"));
        QCOMPARE(file.at(2), child<QAction>("actionMonitorBus"));
        QVERIFY(file.at(3)->isSeparator());
        QCOMPARE(file.at(4), child<QAction>("actionSaveProfile"));
        QCOMPARE(file.at(5), child<QAction>("actionLoadProfile"));
        QCOMPARE(file.at(6), child<QAction>("actionCompareProfile"));
        QCOMPARE(file.at(7), child<QAction>("actionSupportBundle"));
        QVERIFY(file.at(8)->isSeparator());
        QCOMPARE(file.at(9), child<QAction>("actionExit"));
        QCOMPARE(child<QAction>("actionReconnect")->shortcut(), QKeySequence("Ctrl+R"));
        QCOMPARE(child<QMenu>("menuHelp")->actions(),
                 QList<QAction*>{child<QAction>("actionAbout")});
    }

    // The window from the keyboard alone, in both languages: every menu, menu entry, button
    // and labelled field has a mnemonic, none taken twice where they compete (the menu bar and
    // the window's own; each menu's entries), and Read, Write, the console and the log have
    // keys of their own that clash with nothing, Ctrl+R (Reconnect) included.
    void keyboardReachesEverything_data()
    {
        // The path of the Russian translation comes from the build as a macro. Without a path the
        // window keeps its source texts, which are English.
        QTest::addColumn<QString>("translation");
        QTest::newRow("English") << QString();
        QTest::newRow("Russian") << QStringLiteral(RUSSIAN_QM);
    }

    void keyboardReachesEverything()
    {
        QFETCH(QString, translation);
        QTranslator translator;
        if (!translation.isEmpty()) {
            QVERIFY(translator.load(translation));
            QCoreApplication::installTranslator(&translator);
        }
        // The window from init() was built before the translator was installed, so a new one has
        // to be made for the translated texts to be picked up.
        window = std::make_unique<DEVUVOVivude>();
        // The translation is needed only while the window is being built. Removing it here keeps
        // it away from the windows of later tests.
        QCoreApplication::removeTranslator(&translator);

        // Finds the letter behind the first single ampersand, in lower case because Alt does not
        // distinguish case. "A&ddress:" gives d. A text without a mnemonic gives the null
        // character, which the loops below treat as missing.
        const auto mnemonic = [](const QString& text) {
            const int at = text.indexOf(QRegularExpression("&[^&]"));
            return at < 0 ? QChar() : text.at(at + 1).toLower();
        };
        QStringList missing;
        // A multimap keeps all texts that ask for one letter, so both faults can be read from it:
        // more than one text under a letter is a clash, and anything under the null character
        // lacks a mnemonic.
        QMultiMap<QChar, QString> windowKeys;
        for (QAction* menu : window->menuBar()->actions()) {
            windowKeys.insert(mnemonic(menu->text()), menu->text());
            // Each menu gets a map of its own, because its entries compete only with each other
            // while the menu is open.
            QMultiMap<QChar, QString> entryKeys;
            for (QAction* entry : menu->menu()->actions()) {
                if (!entry->isSeparator())
                    entryKeys.insert(mnemonic(entry->text()), entry->text());
            }
            for (QChar key : entryKeys.uniqueKeys()) {
                if (key.isNull() || entryKeys.count(key) > 1)
                    missing << entryKeys.values(key);
            }
        }
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            // The window's own (not the console's); a tool button for an action has the
            // action's key.
            auto* tool = qobject_cast<QToolButton*>(button);
            // Comparing window() leaves out buttons in child dialogs. The radio buttons are exempt
            // because their texts, A and B, carry no mnemonic.
            if (button->window() == window.get() && button->text() != "..." &&
                !button->text().isEmpty() && !qobject_cast<QRadioButton*>(button) &&
                !(tool && tool->defaultAction()))
                windowKeys.insert(mnemonic(button->text()), button->text());
        }
        for (QLabel* label : window->findChildren<QLabel*>()) {
            // A label passes the focus on only if it has a buddy; other labels are mere text and
            // need no letter.
            if (label->buddy())
                windowKeys.insert(mnemonic(label->text()), label->text());
        }
        for (QChar key : windowKeys.uniqueKeys()) {
            if (key.isNull() || windowKeys.count(key) > 1)
                missing << windowKeys.values(key);
        }
        // The message lists all offenders at once, so one run shows everything that needs a new
        // letter.
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(" | ")));

        // The complete list of shortcuts is compared, so a new, missing or doubled one changes it.
        // Sorting makes the order in which the actions are found irrelevant; it goes by text,
        // which puts F10 before F5.
        QStringList keys;
        for (QAction* action : window->findChildren<QAction*>()) {
            if (!action->shortcut().isEmpty())
                keys << action->shortcut().toString();
        }
        keys.sort();
        QCOMPARE(keys, (QStringList{"Ctrl+L", "Ctrl+R", "Ctrl+Shift+W", "Ctrl+T", "F10", "F5"}));
    }

    // The serial dialog, Find reader and the console from the keyboard, in both languages:
    // every button and labelled field has a mnemonic, none taken twice in one dialog. The
    // dialog's own OK and Cancel answer Enter and Escape.
    void dialogsHaveMnemonics_data()
    {
        QTest::addColumn<QString>("translation");
        QTest::addColumn<QString>("dialog");
        // Two rows for each dialog, six in all. The row's title includes the class name, since row
        // titles should be distinct.
        for (const char* dialog :
             {"RS485SetupDialog", "FindReaderDialog", "CommandConsoleDialog"}) {
            QTest::addRow("English, %s", dialog) << QString() << dialog;
            QTest::addRow("Russian, %s", dialog) << QStringLiteral(RUSSIAN_QM) << dialog;
        }
    }

    void dialogsHaveMnemonics()
    {
        QFETCH(QString, translation);
        QFETCH(QString, dialog);
        QTranslator translator;
        if (!translation.isEmpty()) {
            QVERIFY(translator.load(translation));
            QCoreApplication::installTranslator(&translator);
        }
        std::unique_ptr<QWidget> shown;
        // The dialog is only constructed and not shown, which is enough to examine its texts. As
        // above, the translator has to be in place during construction and is removed right after
        // it.
        if (dialog == "RS485SetupDialog")
            shown = std::make_unique<RS485SetupDialog>();
        else if (dialog == "FindReaderDialog")
            shown = std::make_unique<FindReaderDialog>(
                "/dev/null", 95, [](const ReaderFinder::LineSettings&, int) { return QString(); });
        else
            shown = std::make_unique<CommandConsoleDialog>();
        QCoreApplication::removeTranslator(&translator);

        QMultiMap<QChar, QString> keys;
        // Files a text under its mnemonic letter, or under the null character if it has none.
        const auto add = [&keys](const QString& text) {
            const int at = text.indexOf(QRegularExpression("&[^&]"));
            keys.insert(at < 0 ? QChar() : text.at(at + 1).toLower(), text);
        };
        for (QAbstractButton* button : shown->findChildren<QAbstractButton*>()) {
            // Buttons directly in a dialog button box are left out, since OK and Cancel are
            // reached by Enter and Escape.
            if (!qobject_cast<QRadioButton*>(button) && button->text() != "..." &&
                !qobject_cast<QDialogButtonBox*>(button->parentWidget()))
                add(button->text());
        }
        for (QLabel* label : shown->findChildren<QLabel*>()) {
            if (label->buddy())
                add(label->text());
        }
        for (QGroupBox* group : shown->findChildren<QGroupBox*>()) {
            // A title without an ampersand is a plain heading and not an omission, but a letter
            // that is used in a title competes with the others.
            if (group->title().contains('&'))
                add(group->title());
        }
        // Guards against an empty success: if the lookups found nothing, no letter could be
        // missing or taken twice, and the test would pass without having checked anything.
        QVERIFY(keys.size() >= 4);
        QStringList missing;
        for (QChar key : keys.uniqueKeys()) {
            if (key.isNull() || keys.count(key) > 1)
                missing << keys.values(key);
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(" | ")));
    }

    // A key does what a click does: the console and the log open, Read does nothing while it
    // is disabled (no reader).
    void keysWorkLikeTheButtons()
    {
        window->show();
        window->activateWindow();
        // Shortcuts work only in the active window, so the test waits for that before each key.
        // Once the console or the log has opened, the main window has to be activated again.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(window.get(), Qt::Key_T, Qt::ControlModifier);
        QVERIFY(window->commandConsole()->isVisible());
        window->commandConsole()->hide();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(window.get(), Qt::Key_L, Qt::ControlModifier);
        QVERIFY(window->trafficLog()->isVisible());
        window->trafficLog()->hide();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(window.get(), Qt::Key_F5);
        // The empty status bar is the sign that F5 did not start a read.
        QCOMPARE(window->statusBar()->currentMessage(), QString());
        QTest::keyClick(window.get(), Qt::Key_F, Qt::AltModifier);
        // The menu may take a moment to open, so the check is repeated until it succeeds or times
        // out.
        QTRY_VERIFY(child<QMenu>("menuFile")->isVisible());
        // An open popup would go on receiving the input, so it must not be left behind.
        child<QMenu>("menuFile")->close();
    }

    void exitEndsTheEventLoop()
    {
        // The action is triggered from within the event loop, because a request to quit made
        // before exec() would have no effect on it.
        QTimer::singleShot(0, child<QAction>("actionExit"), &QAction::trigger);
        // If the action fails to end the loop, this timer ends it after five seconds with code 1,
        // so the test fails instead of hanging. As a local object it stops when the function
        // returns.
        QTimer safety;
        safety.setSingleShot(true);
        QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        safety.start(5000);
        QCOMPARE(QCoreApplication::exec(), 0);
    }

    // The key has to suit the field: Up for spin boxes, which start at their minimum and could not
    // go down, Down for lists that start at their first entry, Space for boxes and radio buttons,
    // a character for text. Only the five fields of the connection expect the flag.
    void connectivityEditsMarkDirty_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("dirty");

        QTest::newRow("address") << "addressSpin" << int(Qt::Key_Up) << true;
        QTest::newRow("stop bits") << "stopCombo" << int(Qt::Key_Down) << true;
        QTest::newRow("baud rate") << "baudSpin" << int(Qt::Key_Up) << true;
        QTest::newRow("parity") << "parityCombo" << int(Qt::Key_Down) << true;
        QTest::newRow("timeout") << "timeoutSpin" << int(Qt::Key_Up) << true;
        QTest::newRow("gain") << "gainSpin" << int(Qt::Key_Up) << false;
        QTest::newRow("led") << "ledCheck" << int(Qt::Key_Space) << false;
        QTest::newRow("buzzer") << "buzzCheck" << int(Qt::Key_Space) << false;
        QTest::newRow("scan after POR") << "scanCheck" << int(Qt::Key_Space) << false;
        QTest::newRow("interval") << "intervalSpin" << int(Qt::Key_Up) << false;
        QTest::newRow("key B") << "keyBRadio" << int(Qt::Key_Space) << false;
        QTest::newRow("classic key") << "keyEdit" << int(Qt::Key_0) << false;
        QTest::newRow("format") << "fmtEdit" << int(Qt::Key_A) << false;
    }

    void connectivityEditsMarkDirty()
    {
        QFETCH(QString, name);
        QFETCH(int, key);
        QFETCH(bool, dirty);

        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QWidget* field = child<QWidget>(name);
        QVERIFY(field);
        // Text goes in at the start, so that the result does not depend on where the cursor
        // happens to be.
        if (auto* edit = qobject_cast<QLineEdit*>(field))
            edit->setCursorPosition(0);
        field->setFocus();

        const QVariant before = stateOf(field);
        QTest::keyClick(field, Qt::Key(key));
        // Without this check the rows that expect no flag would pass even if the key had never
        // reached the field.
        QVERIFY2(stateOf(field) != before, "the key did not edit the field");
        QCOMPARE(window->isConnectivityDirty(), dirty);
    }

    void loadingConnectivityFieldsMarksDirtyToo()
    {
        // The configuration read fills the fields programmatically and clears the flag itself.
        child<QComboBox>("parityCombo")->setCurrentIndex(2);
        QVERIFY(window->isConnectivityDirty());
    }

    void logButtonAlwaysBringsTheLogToTheFront()
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        LogWindow* log = window->trafficLog();
        // Visibility alone cannot show that an open log came to the front, so the events that come
        // with raising it are counted from here on.
        ZOrderCounter counter;
        log->installEventFilter(&counter);
        QToolButton* logTool = child<QToolButton>("logTool");

        QTest::mouseClick(logTool, Qt::LeftButton);
        QVERIFY(log->isVisible());
        // One click raises the log exactly once, on top of showing it.
        QCOMPARE(counter.raises, 1);

        // Already open: raised again.
        QTest::mouseClick(logTool, Qt::LeftButton);
        QVERIFY(log->isVisible());
        QCOMPARE(counter.raises, 2);

        // Closing the log only hides it; the button brings it back.
        log->close();
        QVERIFY(!log->isVisible());
        QTest::mouseClick(logTool, Qt::LeftButton);
        QVERIFY(log->isVisible());
        QCOMPARE(counter.raises, 3);
    }

    // The two buttons sit side by side, so this makes sure that each opens its own window.
    void consoleButtonDoesNotTouchTheLog()
    {
        QTest::mouseClick(child<QToolButton>("consoleTool"), Qt::LeftButton);
        QVERIFY(window->trafficLog()->isHidden());
    }

    void requestsAreLoggedInTheLogWindow()
    {
        // The log is read through the table's model, so it need not be shown.
        auto* view = window->trafficLog()->findChild<QTableView*>("logTable");
        QVERIFY(view);
        const QAbstractItemModel* table = view->model();
        QCOMPARE(table->rowCount(), 0);

        // Read one holding register at address 1; the client is not connected, so the request
        // is logged but nothing comes back.
        const QModbusRequest request(QModbusPdu::ReadHoldingRegisters,
                                     QByteArray::fromHex("00000001"));
        // The caller owns a reply that is returned, hence the smart pointer; here it has to be
        // null.
        std::unique_ptr<QModbusReply> reply(window->modbusRaw(request, 1));
        QVERIFY(!reply);
        QCOMPARE(table->rowCount(), 1);
        // Column 1 holds the direction, and ">>" marks a frame that goes out.
        QCOMPARE(table->index(0, 1).data().toString(), QString(">>"));
        // The log shows the whole serial frame, not just the request passed in: address 01,
        // function 03, first register 0000, count 0001 and the checksum 840A, low byte first.
        QCOMPARE(table->index(0, 2).data().toString(), QString("010300000001840A"));
    }

    void destructionDeletesTheLogWindow()
    {
        // A QPointer turns null by itself when its object is deleted, so it can be tested after
        // the window is gone.
        QPointer<LogWindow> log = window->trafficLog();
        // cleanup() will reset the pointer once more, which does nothing on an empty one.
        window.reset();
        QVERIFY(log.isNull());
    }
};

// Unlike a test without widgets, this one needs the application object that QTEST_MAIN creates
// before the first window is built.
QTEST_MAIN(tst_DEVUVOVivude)
#include "tst_devuvovivude.moc"
