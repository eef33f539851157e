#pragma once

// Where the tool's words go. Results go to the standard output: human-readable lines, or with
// --json one compact JSON object per line, for scripts. Progress, warnings and errors go to the
// standard error, so that a result can be piped on unspoilt. Every line is flushed at once: a
// production line watches the results as they come.

#include <QByteArray>
#include <QCoreApplication>
#include <QJsonObject>
#include <QString>

namespace Cli {

// The translation context of the tool's texts.
struct CliText
{
    Q_DECLARE_TR_FUNCTIONS(Cli)
};

class Output
{
public:
    explicit Output(bool json) : m_json(json) {}

    bool json() const { return m_json; }

    // A result line in human-readable mode (nothing with --json).
    void line(const QString& text) const;
    // A result object with --json (nothing otherwise).
    void object(const QJsonObject& object) const;
    // Bytes for the standard output as they are (a profile's text).
    void raw(const QByteArray& bytes) const;
    // Progress and warnings.
    void note(const QString& text) const;
    // "zoduvaziru-cli: text" on the standard error.
    void error(const QString& text) const;

private:
    bool m_json;
};

} // namespace Cli
