#pragma once

#include <QColor>
#include <QIconEngine>

// Draws one glyph of an icon font per icon state, at whatever size is asked for. Nothing is
// cached: the vector font is rendered afresh on every request.
class QFontIconEngine : public QIconEngine
{
public:
    QFontIconEngine();
    ~QFontIconEngine() override;

    void setFontFamily(const QString& family);
    void setLetter(const QChar& letter, QIcon::State state);
    // An invalid base colour falls back to the palette's button text colour.
    void setBaseColor(const QColor& color);
    // Used for the On state (a checked button) in Normal and Active mode, when valid.
    void setCheckColor(const QColor& color);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine* clone() const override;

private:
    QColor penColor(QIcon::Mode mode, QIcon::State state) const;

    QString mFontFamily;
    QChar mLetterOn;
    QChar mLetterOff;
    QColor mBaseColor;
    QColor mCheckColor;
};
