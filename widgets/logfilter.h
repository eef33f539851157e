#pragma once

// The traffic log's search box: words that must all match a row. "address:95" (or "addr:95")
// keeps the frames of one address, "direction:<<" (or "dir:", also with "sent" and "received")
// one direction, "outcome:crc" the outcomes that contain the word; any other word must appear in
// one of the row's texts. Case does not matter; a bare ">>" or "<<" is a direction. The names
// ("address", "direction", "outcome", "sent", "received") are also understood in the user's
// language, as the search box's hint gives them.

#include <QString>
#include <QStringList>

#include <optional>

class LogFilter
{
public:
    LogFilter() = default;
    explicit LogFilter(const QString& text);

    bool isEmpty() const;

    // address: the frame's first byte, or -1 when the row has none; texts: what the row shows.
    bool matches(int address, const QString& direction, const QString& outcome,
                 const QStringList& texts) const;

private:
    std::optional<int> m_address;
    QString m_direction;
    QStringList m_outcomes;
    QStringList m_words;
    bool m_impossible = false; // a term that no row can match (an address that is no number)
};
