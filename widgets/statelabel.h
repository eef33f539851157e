#pragma once

#include <QLabel>

// A label that shows a state (a port, a search step, a result) has an accessible name that
// says what it is ("Serial port"); a screen reader then reads the name and not the text. The
// text goes into the description as well, so it is read too.
inline void setStateText(QLabel* label, const QString& text)
{
    label->setText(text);
    label->setAccessibleDescription(text);
}
