/*
 * Loads an icon font with its table of glyph names and builds icons from it. The static functions
 * go through the single instance, which looks up the character codes and fills a new
 * QFontIconEngine with family, letters and colours. The font id decides whether icons can be made:
 * it is -1 until the font is registered and again after deinit().
 */
#include "shell/qmaterialicon.h"

#include "shell/qfonticonengine.h"

#include <QFile>
#include <QFontDatabase>

namespace {

const char* const EmbeddedFont = ":/qtmf/src_v54/MaterialIcons-Regular.ttf";
const char* const EmbeddedCodepoints = ":/qtmf/src_v54/codepoints";

} // namespace

QMaterialIcon::QMaterialIcon()
    : QMaterialIcon(QString::fromLatin1(EmbeddedFont), QString::fromLatin1(EmbeddedCodepoints))
{
}

// The colours are listed in the order of the Color enum, which indexes them; a new enum entry
// needs its colour at the same position.
QMaterialIcon::QMaterialIcon(const QString& fontPath, const QString& codepointsPath)
    : QObject(nullptr), mFontPath(fontPath),
      mCodepointsPath(codepointsPath), mColors{Qt::black, QColor(0, 255, 0), QColor(0, 255, 0),
                                               QColor(128, 128, 0), QColor(255, 0, 0)}
{
    init();
}

QMaterialIcon::~QMaterialIcon()
{
    deinit();
}

// Created on the first call, which registers the font and therefore has to come after the
// QGuiApplication is constructed.
QMaterialIcon* QMaterialIcon::instance()
{
    static QMaterialIcon mInstance;
    return &mInstance;
}

void QMaterialIcon::init()
{
    // Starting over keeps one factory from holding the font registered twice.
    deinit();
    // deinit() gives back only the font, so the names and codes of the earlier load are cleared
    // here.
    mFontFamilies.clear();
    mCodepoints.clear();

    mFontId = QFontDatabase::addApplicationFont(mFontPath);
    if (mFontId < 0)
        return;
    mFontFamilies = QFontDatabase::applicationFontFamilies(mFontId);
    readCodepoints();
}

void QMaterialIcon::readCodepoints()
{
    QFile file(mCodepointsPath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    for (;;) {
        // A blank line still holds its line break, so an empty result means the end of the file or
        // a read error.
        const QByteArray line = file.readLine();
        if (line.isEmpty())
            break;
        const QStringList parts =
            QString::fromLatin1(line).trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // A usable line is a name and a hexadecimal code: "home e88a" is stored as 0xE88A under
        // "home". Lines with any other number of parts are skipped.
        if (parts.size() != 2)
            continue;
        mCodepoints.insert(parts.at(0), parts.at(1).toUInt(nullptr, 16));
    }
    file.close();
}

void QMaterialIcon::deinit()
{
    // Makes repeated calls harmless: init() calls this before the first load, and the destructor
    // may follow an explicit deinit().
    if (mFontId < 0)
        return;
    QFontDatabase::removeApplicationFont(mFontId);
    mFontId = -1;
}

void QMaterialIcon::setDefaultColors(bool dark)
{
    mColors[Base] = dark ? QColor(Qt::white) : QColor(Qt::black);
    // Pale tones read well on a dark background, saturated ones on a light one; the warning and
    // error tones are saturated on the dark theme so they stand out from the pale success green.
    mColors[Checked] = QColor(QLatin1String(dark ? "#A5D6A7" : "#4CAF50"));
    mColors[Success] = QColor(QLatin1String(dark ? "#A5D6A7" : "#4CAF50"));
    mColors[Warning] = QColor(QLatin1String(dark ? "#FF9800" : "#FFCC80"));
    mColors[Error] = QColor(QLatin1String(dark ? "#F44336" : "#EF9A9A"));
}

QColor QMaterialIcon::base() const
{
    return mColors.at(Base);
}

void QMaterialIcon::setBase(const QColor& color)
{
    mColors[Base] = color;
}

QColor QMaterialIcon::color(Color entry) const
{
    // value() gives an invalid colour for an index outside the table.
    return mColors.value(entry);
}

QChar QMaterialIcon::codepoint(const QString& name, bool* known)
{
    return instance()->glyph(name, known);
}

QIcon QMaterialIcon::icon(const QString& name, const QColor& base, const QString& family)
{
    return multiIcon(name, name, base, family);
}

QIcon QMaterialIcon::multiIcon(const QString& on, const QString& off, const QColor& base,
                               const QString& family)
{
    return instance()->makeIcon(on, off, base, family);
}

QChar QMaterialIcon::glyph(const QString& name, bool* known) const
{
    const auto entry = mCodepoints.constFind(name);
    const bool found = entry != mCodepoints.constEnd();
    if (known)
        *known = found;
    // A QChar is one UTF-16 unit, so the low 16 bits of the code are kept.
    return found ? QChar(ushort(entry.value() & 0xFFFF)) : QChar(0);
}

QIcon QMaterialIcon::makeIcon(const QString& on, const QString& off, const QColor& base,
                              const QString& family) const
{
    if (mFontId < 0)
        return QIcon();
    auto* engine = new QFontIconEngine;
    // value(0) gives an empty name when the font reported no family, where at(0) would be out of
    // range.
    engine->setFontFamily(family.isEmpty() ? mFontFamilies.value(0) : family);
    engine->setLetter(glyph(on, nullptr), QIcon::On);
    engine->setLetter(glyph(off, nullptr), QIcon::Off);
    engine->setBaseColor(base.isValid() ? base : mColors.at(Base));
    // The check colour comes from the defaults even when the caller passes a base colour of its
    // own.
    engine->setCheckColor(mColors.at(Checked));
    // QIcon takes ownership of the engine and frees it.
    return QIcon(engine);
}
