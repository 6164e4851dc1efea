#pragma once

#include "catalogue/UFormatSpecification.h"

#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <stdexcept>

class TPXmlNode;

class TContingentNotFoundException : public std::runtime_error
{
public:
    TContingentNotFoundException() : std::runtime_error("contingent not found") {}
};

class TContingentNotAvailableException : public std::runtime_error
{
public:
    TContingentNotAvailableException() : std::runtime_error("not available") {}
};

class TContingentExhaustedException : public std::runtime_error
{
public:
    TContingentExhaustedException() : std::runtime_error("contingent exhausted") {}
};

// The service's product-line answer cannot be read.
class EProductLineException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A quota of prints of one product that the service grants the customer.
struct TContingent
{
    int ID = -1;
    int Release = -1;
    int Product = -1; // the product's id ("Formate.inf" "id")
    int Available = 0;
    QString ExpiredUrl; // URL-decoded
    int Free = 0;       // prints still free for this customer
};

// Contingents keyed by their number as text.
class TContingentList
{
public:
    void Add(const TContingent &contingent) { m_items.insert(QString::number(contingent.ID), contingent); }
    bool IsEmpty() const { return m_items.isEmpty(); }
    QList<TContingent> Items() const { return m_items.values(); }
    const TContingent *ForProduct(int product) const;
    // At least one contingent with prints available and free.
    bool HasStock() const;
    QString ExpiredAddress() const;

private:
    QMap<QString, TContingent> m_items;
};

// A product line (use case) of the dealer: a named group of products with contingents.
struct TProductLineDefinition
{
    TProductLineDefinition(int id = -1, const QString &name = QString(), const QString &description = QString())
        : ID(id), Name(name), Description(description)
    {
    }

    int ID = -1;
    QString Name;        // resolved language text
    QString Description; // resolved language text
    TContingentList Contingents;
};

// Reads the contingents of one product line from its "ContingentList" element; entries
// without a product are skipped.
class TContingentManager
{
public:
    static TContingentList Read(const TPXmlNode &contingentList);
};

// What choosing a product line may ask of the customer.
class IProductLineUi
{
public:
    virtual ~IProductLineUi() = default;
    virtual void ShowMessage(const QString &text) = 0;
    virtual bool AskYesNo(const QString &text) = 0;
    virtual void OpenAddress(const QString &url) = 0;
};

// The dealer's product lines and the one in use (-1: none). The update run fills them; the name of
// the line in use answers language text 900003.
class TProductLineManager
{
public:
    // Merges: a new number is added, a known one replaced.
    void AddLine(const TProductLineDefinition &line);
    const TProductLineDefinition *FindLine(int id) const;
    const QList<TProductLineDefinition> &Lines() const { return m_lines; }
    // Also forgets the line in use.
    void Clear();

    int CurrentLine() const { return m_current; }
    void SetCurrentLine(int id) { m_current = id; }
    QString CurrentName() const;

    // CS_KONTINGENTMODE: only products of the chosen line, at most what its contingents allow.
    void SetContingentMode(bool on) { m_contingentMode = on; }
    bool ContingentMode() const { return m_contingentMode; }

    // Reads the service's answer to getProductlines ("/DATA/ProductLines/ProductLine" ...) and merges
    // its lines; names and descriptions are language text numbers resolved with text. Answers the
    // number of lines read; a line that cannot be read is skipped. Throws EProductLineException
    // when the text is no readable answer.
    int LoadProductLinesFromAnswer(const QString &answer, const std::function<QString(int)> &text);
    // The update run's step: fetch answers the service's text (and throws on failure). Errors are
    // handed to showError and leave the lines in place. False only in contingent mode when no
    // line came back.
    bool LoadProductLines(const std::function<QString()> &fetch, const std::function<QString(int)> &text,
                          const std::function<void(const QString &)> &showError);

    // The line with that number; with none of that number and exactly one line, that one.
    const TProductLineDefinition *ProductLine(int id) const;
    // A line without contingents or with stock becomes current (observers are told); otherwise
    // text 26155, and 26156 offers the line's expired address. True when it became current.
    bool SelectProductLine(int id, IProductLineUi *ui, const std::function<QString(int)> &text);
    bool SelectFirstProductLine(IProductLineUi *ui, const std::function<QString(int)> &text);
    QString ExpiredAddress(int id) const;
    // What the use-case label shows: the current line's description, else its name.
    QString CurrentLabelText() const;
    // Told when the current line or the lines change (list controls and labels).
    void AddObserver(std::function<void()> observer) { m_observers.append(std::move(observer)); }
    void Notify() const;

    // While the product list is read: whether the product belongs to a line (in contingent mode every
    // product does), and in contingent mode the limit of its order quantity. ApplyLimit throws
    // TContingentNotFoundException or TContingentNotAvailableException.
    bool IsInProductLine(const QString &code) const;
    void ApplyLimit(TFormatSpecification &product) const;
    TProductLineAnswer Answer(TFormatSpecification &product) const;
    // Sets both product-line hooks of a product list load.
    void Install(TCatalogueEnvironment &env) const;

    // The contingent check (dry run) before a transfer and the booking after the confirmation:
    // one call per ordered product with a contingent in the current line. call answers the
    // service's text; every answer must be "status=1" (any case). True outside contingent mode.
    using TContingentCall = std::function<QString(const TContingent &contingent, qint64 amount, bool dryRun)>;
    bool CheckContingents(const QList<const TFormatSpecification *> &products, bool dryRun,
                          const TContingentCall &call) const;

private:
    QList<TProductLineDefinition> m_lines;
    int m_current = -1;
    bool m_contingentMode = false;
    QList<std::function<void()>> m_observers;
};

TProductLineManager &ProductLines();
// Tests: a fresh manager.
void ResetProductLines();
