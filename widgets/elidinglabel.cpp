/*
 * Keeps the head and the tail apart and rebuilds the shown text from them whenever the parts or
 * the width change, so a label made wider gets back what was cut. The size hints measure the parts
 * too, since the shown text may already be shortened.
 */
#include "widgets/elidinglabel.h"

#include <QResizeEvent>

ElidingLabel::ElidingLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ElidingLabel::setParts(const QString& head, const QString& tail)
{
    if (head == m_head && tail == m_tail && !text().isEmpty())
        return;
    m_head = head;
    m_tail = tail;
    setToolTip(fullText());
    setAccessibleDescription(fullText());
    showFitting();
    updateGeometry();
}

QSize ElidingLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    return QSize(fontMetrics().horizontalAdvance(fullText()) + 2 * margin() + m.left() + m.right(),
                 QLabel::sizeHint().height());
}

QSize ElidingLabel::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    const QString least = m_head.isEmpty() ? m_tail : QStringLiteral("\u2026") + m_tail;
    return QSize(fontMetrics().horizontalAdvance(least) + 2 * margin() + m.left() + m.right(),
                 QLabel::minimumSizeHint().height());
}

void ElidingLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    showFitting();
}

void ElidingLabel::showFitting()
{
    const QFontMetrics metrics = fontMetrics();
    // With 200 pixels inside, a margin of 2 and a tail of 60, the head gets 136. A tail wider than
    // the label makes this negative, hence the floor of 0 below.
    const int room = contentsRect().width() - 2 * margin() - metrics.horizontalAdvance(m_tail);
    QLabel::setText(metrics.elidedText(m_head, Qt::ElideMiddle, qMax(0, room)) + m_tail);
}
