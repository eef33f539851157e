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
    void setDefaultValue(unsigned char value);
    // Fills the field with the default byte, size times.
    void setup_int();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QChar nibbleChar() const;
    void overwrite(int pos, QChar digit, int cursor);
    void paste(int pos, QKeyEvent* event);

    int size = 4;
    quint8 defaultValue = 255;
};
