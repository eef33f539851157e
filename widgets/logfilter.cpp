/*
 * Parses the search text once into separate tests, so that checking a row needs no parsing. A
 * known name before a colon sets the address, the direction or an outcome; other terms become
 * words to look for, apart from a bare direction mark. Outcomes and words add up, while a later
 * address or direction replaces an earlier one.
 */
#include "widgets/logfilter.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

// The texts' translation context.
struct FilterText
{
    Q_DECLARE_TR_FUNCTIONS(LogFilter)
};

// A term's name in English or in the user's language (the search box's hint names them in
// the user's language).
bool isName(const QString& name, const QString& english, const QString& translated)
{
    // The caller has already put `name` in lower case, so only the translation needs it.
    return name == english || name == translated.toLower();
}

QString directionNamed(const QString& word)
{
    const QString w = word.toLower();
    if (w == QLatin1String(">>") || w == QLatin1String("sent") || w == QLatin1String("out") ||
        w == QLatin1String("tx") || w == FilterText::tr("sent").toLower())
        return QStringLiteral(">>");
    if (w == QLatin1String("<<") || w == QLatin1String("received") || w == QLatin1String("in") ||
        w == QLatin1String("rx") || w == FilterText::tr("received").toLower())
        return QStringLiteral("<<");
    return QString();
}

} // namespace

LogFilter::LogFilter(const QString& text)
{
    const QStringList terms =
        text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (const QString& term : terms) {
        const int colon = term.indexOf(QLatin1Char(':'));
        // A term that starts with a colon has no name and is taken whole, hence > 0.
        const QString name = colon > 0 ? term.left(colon).toLower() : QString();
        const QString value = colon > 0 ? term.mid(colon + 1) : term;
        if (isName(name, QStringLiteral("address"), FilterText::tr("address")) ||
            name == QLatin1String("addr")) {
            bool ok = false;
            // Base 0 goes by the prefix: 95 and 0x5F are the same address, but 010 is 8.
            const int address = value.toInt(&ok, 0);
            if (ok)
                m_address = address;
            else
                m_impossible = true;
        } else if (isName(name, QStringLiteral("direction"), FilterText::tr("direction")) ||
                   name == QLatin1String("dir")) {
            m_direction = directionNamed(value);
            if (m_direction.isEmpty())
                m_impossible = true;
        } else if (isName(name, QStringLiteral("outcome"), FilterText::tr("outcome"))) {
            m_outcomes << value;
        } else if (name.isEmpty() && !directionNamed(term).isEmpty() &&
                   term.startsWith(QLatin1Char('<')) != term.startsWith(QLatin1Char('>'))) {
            // Only the marks get here. A bare "sent" or "in" stays a word, since it may be meant
            // for the row's texts.
            m_direction = directionNamed(term);
        } else {
            // A term with an unknown name is kept whole: 12:30 looks for "12:30", not for "30".
            m_words << term;
        }
    }
}

bool LogFilter::isEmpty() const
{
    // An impossible term counts as a filter; otherwise "address:abc" would show every row instead
    // of none.
    return !m_address && m_direction.isEmpty() && m_outcomes.isEmpty() && m_words.isEmpty() &&
           !m_impossible;
}

bool LogFilter::matches(int address, const QString& direction, const QString& outcome,
                        const QStringList& texts) const
{
    if (m_impossible)
        return false;
    if (m_address && *m_address != address)
        return false;
    if (!m_direction.isEmpty() && m_direction != direction)
        return false;
    for (const QString& word : m_outcomes) {
        // An empty value, as while "outcome:" is being typed, is contained in any outcome and
        // hides nothing.
        if (!outcome.contains(word, Qt::CaseInsensitive))
            return false;
    }
    for (const QString& word : m_words) {
        bool found = direction.contains(word, Qt::CaseInsensitive) ||
                     outcome.contains(word, Qt::CaseInsensitive);
        for (int i = 0; i < texts.size() && !found; ++i)
            found = texts.at(i).contains(word, Qt::CaseInsensitive);
        if (!found)
            return false;
    }
    return true;
}
