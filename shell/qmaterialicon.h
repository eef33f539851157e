#pragma once

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QStringList>
#include <QVector>

// The application-wide icon factory. On first use it registers the embedded icon font, reads the
// font's list of glyph names and character codes, and keeps the theme's default icon colours.
// Icons are asked for by glyph name; each gets its own engine holding copies of the colours, so a
// later colour change does not reach icons already made.
class QMaterialIcon : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QColor base READ base WRITE setBase)

public:
    // Indices of the default colour table.
    enum Color
    {
        Base = 0,
        Checked,
        Success,
        Warning,
        Error
    };
    Q_ENUM(Color)

    ~QMaterialIcon() override;

    static QMaterialIcon* instance();

    // Registers the font and reads the code-point list; without the font nothing else is loaded.
    void init();
    // Removes the font from the font database; icons asked for afterwards are null.
    void deinit();
    void setDefaultColors(bool dark);

    QColor base() const;
    void setBase(const QColor& color);
    QColor color(Color entry) const;

    // The character of a glyph name, or 0 with *known set to false when the font lacks the name.
    static QChar codepoint(const QString& name, bool* known = nullptr);
    // An invalid colour selects the Base default, an empty family the embedded font.
    static QIcon icon(const QString& name, const QColor& base, const QString& family);
    // Shows glyph `on` for a checked button and glyph `off` otherwise.
    static QIcon multiIcon(const QString& on, const QString& off, const QColor& base,
                           const QString& family);

protected:
    // Loads the font and the code-point list from other places than the embedded ones.
    QMaterialIcon(const QString& fontPath, const QString& codepointsPath);

    QChar glyph(const QString& name, bool* known) const;
    QIcon makeIcon(const QString& on, const QString& off, const QColor& base,
                   const QString& family) const;

private:
    QMaterialIcon();
    void readCodepoints();

    const QString mFontPath;
    const QString mCodepointsPath;
    int mFontId = -1;
    QStringList mFontFamilies;
    QHash<QString, uint> mCodepoints;
    QVector<QColor> mColors;
};
