#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <vector>

// The language texts of "lang.def": one text a line, number "=" text. Every text the
// customer sees is looked up by its number. Within a text, "%" and a number refers to
// another text, "\n" is a carriage return, "\p" a "%" and "\r" a line feed. Numbers
// from 900000 on are computed at run time (shop name, order name, ...).
class TLanguageManager
{
public:
    static constexpr int FirstRuntimeText = 900000;
    // Deeper references (a text that refers to itself, directly or through others)
    // resolve to nothing.
    static constexpr int MaxNesting = 16;
    // A resolved text never grows beyond this many characters through references.
    static constexpr int MaxResolvedLength = 100000;
    // One lookup reads and copies at most this many characters (texts expanded plus texts
    // inserted); references beyond it resolve to nothing. Ten texts of the longest length.
    static constexpr qint64 MaxResolutionWork = 1000000;

    // What one lookup cost: the texts expanded and the characters read and copied.
    struct TResolveStatistics
    {
        int Expansions = 0;
        qint64 Work = 0;
    };

    // Loads "lang.def" from the "net" data subfolder, else from the installation folder;
    // or the given file (kivo-cli shows the texts of any shipped language).
    explicit TLanguageManager(const QString &name, const QString &fileName = QString());

    QString Name() const { return m_name; }
    QString FileName() const { return m_fileName; }
    int Count() const { return int(m_texts.size()); }

    // The resolved text; empty when the number has none (a blank for the computed texts).
    QString Text(int number, TResolveStatistics *statistics = nullptr) const;
    // Applies the reference and escape rules to a given text.
    QString Resolve(const QString &text, TResolveStatistics *statistics = nullptr) const;

private:
    struct TResolution;
    struct TOutcome;
    QString RawText(int number) const;
    QString Resolve(const QString &text, TResolution &state, TOutcome &outcome) const;
    QString ResolveNumber(int number, TResolution &state, TOutcome &outcome) const;

    QString m_name;
    QString m_fileName;
    std::map<int, QString> m_texts;
};

// The process-wide text manager, created on first use with the name "DEF". Another
// name, or recreate, makes a new one (which loads the file again).
TLanguageManager &Languages(const QString &name = QString(), bool recreate = false);
// Tests: forget the manager.
void ResetLanguages();

// Computed texts (numbers from 900000 on) come from the unit that owns the value; it
// registers a provider once. Providers outlive the text manager. An empty provider
// removes the registration.
using TRuntimeTextProvider = std::function<QString()>;
void SetRuntimeText(int number, TRuntimeTextProvider provider);

// The computed texts, declared once: a range of numbers and the unit that answers them.
struct TRuntimeTextRange
{
    int First;
    int Last;
    const char *Owner; // "frame": answered here; otherwise the unit that registers a provider
};
const std::vector<TRuntimeTextRange> &RuntimeTextTable();
// True when a number of the table is answered: by the frame, or by a registered provider.
bool HasRuntimeTextProvider(int number);

// Fills the "%s" and "%d" tokens of a text, in order, with the given values. Texts
// come from dealer files, so they are never handed to a printf-style function.
QString FillText(const QString &text, const QStringList &values);
// Replaces "$NAME" placeholders without regard to case, every occurrence, in the
// given order (longer names that begin with a shorter one must come first).
QString ReplacePlaceholders(const QString &text, const QList<QPair<QString, QString>> &values);
