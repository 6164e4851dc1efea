#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TNodeStructure;
class TOrderInformations;

// What the overview takes from the rest of the program: language texts and the system's
// short date format. DefaultOverviewEnvironment() wires the program's own.
struct TOverviewEnvironment
{
    std::function<QString(int)> Text;
    std::function<QString(const QDate &)> ShortDate;
    // Today; the system date when not set.
    std::function<QDate()> Today;

    QString LanguageText(int number) const { return Text ? Text(number) : QString(); }
};
TOverviewEnvironment DefaultOverviewEnvironment();

// The order service's price check: sends the order document and saves the answer page to
// outputFile. Throws when the request fails (the transmission controller hands in the
// service manager's "calc").
using TOverviewCalcRequest = std::function<void(const QString &manifest, const QString &tan, int type,
                                                const QString &vendorId, const QString &outputFile)>;

// The order overview the customer sees before the order is sent (when the configuration
// asks for a confirmation) and after it was sent: the page "test.html" in the temporary
// folder. In professional mode the client builds a plain table of pictures, products and
// copies itself; otherwise the order service builds the page from the order document.
// Holds no state between calls.
class TOrderOverview
{
public:
    explicit TOrderOverview(TOverviewEnvironment env = DefaultOverviewEnvironment());

    // The professional page, one element per line. Every value from the order (customer
    // values, picture and product names, saved-order names, the order number) is
    // HTML-escaped; language texts are the dealer's and are inserted as they are.
    QStringList ProfessionalPage(const QString &orderNumber, bool showOrderNumber, bool afterSending,
                                 const TOrderInformations &orderValues,
                                 const QList<const TNodeStructure *> &lines) const;
    // Writes that page to pagePath as 8-bit text (replacing an older one). Characters the
    // code page cannot hold are written as character references. Throws std::runtime_error
    // when the file cannot be written.
    void BuildProfessionalOverview(const QString &pagePath, const QString &orderNumber, bool showOrderNumber,
                                   bool afterSending, const TOrderInformations &orderValues,
                                   const QList<const TNodeStructure *> &lines) const;

    // Writes the order document as "om.xml" in the temporary folder and asks the service
    // for the page (type 4 before sending, 41 after), which lands in pagePath. An older
    // page is removed first, so a failed request leaves no page. Throws what the request
    // or the writing throws.
    void RequestServiceOverview(const QString &pagePath, bool afterSending,
                                const TOrderInformations &orderValues,
                                const TOverviewCalcRequest &calc) const;

    // "&", "<", ">", '"' and "'" as entities.
    static QString HtmlEscape(const QString &text);
    // The page as 8-bit bytes: characters Windows-1252 cannot hold become "&#n;".
    static QByteArray EightBitPage(const QString &text);

private:
    TOverviewEnvironment m_env;
};

// The one overview builder of the program.
TOrderOverview &OrderOverview();
