#pragma once

#include <QLineEdit>

// A fixed-length field of bytes written as two hexadecimal digits each. Typing overwrites digits
// in place and never inserts or removes characters, so the text keeps its length.
class QHexLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit QHexLineEdit(QWidget* parent = nullptr);
    ~QHexLineEdit() override;

    void setSize(int size);
    // Bytes the field holds (two digits each).
    int byteCount() const { return size; }
    void setDefaultValue(unsigned char value);
    // Fills the field with the default byte, size times.
    void setup_int();

    // The clipboard's hex digits over the field from the cursor (or over the selection), as
    // many as fit; anything else in the clipboard is dropped. The context menu's Paste.
    void pasteDigits();
    // The selection back to the default digit, as Delete does. The context menu's Delete, and
    // Cut after copying.
    void clearSelectionToDefault();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Cut, Copy, Paste, Delete and Select All, kept to the field's rules; no Undo or Redo (they
    // would bring back whatever the field once held).
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QChar nibbleChar() const;
    void overwrite(int pos, QChar digit, int cursor);
    void paste(int pos, QKeyEvent* event);

    int size = 4;
    quint8 defaultValue = 255;
};
