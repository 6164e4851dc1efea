#include "frame/LanguageManager.h"

#include "frame/UDealerFileLimits.h"
#include "frame/UIndividualization.h"
#include "frame/ULogging.h"
#include "frame/UNumberText.h"
#include "platform/UCodePage.h"
#include "platform/UPaths.h"

#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <unordered_map>

#ifndef KIVO_VERSION
#define KIVO_VERSION "0.0.0"
#endif

namespace {

std::unique_ptr<TLanguageManager> &Instance()
{
    static std::unique_ptr<TLanguageManager> instance;
    return instance;
}

std::map<int, TRuntimeTextProvider> &RuntimeProviders()
{
    static std::map<int, TRuntimeTextProvider> providers;
    return providers;
}

// Address fields of the chosen pickup point as the user settings keep them ("SF" + key, section
// "SF"), in the order of texts 900201 to 900213.
const char *const kPickupFields[] = {"TITLE", "FIRSTNAME", "NAME", "CITY", "ZIP", "STATE", "LAND",
                                     "PHONE", "FAX", "Email", "ADDRESSLINE1", "ADDRESSLINE2", "ADDRESSLINE3"};

QString PickupField(const char *key)
{
    return ReadUserSetting(QStringLiteral("SF"), QStringLiteral("SF") + QLatin1String(key));
}

// The chosen pickup point's address by its template (the address rules of the wizard).
QString PickupAddressText()
{
    QString text = PickupField("TEMPLATE");
    if (text.isEmpty())
        text = QStringLiteral("$NAME $FIRSTNAME\\n$ADDRESSLINE1\\n$ZIP $CITY");
    const QList<QPair<QString, QString>> values = {
        {QStringLiteral("$NAME"), PickupField("NAME")},
        {QStringLiteral("$FIRSTNAME"), PickupField("FIRSTNAME")},
        {QStringLiteral("$ADDRESSLINE1"), PickupField("ADDRESSLINE1")},
        {QStringLiteral("$ADDRESSLINE2"), PickupField("ADDRESSLINE2")},
        {QStringLiteral("$ADDRESSLINE3"), PickupField("ADDRESSLINE3")},
        {QStringLiteral("$PHONE"), PickupField("PHONE")},
        {QStringLiteral("$EMAIL"), QString()},
        {QStringLiteral("$STATE"), PickupField("STATE")},
        {QStringLiteral("$CITY"), PickupField("CITY")},
        {QStringLiteral("$ZIP"), PickupField("ZIP")},
        {QStringLiteral("$URL"), QString()},
        {QStringLiteral("$TITLE"), PickupField("TITLE")},
    };
    text = ReplacePlaceholders(text, values);
    return text.replace(QLatin1String("\\n"), QString(QChar(13)));
}

// The computed texts that the client configuration, the user settings and the program itself answer.
QString BuiltInRuntimeText(int number, bool &known)
{
    known = true;
    if (number >= 900201 && number <= 900213)
        return PickupField(kPickupFields[number - 900201]);
    switch (number) {
    case 900200:
        return PickupAddressText();
    case 900215:
        return Languages().Resolve(PickupField("INFO"));
    case 900000: {
        // The product list in use, by the stored product use case.
        const QString useCase = ReadUserSetting(QStringLiteral("Start"), QStringLiteral("ProductUseCase"));
        return useCase == QLatin1String("0")   ? QStringLiteral("Kivo Classic")
               : useCase == QLatin1String("1") ? QStringLiteral("Kivo Premium")
                                               : QString();
    }
    case 900001:
        return Individualization().AppCaption;
    case 900030:
        return Individualization().CS_DEALERWEBPAGEURL;
    case 900031:
    case 900214:
        return QString();
    case 900251:
        return Paths().DataSubfolder(QStringLiteral("files"));
    case 900270:
        return Individualization().CDAddressText();
    case 900300:
        return QStringLiteral(KIVO_VERSION);
    case 900301: {
        const QStringList parts = QStringLiteral(KIVO_VERSION).split(QLatin1Char('.'));
        return parts.mid(0, 2).join(QLatin1Char('.'));
    }
    default:
        break;
    }
    if (number >= 900032 && number <= 900131)
        return Individualization().SkinOption(number - 900031);
    known = false;
    return QString();
}

// A language file above the size such files have is not read (a 200 MB one took 1 GB and 18 s).
bool TooLarge(const QString &path)
{
    const qint64 size = QFileInfo(path).size();
    if (size <= DealerFileLimits::LanguageFileBytes)
        return false;
    LogFile().LogError(QStringLiteral("TLanguageManager"), QStringLiteral("Create"),
                       QStringLiteral("%1 not read: %2 bytes, more than the %3 MB a language file may have")
                           .arg(path)
                           .arg(size)
                           .arg(DealerFileLimits::LanguageFileBytes >> 20));
    return true;
}

bool InRuntimeTextTable(int number)
{
    for (const TRuntimeTextRange &range : RuntimeTextTable())
        if (number >= range.First && number <= range.Last)
            return true;
    return false;
}

} // namespace

TLanguageManager::TLanguageManager(const QString &name, const QString &fileName)
    : m_name(name), m_fileName(fileName)
{
    if (m_fileName.isEmpty()) {
        m_fileName = Paths().DataFile(QStringLiteral("net"), QStringLiteral("lang.def"));
        if (!QFileInfo::exists(m_fileName) || TooLarge(m_fileName))
            m_fileName = Paths().InstallFile(QStringLiteral("lang.def"));
    }
    if (TooLarge(m_fileName))
        return;
    for (const QString &line : LoadTextLines(m_fileName)) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        int number = 0;
        if (!TryStrToInt(line.left(eq), number))
            continue;
        // The first line of a number wins.
        m_texts.emplace(number, line.mid(eq + 1));
    }
}

QString TLanguageManager::RawText(int number) const
{
    if (number < FirstRuntimeText) {
        const auto it = m_texts.find(number);
        return it == m_texts.end() ? QString() : it->second;
    }
    const auto &providers = RuntimeProviders();
    const auto it = providers.find(number);
    bool builtIn = false;
    const QString text = it != providers.end() ? it->second() : BuiltInRuntimeText(number, builtIn);
    if (it == providers.end() && !builtIn && !InRuntimeTextTable(number))
        return QString();
    return text.isEmpty() ? QStringLiteral(" ") : text;
}

// One lookup's state. A text whose resolution met no cut (no reference back into the texts
// being resolved, no nesting limit, no exhausted budget) is the same wherever it is referred
// to, as long as its references still fit below the nesting limit; it is resolved once and
// reused. Texts in a reference loop are resolved afresh each time, as the loop's cut depends
// on the path, and the work budget ends that.
struct TLanguageManager::TResolution
{
    struct TMemo
    {
        QString Text;
        int Height = 0; // nesting levels its resolution used, itself included
    };
    QList<int> Active;
    std::unordered_map<int, TMemo> Memo;
    TResolveStatistics Statistics;
};

struct TLanguageManager::TOutcome
{
    bool CutFree = true;
    int Height = 0;
};

QString TLanguageManager::Text(int number, TResolveStatistics *statistics) const
{
    TResolution state;
    TOutcome outcome;
    const QString text = ResolveNumber(number, state, outcome);
    if (statistics)
        *statistics = state.Statistics;
    return text;
}

QString TLanguageManager::Resolve(const QString &text, TResolveStatistics *statistics) const
{
    TResolution state;
    TOutcome outcome;
    const QString resolved = Resolve(text, state, outcome);
    if (statistics)
        *statistics = state.Statistics;
    return resolved;
}

QString TLanguageManager::ResolveNumber(int number, TResolution &state, TOutcome &outcome) const
{
    const int depth = int(state.Active.size());
    if (state.Active.contains(number) || depth >= MaxNesting) {
        outcome.CutFree = false;
        return QString();
    }
    const auto memo = state.Memo.find(number);
    if (memo != state.Memo.end() && depth + memo->second.Height <= MaxNesting) {
        outcome.Height = std::max(outcome.Height, memo->second.Height);
        return memo->second.Text;
    }
    if (state.Statistics.Work >= MaxResolutionWork) {
        outcome.CutFree = false;
        return QString();
    }
    const QString raw = RawText(number);
    ++state.Statistics.Expansions;
    state.Statistics.Work += raw.size() + 1;
    state.Active.append(number);
    TOutcome inner;
    QString text = Resolve(raw, state, inner);
    state.Active.removeLast();
    inner.Height += 1;
    if (inner.CutFree)
        state.Memo[number] = TResolution::TMemo{text, inner.Height};
    outcome.CutFree = outcome.CutFree && inner.CutFree;
    outcome.Height = std::max(outcome.Height, inner.Height);
    return text;
}

// References first, each resolved once for all of its occurrences; the inserted texts
// are final and never scanned again, so a "%" that came from "\p" stays a "%". A
// reference is the "%" with all digits after it: "%1" never takes the "%12" beside it.
QString TLanguageManager::Resolve(const QString &text, TResolution &state, TOutcome &outcome) const
{
    QString out;
    out.reserve(text.size());
    std::map<QString, QString> resolved;
    for (qsizetype i = 0; i < text.size();) {
        qsizetype end = i + 1;
        if (text.at(i) == QLatin1Char('%'))
            while (end < text.size() && text.at(end).isDigit() && text.at(end).unicode() < 128)
                ++end;
        if (text.at(i) != QLatin1Char('%') || end == i + 1) {
            out += text.at(i);
            i += 1;
            continue;
        }
        const QString token = text.mid(i, end - i);
        auto it = resolved.find(token);
        if (it == resolved.end()) {
            bool ok = false;
            const int number = token.mid(1).toInt(&ok);
            it = resolved.emplace(token, ok ? ResolveNumber(number, state, outcome) : QString()).first;
        }
        if (out.size() + it->second.size() <= MaxResolvedLength) {
            out += it->second;
            state.Statistics.Work += it->second.size();
        }
        i = end;
    }
    out.replace(QLatin1String("\\n"), QString(QChar(13)));
    out.replace(QLatin1String("\\p"), QLatin1String("%"));
    out.replace(QLatin1String("\\r"), QString(QChar(10)));
    return out;
}

TLanguageManager &Languages(const QString &name, bool recreate)
{
    auto &instance = Instance();
    const QString wanted = !name.isEmpty() ? name : instance ? instance->Name() : QStringLiteral("DEF");
    if (!instance || recreate || instance->Name() != wanted) {
        instance.reset();
        instance = std::make_unique<TLanguageManager>(wanted);
    }
    return *instance;
}

void ResetLanguages()
{
    Instance().reset();
}

const std::vector<TRuntimeTextRange> &RuntimeTextTable()
{
    static const std::vector<TRuntimeTextRange> table = {
        {900000, 900001, "frame"},          // product list name, application caption
        {900002, 900002, "order list"},     // the current order name
        {900003, 900003, "product lines"},  // the current product line's name
        {900010, 900010, "catalogue"},      // the dealer name of the product list
        {900030, 900131, "frame"},          // dealer web page, blank, skin options 1 to 100
        {900200, 900215, "frame"},          // the chosen pickup point, from the user settings
        {900251, 900251, "frame"},          // the "files" data subfolder
        {900260, 900260, "catalogue"},      // the minimum order value as an amount
        {900270, 900270, "frame"},          // the CD pickup address
        {900300, 900301, "frame"},          // the program version
    };
    return table;
}

bool HasRuntimeTextProvider(int number)
{
    if (!InRuntimeTextTable(number))
        return false;
    if (RuntimeProviders().count(number))
        return true;
    bool builtIn = false;
    BuiltInRuntimeText(number, builtIn);
    return builtIn;
}

void SetRuntimeText(int number, TRuntimeTextProvider provider)
{
    if (provider)
        RuntimeProviders()[number] = std::move(provider);
    else
        RuntimeProviders().erase(number);
}

QString FillText(const QString &text, const QStringList &values)
{
    QString out;
    out.reserve(text.size());
    int next = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('%') && i + 1 < text.size() && next < values.size() &&
            (text.at(i + 1) == QLatin1Char('s') || text.at(i + 1) == QLatin1Char('d'))) {
            out += values.at(next++);
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

QString ReplacePlaceholders(const QString &text, const QList<QPair<QString, QString>> &values)
{
    QString out = text;
    for (const auto &[name, value] : values)
        out.replace(name, value, Qt::CaseInsensitive);
    return out;
}
