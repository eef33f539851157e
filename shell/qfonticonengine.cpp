/*
 * Paints a font character as an icon, choosing the letter by the icon's state and the colour by
 * its mode and state. pixmap() only prepares a transparent canvas and leaves the drawing to
 * paint(), so both ways of rendering give the same picture.
 */
#include "shell/qfonticonengine.h"

#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

namespace {

// The glyph fills this share of the target height, leaving the font's own margin around it.
constexpr qreal GlyphHeightRatio = 0.8;

QColor paletteButtonText(QPalette::ColorGroup group)
{
    return QApplication::palette("QWidget").color(group, QPalette::ButtonText);
}

} // namespace

QFontIconEngine::QFontIconEngine() = default;

QFontIconEngine::~QFontIconEngine() = default;

void QFontIconEngine::setFontFamily(const QString& family)
{
    mFontFamily = family;
}

void QFontIconEngine::setLetter(const QChar& letter, QIcon::State state)
{
    if (state == QIcon::On)
        mLetterOn = letter;
    else
        mLetterOff = letter;
}

void QFontIconEngine::setBaseColor(const QColor& color)
{
    mBaseColor = color;
}

void QFontIconEngine::setCheckColor(const QColor& color)
{
    mCheckColor = color;
}

QColor QFontIconEngine::penColor(QIcon::Mode mode, QIcon::State state) const
{
    // Disabled and Selected take the palette's colour whatever colours were set; only Normal and
    // Active go on to the check colour and then the base colour.
    switch (mode) {
    case QIcon::Disabled:
        return paletteButtonText(QPalette::Disabled);
    case QIcon::Selected:
        return paletteButtonText(QPalette::Active);
    case QIcon::Normal:
    case QIcon::Active:
        break;
    }
    if (state == QIcon::On && mCheckColor.isValid())
        return mCheckColor;
    return mBaseColor.isValid() ? mBaseColor : paletteButtonText(QPalette::Active);
}

void QFontIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
                            QIcon::State state)
{
    QFont font(mFontFamily, -1, -1, false);
    // Sized in pixels from the target's height alone: a height of 24 gives 19.2, rounded to 19.
    font.setPixelSize(qRound(rect.height() * GlyphHeightRatio));

    painter->save();
    painter->setPen(penColor(mode, state));
    painter->setFont(font);
    painter->drawText(rect, Qt::AlignCenter, QString(state == QIcon::On ? mLetterOn : mLetterOff));
    painter->restore();
}

QPixmap QFontIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    QPixmap result(size);
    // A new pixmap has undefined contents, so it is cleared before the glyph is drawn over it.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return result;
}

QIconEngine* QFontIconEngine::clone() const
{
    // The copy carries the family, letters and colours, so it can be changed without affecting
    // this engine.
    return new QFontIconEngine(*this);
}
