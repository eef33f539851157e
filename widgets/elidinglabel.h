#pragma once

#include <QLabel>

// A one-line label of two parts: a head that may be shortened with an ellipsis in its middle
// (a long port path keeps its start, the address its end) and a tail that always shows whole
// (the state). The whole text is the tooltip and the accessible description, so neither the mouse
// nor a screen reader loses what was cut. Its minimum width is the tail's: whoever lays it out
// can give the rest of the room to something else.
class ElidingLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidingLabel(QWidget* parent = nullptr);

    void setParts(const QString& head, const QString& tail);
    QString fullText() const { return m_head + m_tail; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showFitting();

    QString m_head;
    QString m_tail;
};
