/*
 * Checks a line edit that holds a fixed number of bytes as hex digits, where typing, pasting and
 * deleting overwrite digits in place instead of changing the length. Most key tests put the edit
 * inside a recording parent, since Qt passes a key the edit ignores on to its parent, and that
 * makes a refusal visible. The data rows give text, cursor and selection before the action and the
 * text expected after it. Other tests send events directly to check the ways text could get in
 * besides the keyboard: input methods, middle click, context menu and drops.
 */
#include "widgets/qhexlineedit.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Stands in for the form around the field: keys the field refuses travel on to it.
class KeyRecorder : public QWidget
{
public:
    // Holds only the keys that the field left unaccepted, in order of arrival.
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys << event->key(); }
};

// A field inside a parent, so that refused keys can be seen arriving there.
struct Field
{
    // Declared before edit because edit's initializer takes its address. The parent also deletes
    // the edit, so nothing else may.
    KeyRecorder parent;
    QHexLineEdit* edit = new QHexLineEdit(&parent);

    // Sets the text and puts the cursor at `cursor`, selecting `selection` characters from there
    // when positive.
    void place(const QString& text, int cursor, int selection = 0)
    {
        // The text goes first, because setText() moves the cursor and drops any selection.
        edit->setText(text);
        // A selection leaves the cursor at its end: place(t, 2, 3) puts it at 5, not 2.
        if (selection > 0)
            edit->setSelection(cursor, selection);
        else
            edit->setCursorPosition(cursor);
    }

    // Looks through every recorded key, so use a fresh Field for each key under test.
    bool refused(int key) const { return parent.keys.contains(key); }
};

} // namespace

class TestQHexLineEdit : public QObject
{
    Q_OBJECT

private slots:
    void newFieldIsFilledWithFF();
    void refilledOnResizeAndNewDefault_data();
    void refilledOnResizeAndNewDefault();
    void keys_data();
    void keys();
    void readOnlyRefusesEveryKey_data();
    void readOnlyRefusesEveryKey();
    void paste_data();
    void paste();
    void controlCCopiesSelection();
    void inputMethodIsRefused();
    void middleClickIsRefused();
    void contextMenuKeepsTheRules_data();
    void contextMenuKeepsTheRules();
    void dropsAreRefused();
};

void TestQHexLineEdit::newFieldIsFilledWithFF()
{
    QHexLineEdit edit(nullptr);
    // A new field has room for 4 bytes, each filled with FF, which makes 8 digits.
    QCOMPARE(edit.text(), QStringLiteral("FFFFFFFF"));
    QCOMPARE(edit.alignment(), Qt::AlignCenter);
}

void TestQHexLineEdit::refilledOnResizeAndNewDefault_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("defaultValue");
    QTest::addColumn<QString>("expected");

    QTest::newRow("6 bytes") << 6 << 255 << "FFFFFFFFFFFF";
    // Each byte takes two digits, so 10 becomes 0A and not A.
    QTest::newRow("leading zero") << 2 << 10 << "0A0A";
    QTest::newRow("upper case") << 3 << 0xab << "ABABAB";
    // Zero and negative sizes both leave the field empty.
    QTest::newRow("zero bytes") << 0 << 255 << "";
    QTest::newRow("negative size") << -3 << 255 << "";
}

void TestQHexLineEdit::refilledOnResizeAndNewDefault()
{
    QFETCH(int, size);
    QFETCH(int, defaultValue);
    QFETCH(QString, expected);

    QHexLineEdit edit(nullptr);
    // A text that matches no expected result, so a setter that failed to refill would show.
    edit.setText(QStringLiteral("1234"));
    edit.setSize(size);
    edit.setDefaultValue(static_cast<unsigned char>(defaultValue));
    // For the rows with defaults 10 and 0xab this holds only if setDefaultValue() refills by
    // itself, as setSize() ran while the default was still FF.
    QCOMPARE(edit.text(), expected);

    // Either setter alone refills, whatever the text was.
    edit.setText(QStringLiteral("1234"));
    // Refills with the default value set earlier, which a change of size must not reset.
    edit.setSize(size);
    QCOMPARE(edit.text(), expected);
}

void TestQHexLineEdit::keys_data()
{
    QTest::addColumn<int>("defaultValue");
    QTest::addColumn<QString>("text");
    // Cursor and selection count digits, not bytes.
    QTest::addColumn<int>("cursor");
    QTest::addColumn<int>("selection");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<int>("expectedCursor");
    // False means the key is expected to travel on to the parent.
    QTest::addColumn<bool>("accepted");

    const int none = Qt::NoModifier;
    const int shift = Qt::ShiftModifier;
    const int control = Qt::ControlModifier;
    // Each digit equals its own position, so the expected text shows at a glance which place was
    // changed.
    const QString t = QStringLiteral("01234567");

    // clang-format off
    QTest::newRow("digit overwrites")        << 255 << t << 2 << 0 << int(Qt::Key_9) << none << "01934567" << 3 << true;
    QTest::newRow("keypad digit")            << 255 << t << 0 << 0 << int(Qt::Key_5) << int(Qt::KeypadModifier) << "51234567" << 1 << true;
    // Shift makes a digit key refused, although it makes no difference to a letter from A to F.
    QTest::newRow("shift digit")             << 255 << t << 0 << 0 << int(Qt::Key_5) << shift << t << 0 << false;
    QTest::newRow("control digit")           << 255 << t << 0 << 0 << int(Qt::Key_5) << control << t << 0 << false;
    QTest::newRow("letter a upper-cased")    << 255 << t << 4 << 0 << int(Qt::Key_A) << none << "0123A567" << 5 << true;
    QTest::newRow("letter f")                << 255 << t << 7 << 0 << int(Qt::Key_F) << none << "0123456F" << 8 << true;
    // An upper-case letter (Shift or Caps Lock) is the same digit: dropping it would change a key.
    QTest::newRow("shift letter")            << 255 << t << 4 << 0 << int(Qt::Key_B) << shift << "0123B567" << 5 << true;
    QTest::newRow("shift keypad letter")     << 255 << t << 0 << 0 << int(Qt::Key_E) << (shift | int(Qt::KeypadModifier)) << "E1234567" << 1 << true;
    QTest::newRow("letter g")                << 255 << t << 4 << 0 << int(Qt::Key_G) << none << t << 4 << false;
    QTest::newRow("space")                   << 255 << t << 4 << 0 << int(Qt::Key_Space) << none << t << 4 << false;
    // Position 8 lies behind the last digit of a 4-byte field, so there is nothing to overwrite.
    QTest::newRow("digit past the end")      << 255 << t << 8 << 0 << int(Qt::Key_1) << none << t << 8 << false;
    // Only the first selected digit is replaced; 3 and 4 stay, because removing them would shorten
    // the text.
    QTest::newRow("digit on selection")      << 255 << t << 2 << 3 << int(Qt::Key_9) << none << "01934567" << 3 << true;
    // Backspace writes a digit of the default value over the one before the cursor and steps back:
    // position 2 becomes F and the cursor goes from 3 to 2.
    QTest::newRow("backspace")               << 255 << t << 3 << 0 << int(Qt::Key_Backspace) << none << "01F34567" << 2 << true;
    // The digit written is the low one of the default value: 0x5a gives A, at position 0 too.
    QTest::newRow("backspace high nibble")   << 0x5a << t << 1 << 0 << int(Qt::Key_Backspace) << none << "A1234567" << 0 << true;
    // With nothing before the cursor the key is refused rather than swallowed.
    QTest::newRow("backspace at start")      << 255 << t << 0 << 0 << int(Qt::Key_Backspace) << none << t << 0 << false;
    QTest::newRow("backspace at end")        << 255 << t << 8 << 0 << int(Qt::Key_Backspace) << none << "0123456F" << 7 << true;
    // Delete overwrites the digit at the cursor and steps right, so repeated presses reset one
    // digit after another.
    QTest::newRow("delete")                  << 255 << t << 0 << 0 << int(Qt::Key_Delete) << none << "F1234567" << 1 << true;
    QTest::newRow("delete at end")           << 255 << t << 8 << 0 << int(Qt::Key_Delete) << none << t << 8 << false;
    // Of the selected 567 only the 5 is reset, to the 0 of 0x30, and the cursor ends at 6.
    QTest::newRow("delete on selection")     << 0x30 << t << 5 << 3 << int(Qt::Key_Delete) << none << "01234067" << 6 << true;
    QTest::newRow("control a")               << 255 << t << 3 << 0 << int(Qt::Key_A) << control << t << 3 << false;
    // The key is refused even with a selection, and the cursor stays at the selection's end, 2 + 3
    // = 5.
    QTest::newRow("control x")               << 255 << t << 2 << 3 << int(Qt::Key_X) << control << t << 5 << false;
    QTest::newRow("control z")               << 255 << t << 3 << 0 << int(Qt::Key_Z) << control << t << 3 << false;
    // Keys that move the cursor are accepted but must not report an edit.
    QTest::newRow("left")                    << 255 << t << 3 << 0 << int(Qt::Key_Left) << none << t << 2 << true;
    QTest::newRow("right")                   << 255 << t << 3 << 0 << int(Qt::Key_Right) << none << t << 4 << true;
    QTest::newRow("home")                    << 255 << t << 3 << 0 << int(Qt::Key_Home) << none << t << 0 << true;
    QTest::newRow("end")                     << 255 << t << 3 << 0 << int(Qt::Key_End) << none << t << 8 << true;
    // The limit comes from the size, 4 bytes or 8 digits, not from the length of the text.
    // Position 9 is therefore refused here, while position 7 in the next row is taken.
    QTest::newRow("longer text, past size")  << 255 << "0123456789AB" << 9 << 0 << int(Qt::Key_1) << none << "0123456789AB" << 9 << false;
    QTest::newRow("longer text, within size")<< 255 << "0123456789AB" << 7 << 0 << int(Qt::Key_1) << none << "0123456189AB" << 8 << true;
    // clang-format on
}

void TestQHexLineEdit::keys()
{
    QFETCH(int, defaultValue);
    QFETCH(QString, text);
    QFETCH(int, cursor);
    QFETCH(int, selection);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, expectedText);
    QFETCH(int, expectedCursor);
    QFETCH(bool, accepted);

    Field field;
    // Set before place(), because a new default refills the field and would wipe the row's text.
    field.edit->setDefaultValue(static_cast<unsigned char>(defaultValue));
    field.place(text, cursor, selection);
    QSignalSpy edited(field.edit, &QLineEdit::textEdited);

    // Sent straight to the edit, so the field needs neither focus nor a visible window.
    QTest::keyClick(field.edit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    QCOMPARE(field.edit->text(), expectedText);
    QCOMPARE(field.edit->cursorPosition(), expectedCursor);
    QCOMPARE(field.refused(key), !accepted);
    // The expected number of signals is derived from the two texts, so a new row for an editing
    // key should change a digit.
    const bool changesText = expectedText != text;
    QCOMPARE(edited.count(), changesText ? 1 : 0);
    if (changesText)
        QCOMPARE(edited.at(0).at(0).toString(), expectedText);
}

void TestQHexLineEdit::readOnlyRefusesEveryKey_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");

    QTest::newRow("digit") << int(Qt::Key_1) << int(Qt::NoModifier);
    QTest::newRow("backspace") << int(Qt::Key_Backspace) << int(Qt::NoModifier);
    QTest::newRow("delete") << int(Qt::Key_Delete) << int(Qt::NoModifier);
    QTest::newRow("left") << int(Qt::Key_Left) << int(Qt::NoModifier);
    // On an ordinary line edit this would select up to the end, which is what the selection check
    // below looks for.
    QTest::newRow("shift end") << int(Qt::Key_End) << int(Qt::ShiftModifier);
    QTest::newRow("control v") << int(Qt::Key_V) << int(Qt::ControlModifier);
}

void TestQHexLineEdit::readOnlyRefusesEveryKey()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);

    // Valid digits, so that a paste which got through would change the text.
    QApplication::clipboard()->setText(QStringLiteral("ABCD"));
    Field field;
    // The cursor stands in the middle, where a move either way would be noticed.
    field.place(QStringLiteral("01234567"), 3);
    field.edit->setReadOnly(true);

    QTest::keyClick(field.edit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    QCOMPARE(field.edit->text(), QStringLiteral("01234567"));
    QCOMPARE(field.edit->cursorPosition(), 3);
    QVERIFY(!field.edit->hasSelectedText());
    QVERIFY(field.refused(key));
}

void TestQHexLineEdit::paste_data()
{
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<int>("selection");
    QTest::addColumn<QString>("expected");

    const QString t = QStringLiteral("0123456789AB");

    QTest::newRow("lower case upper-cased") << "abc" << 0 << 0 << "ABC3456789AB";
    // From position 4 there is room for 12 - 4 = 8 digits, so the first 8 of the 20 are written
    // and the rest dropped.
    QTest::newRow("cut at the field's end") << "FEDCBA98765432101234" << 4 << 0 << "0123FEDCBA98";
    // A selection limits the paste to its own length: 3 places take FED, and CB is dropped.
    QTest::newRow("cut at the selection's end") << "FEDCB" << 2 << 3 << "01FED56789AB";
    // Shorter than the selection, so only position 2 changes and the selected 3 and 4 remain.
    QTest::newRow("short into selection") << "E" << 2 << 3 << "01E3456789AB";
    // One character that is not a hex digit refuses the whole paste; nothing is skipped or partly
    // written. The context menu's Paste treats such text differently.
    QTest::newRow("space") << "12 34" << 0 << 0 << t;
    QTest::newRow("letter beyond F") << "12G4" << 0 << 0 << t;
    // A pattern that ends in $ also matches before a final line feed, so a check written that way
    // would fail this row.
    QTest::newRow("trailing line feed") << "1234\n" << 0 << 0 << t;
    QTest::newRow("empty") << "" << 0 << 0 << t;
    QTest::newRow("no room") << "1234" << 12 << 0 << t;
}

void TestQHexLineEdit::paste()
{
    QFETCH(QString, clipboard);
    QFETCH(int, cursor);
    QFETCH(int, selection);
    QFETCH(QString, expected);

    QApplication::clipboard()->setText(clipboard);
    Field field;
    // Six bytes make room for the 12 digits. It has to come before place(), since setting the size
    // refills the field.
    field.edit->setSize(6);
    field.place(QStringLiteral("0123456789AB"), cursor, selection);
    QSignalSpy edited(field.edit, &QLineEdit::textEdited);

    QTest::keyClick(field.edit, Qt::Key_V, Qt::ControlModifier);

    QCOMPARE(field.edit->text(), expected);
    // A refused paste leaves the text as it was, so each row that pastes has to change at least
    // one digit.
    const bool pasted = expected != QStringLiteral("0123456789AB");
    QCOMPARE(field.refused(Qt::Key_V), !pasted);
    QCOMPARE(edited.count(), pasted ? 1 : 0);
    // The cursor goes to the end of the field, not behind the last pasted digit: abc pasted at 0
    // leaves it at 12.
    if (pasted)
        QCOMPARE(field.edit->cursorPosition(), expected.length());
}

void TestQHexLineEdit::controlCCopiesSelection()
{
    // A known text, so that a copy which did nothing cannot pass by chance.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QHexLineEdit edit(nullptr);
    edit.setText(QStringLiteral("0123ABCD"));
    // Four digits from position 2 are 23AB.
    edit.setSelection(2, 4);

    QTest::keyClick(&edit, Qt::Key_C, Qt::ControlModifier);

    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("23AB"));
    QCOMPARE(edit.text(), QStringLiteral("0123ABCD"));
}

void TestQHexLineEdit::inputMethodIsRefused()
{
    QHexLineEdit edit(nullptr);
    // At the start there are digits to overwrite, so a commit of AB would have room to show.
    edit.setCursorPosition(0);

    // An input method delivers text in its own event and not as key presses, so the key rules
    // alone would not stop it.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("AB"));
    // sendEvent() returns what the receiver answered; false means the edit did not handle the
    // event.
    QVERIFY(!QApplication::sendEvent(&edit, &commit));
    QCOMPARE(edit.text(), QStringLiteral("FFFFFFFF"));

    // This is how Qt asks a widget whether it takes input method text, and that must go unanswered
    // as well.
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QVERIFY(!QApplication::sendEvent(&edit, &query));
}

void TestQHexLineEdit::middleClickIsRefused()
{
    // Where the platform has a selection buffer, fill it with digits a middle click would paste.
    QClipboard* clipboard = QApplication::clipboard();
    // Platforms without a selection buffer skip this and check only that the events are refused.
    if (clipboard->supportsSelection())
        clipboard->setText(QStringLiteral("ABCD"), QClipboard::Selection);

    // Without a parent no other widget can take the ignored mouse events, so the results below are
    // the edit's own.
    QHexLineEdit edit(nullptr);
    edit.setText(QStringLiteral("01234567"));
    const QPoint centre = edit.rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, Qt::MiddleButton, Qt::MiddleButton,
                      Qt::NoModifier);
    // Qt's line edit pastes the selection on release, so testing the press alone would not be
    // enough. The held buttons are empty because they describe the state after the event.
    QMouseEvent release(QEvent::MouseButtonRelease, centre, Qt::MiddleButton, Qt::NoButton,
                        Qt::NoModifier);
    QVERIFY(!QApplication::sendEvent(&edit, &press));
    QVERIFY(!QApplication::sendEvent(&edit, &release));
    QCOMPARE(edit.text(), QStringLiteral("01234567"));

    // The left button still reaches the line edit.
    QMouseEvent leftPress(QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
    QVERIFY(QApplication::sendEvent(&edit, &leftPress));
}

// The test functions defined below still run, as the moc output needs only their declarations in
// the class.
QTEST_MAIN(TestQHexLineEdit)
#include "tst_qhexlineedit.moc"

// The context menu's Paste, Cut and Delete follow the field's rules as the keys do: digits
// overwrite in place, the length never changes, nothing but hex digits gets in.
void TestQHexLineEdit::contextMenuKeepsTheRules_data()
{
    // The object name that Qt gives the action in its standard line edit menu.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<int>("selection");
    QTest::addColumn<QString>("expected");

    const QString t = "0123456789AB";
    // Unlike Ctrl+V, the menu picks the hex digits out of other text: "hello world" holds only e
    // and d, so ED is written at position 2.
    QTest::newRow("paste words keeps their hex digits")
        << "edit-paste"
        << "hello world" << 2 << 0 << "01ED456789AB";
    // Without the spaces there are 18 digits, and the 4 places from position 8 take C0FF.
    QTest::newRow("paste longer than the room")
        << "edit-paste"
        << "c0ffee c0ffee c0ffee" << 8 << 0 << "01234567C0FF";
    // Two places are selected, so FE is written and the rest dropped.
    QTest::newRow("paste over a selection") << "edit-paste"
                                            << "FEDCBA" << 1 << 2 << "0FE3456789AB";
    QTest::newRow("paste without digits") << "edit-paste"
                                          << "xyz" << 0 << 0 << t;
    // All three selected digits are reset to the default's F, while the Delete key resets only
    // one.
    QTest::newRow("cut") << "edit-cut"
                         << "" << 2 << 3 << "01FFF56789AB";
    QTest::newRow("delete") << "edit-delete"
                            << "" << 0 << 2 << "FF23456789AB";
}

void TestQHexLineEdit::contextMenuKeepsTheRules()
{
    QFETCH(QString, action);
    QFETCH(QString, clipboard);
    QFETCH(int, cursor);
    QFETCH(int, selection);
    QFETCH(QString, expected);

    Field field;
    field.edit->setSize(6);
    field.place(QStringLiteral("0123456789AB"), cursor, selection);
    // Filled before the menu opens, because Qt's standard menu disables Paste when the clipboard
    // has no text, and a disabled action ignores trigger().
    QApplication::clipboard()->setText(clipboard);
    // Kept now, since Cut overwrites these digits in the field.
    const QString selected = field.edit->selectedText();

    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(1, 1), QPoint(1, 1));
    // The call has to return with the menu still open, or the search below could not run.
    QApplication::sendEvent(field.edit, &event);
    QMenu* menu = nullptr;
    // The test has no pointer to the menu, so it looks for a visible one among the top-level
    // widgets.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible())
            menu = m;
    }
    QVERIFY(menu);
    QAction* chosen = menu->findChild<QAction*>(action);
    QVERIFY(chosen);
    // The menu must still offer the standard selection entry.
    QVERIFY(menu->findChild<QAction*>("select-all"));
    // trigger() runs the action but does not close the menu, so that is done by hand.
    chosen->trigger();
    menu->close();

    QCOMPARE(field.edit->text(), expected);
    QCOMPARE(field.edit->text().length(), 12);
    // The clipboard must get the digits that were selected, not the F digits that took their
    // place.
    if (action == "edit-cut")
        QCOMPARE(QApplication::clipboard()->text(), selected);
}

void TestQHexLineEdit::dropsAreRefused()
{
    QHexLineEdit edit;
    // A drop would insert text without a key press, and dragging a selection out could remove
    // digits, so both are switched off.
    QVERIFY(!edit.acceptDrops());
    QVERIFY(!edit.dragEnabled());
}
