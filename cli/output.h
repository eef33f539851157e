#pragma once

// Where the tool's words go. Results go to the standard output: human-readable lines, or with
// --json one compact JSON object per line, for scripts. Progress, warnings and errors go to the
// standard error, so that a result can be piped on unspoilt. Every line is flushed at once: a
// production line watches the results as they come.
//
// On several buses at once each bus has its own Output, named after its port: every line it
// writes starts with "[PORT] " and every JSON object gets a "port" member. Lines are written
// whole, one at a time, so that the buses' lines never mix within a line.

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace Cli {

// The translation context of the tool's texts.
struct CliText
{
    Q_DECLARE_TR_FUNCTIONS(Cli)
};

class Output
{
public:
    // An empty port: one bus, and no prefix.
    explicit Output(bool json, const QString& port = QString()) : m_json(json), m_port(port) {}

    bool json() const { return m_json; }
    QString port() const { return m_port; }

    // Every later JSON object gets a "time" member: when it was written, in ISO 8601 with
    // milliseconds and the local offset ("2026-03-01T14:05:09.120+01:00"). A production line's
    // log then tells when each reader was served.
    void setTimeStamped(bool stamped) { m_timeStamped = stamped; }
    static QString timeStamp(const QDateTime& time);
    // -q: no notes (progress, warnings); results and errors as ever.
    void setQuiet(bool quiet) { m_quiet = quiet; }
    bool quiet() const { return m_quiet; }

    // A result line in human-readable mode (nothing with --json).
    void line(const QString& text) const;
    // A result object with --json (nothing otherwise).
    void object(const QJsonObject& object) const;
    // Bytes for the standard output as they are (a profile's text); with a port, each of
    // their lines after the prefix.
    void raw(const QByteArray& bytes) const;
    // Progress and warnings (nothing with -q).
    void note(const QString& text) const;
    // A line of --trace on the standard error, -q or not.
    void trace(const QString& text) const;
    // "zoduvaziru-cli: text" on the standard error; with --json it is kept for exitObject().
    void error(const QString& text) const;
    // The errors so far, in order.
    QStringList errors() const { return m_errors; }
    // With --json and errors: {"error": the first, "details": [the others], "exit": code}, the
    // object that ends a failed run (nothing otherwise).
    void errorObject(int code) const;
    // The first error and the others, as members of an object.
    void addErrors(QJsonObject* object) const;

private:
    QByteArray prefixed(const QByteArray& lines) const;

    bool m_json;
    QString m_port;
    bool m_timeStamped = false;
    bool m_quiet = false;
    mutable QStringList m_errors;
};

} // namespace Cli
