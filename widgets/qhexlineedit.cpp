/*
 * Keeps a line edit filled with a fixed number of bytes as upper-case hex digits, two per byte.
 * Edits replace digits in place and never insert or remove them: erasing writes a digit of the
 * default value instead. Keys, the clipboard and the context menu each have their own path here,
 * because QLineEdit's would change the length or let other characters in. These paths write with
 * setText() and then emit textEdited themselves, as setText() does not. An empty field stands for
 * an unknown value and is filled with the default bytes before an edit.
 */
#include "widgets/qhexlineedit.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>

#include <cctype>

QHexLineEdit::QHexLineEdit(QWidget* parent) : QLineEdit(parent)
{
    // Both setters refill the text, so a new field ends up with four bytes of 255, shown as
    // FFFFFFFF.
    setSize(4);
    setDefaultValue(255);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setAlignment(Qt::AlignCenter);
    // Dropped text would be inserted as it is, whatever its characters and length.
    setDragEnabled(false);
    setAcceptDrops(false);
}

QHexLineEdit::~QHexLineEdit() = default;

// The size is in bytes, so the text becomes twice as many digits. What the field held is replaced
// by the default bytes.
void QHexLineEdit::setSize(int size)
{
    this->size = size;
    setup_int();
}

// Also refills the whole field, so a value worth keeping must be set after this call.
void QHexLineEdit::setDefaultValue(unsigned char value)
{
    defaultValue = value;
    setup_int();
}

void QHexLineEdit::setup_int()
{
    // Padded to two digits so that small values keep the length right: 10 gives "0a", and with a
    // size of 2 the field shows 0A0A.
    const QString byte = QStringLiteral("%1").arg(defaultValue, 2, 16, QLatin1Char('0'));
    QString digits;
    for (int i = 0; i < size; ++i)
        digits += byte;
    setText(digits.toUpper());
}

// The digit written in place of an erased one, taken from the low four bits of the default value:
// F for 255.
QChar QHexLineEdit::nibbleChar() const
{
    return QString::number(defaultValue & 0x0F, 16).toUpper().at(0);
}

// `pos` must be the place of an existing digit, so that one character is exchanged for one. The
// cursor is passed in because setText() moves it to the end, and the caller knows whether to step
// on or back.
void QHexLineEdit::overwrite(int pos, QChar digit, int cursor)
{
    QString digits = text();
    digits.replace(pos, 1, digit);
    setText(digits);
    setCursorPosition(cursor);
    emit textEdited(text());
}

bool QHexLineEdit::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::InputMethod:
    case QEvent::InputMethodQuery:
        // Composition would insert text and change the length.
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        // A middle click would paste the selection buffer unchecked.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton)
            return false;
        break;
    default:
        break;
    }
    return QLineEdit::event(event);
}

void QHexLineEdit::keyPressEvent(QKeyEvent* event)
{
    if (isReadOnly()) {
        event->ignore();
        return;
    }

    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool control = modifiers.testFlag(Qt::ControlModifier);

    // These change no text, so the base class may handle them. They come before the check for an
    // empty field, so moving or copying does not fill it.
    if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Home || key == Qt::Key_End ||
        (key == Qt::Key_C && control)) {
        QLineEdit::keyPressEvent(event);
        return;
    }

    // An empty field (its value unknown) takes digits over the default bytes.
    if (text().isEmpty())
        setup_int();
    // A selection counts from its start.
    const int pos = hasSelectedText() ? selectionStart() : cursorPosition();
    // With a size of 4 the digits are at 0 to 7; at 8 the cursor is behind the last one and there
    // is nothing to overwrite.
    const bool room = pos < 2 * size;

    // Resets the digit left of the cursor and steps back onto it. With a default of 255 and the
    // cursor at 3, 12AB becomes 12FB with the cursor at 2. At the very start the key falls through
    // and is ignored.
    if (key == Qt::Key_Backspace && pos > 0) {
        event->accept();
        overwrite(pos - 1, nibbleChar(), pos - 1);
        return;
    }
    if (key == Qt::Key_Delete) {
        if (!room) {
            event->ignore();
            return;
        }
        event->accept();
        // The digits to the right cannot close up, so the cursor moves on instead, and repeated
        // Delete resets one digit after another.
        overwrite(pos, nibbleChar(), pos + 1);
        return;
    }
    if (!room) {
        event->ignore();
        return;
    }

    // Digits from the keypad carry their own modifier and are let through. With Ctrl or Alt held
    // the key is not a digit and ends up ignored.
    if (key >= Qt::Key_0 && key <= Qt::Key_9 && (modifiers & ~Qt::KeypadModifier) == 0) {
        event->accept();
        overwrite(pos, QChar('0' + (key - Qt::Key_0)), pos + 1);
    } else if (key >= Qt::Key_A && key <= Qt::Key_F &&
               (modifiers & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == 0) {
        // Upper case (Shift or Caps Lock) and lower case are the same digit.
        event->accept();
        overwrite(pos, QChar('A' + (key - Qt::Key_A)), pos + 1);
    } else if (key == Qt::Key_V && control) {
        paste(pos, event);
    } else {
        // Everything else goes on to the parent widget. This also keeps the base class from
        // cutting or undoing by keyboard, which could change the length.
        event->ignore();
    }
}

// Paste by keyboard takes the clipboard whole or not at all: a space or any other character that
// is not a hex digit refuses it. The menu's pasteDigits() filters such characters out instead.
void QHexLineEdit::paste(int pos, QKeyEvent* event)
{
    static const QRegularExpression hexDigits(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Fa-f0-9]+")));

    const QString clip = QApplication::clipboard()->text(QClipboard::Clipboard).toUpper();
    if (clip.isEmpty() || !hexDigits.match(clip).hasMatch()) {
        event->ignore();
        return;
    }

    // Never more than the selection or the rest of the field, so the length stays the same. With a
    // size of 2 and the cursor at 3, pasting ABCD writes only the A; over two selected digits it
    // writes AB. A clip shorter than the selection leaves the remaining digits as they were.
    const int n = hasSelectedText() ? qMin(clip.length(), selectedText().length())
                                    : qMin(clip.length(), 2 * size - pos);
    QString digits = text();
    digits.replace(pos, n, clip.left(n));
    setText(digits);
    event->accept();
    emit textEdited(text());
}

// Paste from the menu. Separators are dropped, so "01 02-0a" is taken as 01020A, then cut to the
// space there is.
void QHexLineEdit::pasteDigits()
{
    if (isReadOnly())
        return;
    QString digits;
    for (const QChar c : QApplication::clipboard()->text(QClipboard::Clipboard)) {
        if (std::isxdigit(c.toLatin1()) && c.unicode() < 0x80)
            digits += c.toUpper();
    }
    if (text().isEmpty())
        setup_int();
    const int pos = hasSelectedText() ? selectionStart() : cursorPosition();
    // As in paste(), a selection limits the digits to its own length. Without one, a size of 4 and
    // the cursor at 6 leave room for two.
    const int room = hasSelectedText() ? selectedText().length() : 2 * size - pos;
    const int n = qMin(digits.length(), room);
    if (n <= 0)
        return;
    QString value = text();
    value.replace(pos, n, digits.left(n));
    setText(value);
    // setText() has put the cursor at the end; this sets it behind the last pasted digit.
    setCursorPosition(pos + n);
    emit textEdited(text());
}

// Serves the menu's Cut and Delete. With a default of 255 and 23 selected in 1234, the field
// becomes 1FF4 and the cursor stands at 1.
void QHexLineEdit::clearSelectionToDefault()
{
    if (isReadOnly() || !hasSelectedText())
        return;
    const int pos = selectionStart();
    QString value = text();
    value.replace(pos, selectedText().length(), QString(selectedText().length(), nibbleChar()));
    setText(value);
    setCursorPosition(pos);
    emit textEdited(text());
}

void QHexLineEdit::contextMenuEvent(QContextMenuEvent* event)
{
    // The standard menu's Paste, Cut and Delete would insert and remove characters, and its
    // Undo could bring back anything the field once held; this one keeps to the field's rules.
    // The toolkit's own texts, so its translations apply.
    auto* menu = new QMenu(this);
    // popup() below returns at once, so the menu has to outlive this method and is deleted when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The key is only shown as text after the tab, not set as a shortcut of the action; key
    // presses still go through keyPressEvent(). The object names do not depend on the translation.
    const auto add = [menu](const char* name, const char* text, QKeySequence::StandardKey key,
                            bool enabled) {
        QAction* action =
            menu->addAction(QCoreApplication::translate("QLineEdit", text) + QLatin1Char('\t') +
                            QKeySequence(key).toString(QKeySequence::NativeText));
        action->setObjectName(QLatin1String(name));
        action->setEnabled(enabled);
        return action;
    };
    // Read once as the menu opens, to decide which entries are enabled. The slots that change text
    // check for read-only again themselves.
    const bool selected = hasSelectedText();
    const bool editable = !isReadOnly();
    connect(add("edit-cut", "Cu&t", QKeySequence::Cut, selected && editable), &QAction::triggered,
            this, [this] {
                // Copying comes first, since resetting the digits also drops the selection.
                copy();
                clearSelectionToDefault();
            });
    connect(add("edit-copy", "&Copy", QKeySequence::Copy, selected), &QAction::triggered, this,
            &QLineEdit::copy);
    connect(add("edit-paste", "&Paste", QKeySequence::Paste,
                editable && !QApplication::clipboard()->text().isEmpty()),
            &QAction::triggered, this, &QHexLineEdit::pasteDigits);
    QAction* del = menu->addAction(QCoreApplication::translate("QLineEdit", "Delete"));
    del->setObjectName(QStringLiteral("edit-delete"));
    del->setEnabled(selected && editable);
    connect(del, &QAction::triggered, this, &QHexLineEdit::clearSelectionToDefault);
    menu->addSeparator();
    connect(add("select-all", "Select All", QKeySequence::SelectAll, !text().isEmpty()),
            &QAction::triggered, this, &QLineEdit::selectAll);
    menu->popup(event->globalPos());
}
