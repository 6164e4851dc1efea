/*
 * Builds the overview page the customer sees around sending in one of two ways. ProfessionalPage
 * assembles an HTML table of customer values and order lines from language texts, and
 * BuildProfessionalOverview encodes it as Windows-1252 with character references and replaces the
 * page file in one step. RequestServiceOverview instead writes the order document to a temporary
 * file and hands its text to a price check request that writes the page. The environment supplies
 * language texts, today's date and its short format; any of them may be unset. OrderOverview()
 * returns one shared instance.
 */
#include "order/UOrderOverview.h"

#include "catalogue/UFormatSpecification.h"
#include "frame/LanguageManager.h"
#include "order/UNodeStructure.h"
#include "order/UOrderInformations.h"
#include "platform/UCodePage.h"
#include "platform/UPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

#include <memory>
#include <stdexcept>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Fills the single "%s" of a Latin-1 format with value as it is, so callers escape values from the
// order before passing them.
QString Cell(const char *format, const QString &value)
{
    return FillText(QString::fromLatin1(format), {value});
}

} // namespace

TOverviewEnvironment DefaultOverviewEnvironment()
{
    TOverviewEnvironment env;
    // Today stays unset here, so ProfessionalPage falls back to the current date.
    env.Text = [](int number) { return Languages().Text(number); };
    env.ShortDate = [](const QDate &date) { return QLocale::system().toString(date, QLocale::ShortFormat); };
    return env;
}

TOrderOverview &OrderOverview()
{
    // Built on the first call with the default environment and kept for the rest of the run.
    static TOrderOverview overview;
    return overview;
}

TOrderOverview::TOrderOverview(TOverviewEnvironment env) : m_env(std::move(env))
{}

QString TOrderOverview::HtmlEscape(const QString &text)
{
    QString s;
    // Escaping only lengthens the text, so the input size is a lower bound.
    s.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            s += QLatin1String("&amp;");
            break;
        case '<':
            s += QLatin1String("&lt;");
            break;
        case '>':
            s += QLatin1String("&gt;");
            break;
        case '"':
            s += QLatin1String("&quot;");
            break;
        case '\'':
            s += QLatin1String("&#39;");
            break;
        default:
            s += c;
        }
    }
    return s;
}

QByteArray TOrderOverview::EightBitPage(const QString &text)
{
    QString page;
    page.reserve(text.size());
    // Walking code points keeps a surrogate pair together: a character outside the basic plane
    // becomes one reference, e.g. U+1F600 gives "&#128512;", not two halves.
    for (const char32_t code : text.toUcs4()) {
        const QString character = QString::fromUcs4(&code, 1);
        if (FitsCp1252(character))
            page += character;
        else
            page += QStringLiteral("&#%1;").arg(quint32(code));
    }
    // After the replacement every character fits the code page, so the conversion loses nothing.
    return ToCp1252(page);
}

QStringList TOrderOverview::ProfessionalPage(const QString &orderNumber, bool showOrderNumber,
                                             bool afterSending, const TOrderInformations &orderValues,
                                             const QList<const TNodeStructure *> &lines) const
{
    const auto text = [this](int number) { return m_env.LanguageText(number); };
    // Title and intro use texts 24454 and 24455 before sending, 24464 and 24465 after.
    QStringList page{QStringLiteral("<HTML>"),   QStringLiteral("<HEAD>"),
                     QStringLiteral("<TITLE>"),  text(afterSending ? 24464 : 24454),
                     QStringLiteral("</TITLE>"), QStringLiteral("</HEAD>"),
                     QStringLiteral("<BODY>"),   text(afterSending ? 24465 : 24455)};
    const QDate today = m_env.Today ? m_env.Today() : QDate::currentDate();
    // Without a ShortDate formatter the date is written as ISO, e.g. "2024-01-31" style
    // year-month-day.
    const QString date = m_env.ShortDate ? m_env.ShortDate(today) : today.toString(Qt::ISODate);
    // Only the eight head lines built so far are searched; texts appended later keep any
    // "%ORDERDATE%" as it is.
    for (QString &line : page)
        line.replace(QStringLiteral("%ORDERDATE%"), date);

    if (showOrderNumber)
        page << QStringLiteral("<P>") << FillText(text(24456), {HtmlEscape(orderNumber)});
    page << QStringLiteral("<P>") << FillText(text(24457), {}) << QStringLiteral("<BR>")
         << QStringLiteral("<TABLE>");

    // Customer rows in this fixed order, each with the language text number of its label; a row
    // whose value is empty is left out.
    const std::pair<const char *, int> customerRows[] = {{"CustName", 24157}, {"CustFirstName", 24156},
                                                         {"CustZip", 24155},  {"CustCity", 24154},
                                                         {"CustStreet", 7},   {"CustEmail", 9}};
    for (const auto &[name, label] : customerRows) {
        const QString value = orderValues.GetValue(QString::fromLatin1(name));
        if (!value.isEmpty())
            page << FillText(QStringLiteral("<TR><TD>%s</TD><TD WIDTH=15></TD><TD>%s</TD></TR>"),
                             {text(label), HtmlEscape(value)});
    }

    page << QStringLiteral("</TABLE>") << QStringLiteral("<P><BR>") << Cell("<B>%s</B>", text(24459))
         << QStringLiteral("<TABLE WIDTH=100%>") << QStringLiteral("<TR HEIGHT=20>")
         << QStringLiteral("<TD COLSPAN=6></TD>") << QStringLiteral("</TR>");

    // Starts empty, so lines without a saved-order name get no heading until a named one appears;
    // a heading is written whenever the name changes, so lines should arrive grouped by name or
    // headings repeat.
    QString group;
    for (const TNodeStructure *line : lines) {
        const TFormatSpecification *product = line->Product();
        // Lines without a product are skipped and do not affect grouping.
        if (!product)
            continue;
        if (line->StoredOrderName != group) {
            group = line->StoredOrderName;
            page << QStringLiteral("<TR HEIGHT=20>") << QStringLiteral("<TD COLSPAN=5></TD>")
                 << QStringLiteral("</TR>") << QStringLiteral("<TR>")
                 << FillText(QStringLiteral("<TD COLSPAN=6><B>%s</B> %s</TD>"),
                             {text(24460), HtmlEscape(group)})
                 << QStringLiteral("</TR>") << QStringLiteral("<TR HEIGHT=10>")
                 << QStringLiteral("<TD COLSPAN=6></TD>") << QStringLiteral("</TR>") << QStringLiteral("<TR>")
                 << Cell("<TD><B>%s</B></TD>", text(24450)) << Cell("<TD><B>%s</B></TD>", text(24451))
                 << Cell("<TD ALIGN=CENTER><B>%s</B></TD>", text(24452))
                 << Cell("<TD ALIGN=CENTER><B>%s</B></TD>", text(24453)) << QStringLiteral("</TR>");
        }
        page << QStringLiteral("<TR>") << Cell("<TD ALIGN=LEFT>%s</TD>", HtmlEscape(line->DisplayName))
             << Cell("<TD ALIGN=LEFT>%s</TD>", HtmlEscape(product->Name))
             << Cell("<TD ALIGN=CENTER>%s</TD>", HtmlEscape(product->Category2))
             << Cell("<TD ALIGN=CENTER>%s</TD>", QString::number(line->Copies())) << QStringLiteral("</TR>");
    }
    page << QStringLiteral("</TABLE>") << QStringLiteral("<P>");
    return page;
}

void TOrderOverview::BuildProfessionalOverview(const QString &pagePath, const QString &orderNumber,
                                               bool showOrderNumber, bool afterSending,
                                               const TOrderInformations &orderValues,
                                               const QList<const TNodeStructure *> &lines) const
{
    const QStringList page = ProfessionalPage(orderNumber, showOrderNumber, afterSending, orderValues, lines);
    // Lines are joined with CR LF and the page ends with one more CR LF.
    const QByteArray bytes = EightBitPage(page.join(kCrLf) + kCrLf);
    QSaveFile file(pagePath);
    // QSaveFile writes to a temporary file and replaces pagePath only on commit, so any failure,
    // including a short write, leaves the older page in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error("cannot write " + QFileInfo(pagePath).fileName().toStdString());
}

void TOrderOverview::RequestServiceOverview(const QString &pagePath, bool afterSending,
                                            const TOrderInformations &orderValues,
                                            const TOverviewCalcRequest &calc) const
{
    // The dialog must never show the page of an earlier order.
    QFile::remove(pagePath);
    // The same temporary "om.xml" is overwritten on every call.
    const QString manifestPath = Paths().DataFile(QStringLiteral("tmp"), QStringLiteral("om.xml"));
    orderValues.WriteDocument(manifestPath, true);
    QString manifest;
    if (!LoadTextFile(manifestPath, manifest))
        throw std::runtime_error("cannot read om.xml");
    // Checked after the manifest was written, so a missing request leaves om.xml behind but no
    // page.
    if (!calc)
        throw std::runtime_error("no price check request");
    // Type 41 after sending, 4 before; the tan and the vendor id are passed empty.
    calc(manifest, QString(), afterSending ? 41 : 4, QString(), pagePath);
}
