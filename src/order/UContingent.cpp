/*
 * Reads product lines and their contingents from a service answer, keeps them in one process-wide
 * manager, and answers the catalogue's questions about which products a line allows and how many
 * copies. TContingentManager::Read turns a "ContingentList" node into a TContingentList, and
 * LoadProductLinesFromAnswer fills the manager's lines by ID and then notifies the observers.
 * SelectProductLine sets the current line, which ApplyLimit, Answer, CheckContingents and the
 * labels then work from. Install hands two callbacks that capture this to the catalogue
 * environment, so the manager has to outlive that environment. ProductLines() creates the manager
 * on first use and ResetProductLines() drops it.
 */
#include "order/UContingent.h"

#include "frame/LanguageManager.h"
#include "frame/PXmlModel.h"
#include "frame/ULogging.h"

#include <memory>

namespace {

const QString kSource = QStringLiteral("UContingent");

// Trims the text before parsing and falls back to defaultValue when it is not an integer: " 12 "
// gives 12, "x" gives the default. ok, when given, says whether parsing succeeded.
int IntOf(const TPXmlNode &node, const QString &path, int defaultValue, bool *ok = nullptr)
{
    bool read = false;
    const int value = node.GetValue(path).trimmed().toInt(&read);
    if (ok)
        *ok = read;
    return read ? value : defaultValue;
}

// Names and descriptions come as language text numbers; anything else is kept as it is.
QString Resolved(const QString &value, const std::function<QString(int)> &text)
{
    // A value such as "26155" becomes text(26155), while "Poster" stays as it is. Without a text
    // callback, even a number is kept unchanged.
    bool ok = false;
    const int number = value.trimmed().toInt(&ok);
    return ok && text ? text(number) : value;
}

} // namespace

// --- contingents ---------------------------------------------------------------------------------------

const TContingent *TContingentList::ForProduct(int product) const
{
    // Returns the first contingent for the product, as a pointer into m_items, so it is only valid
    // while the list is unchanged.
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it)
        if (it->Product == product)
            return &*it;
    return nullptr;
}

bool TContingentList::HasStock() const
{
    // A contingent counts only when both Available and Free are above zero.
    for (const TContingent &c : m_items)
        if (c.Available > 0 && c.Free > 0)
            return true;
    return false;
}

QString TContingentList::ExpiredAddress() const
{
    for (const TContingent &c : m_items)
        if (!c.ExpiredUrl.isEmpty())
            return c.ExpiredUrl;
    return QString();
}

TContingentList TContingentManager::Read(const TPXmlNode &contingentList)
{
    TContingentList list;
    for (const TPXmlNode *node : contingentList.Children(QStringLiteral("Contingent"))) {
        TContingent c;
        c.ID = IntOf(*node, QStringLiteral("ID"), -1);
        c.Release = IntOf(*node, QStringLiteral("Release"), -1);
        c.Available = IntOf(*node, QStringLiteral("Available"), 0);
        c.Product = IntOf(*node, QStringLiteral("Product"), -1);
        c.Free = IntOf(*node, QStringLiteral("Customer/Free"), 0);
        // The path lookup decodes "+" and "%XX", which is how the address is stored.
        c.ExpiredUrl = node->GetValue(QStringLiteral("ExpiredUrl"));
        // All fields are read before this check, but a contingent whose Product is missing or
        // unreadable (default -1) is not kept.
        if (c.Product < 0)
            continue;
        list.Add(c);
    }
    return list;
}

// --- product lines ----------------------------------------------------------------------------------------

void TProductLineManager::AddLine(const TProductLineDefinition &line)
{
    // A line with a known ID replaces the earlier one in place, so it keeps its position in the
    // list.
    for (TProductLineDefinition &known : m_lines)
        if (known.ID == line.ID) {
            known = line;
            return;
        }
    m_lines.append(line);
}

const TProductLineDefinition *TProductLineManager::FindLine(int id) const
{
    for (const TProductLineDefinition &line : m_lines)
        if (line.ID == id)
            return &line;
    return nullptr;
}

void TProductLineManager::Clear()
{
    m_lines.clear();
    // -1 means no line is selected, so FindLine finds nothing and CurrentName and CurrentLabelText
    // return empty.
    m_current = -1;
    Notify();
}

QString TProductLineManager::CurrentName() const
{
    const TProductLineDefinition *line = FindLine(m_current);
    return line ? line->Name : QString();
}

int TProductLineManager::LoadProductLinesFromAnswer(const QString &answer, const std::function<QString(int)> &text)
{
    // Throws EProductLineException when the text cannot be parsed or has no "/DATA/ProductLines".
    // A line without a numeric ID is only logged and skipped. The count includes lines that
    // replaced earlier ones.
    TProductLIneParser parser;
    if (!parser.ParseText(answer))
        throw EProductLineException("product lines cannot be read: " + parser.ErrorText().toStdString());
    const TPXmlNode *lines = parser.Document()->NodeAt(QStringLiteral("/DATA/ProductLines"));
    if (!lines)
        throw EProductLineException("product line answer without \"DATA/ProductLines\"");
    int read = 0;
    for (const TPXmlNode *node : lines->Children(QStringLiteral("ProductLine"))) {
        bool ok = false;
        TProductLineDefinition line;
        line.ID = IntOf(*node, QStringLiteral("ID"), -1, &ok);
        if (!ok) {
            LogFile().LogError(kSource, QStringLiteral("LoadProductLines"), QStringLiteral("line without number"));
            continue;
        }
        line.Name = Resolved(node->GetValue(QStringLiteral("Name")), text);
        line.Description = Resolved(node->GetValue(QStringLiteral("Description")), text);
        if (const TPXmlNode *list = node->NodeAt(QStringLiteral("ContingentList")))
            line.Contingents = TContingentManager::Read(*list);
        AddLine(line);
        ++read;
    }
    // Observers are told even when no line was read.
    Notify();
    return read;
}

bool TProductLineManager::LoadProductLines(const std::function<QString()> &fetch,
                                           const std::function<QString(int)> &text,
                                           const std::function<void(const QString &)> &showError)
{
    int read = 0;
    // A failure to fetch or parse is logged and shown, not passed on. The result is false only in
    // contingent mode when no line was read, so outside that mode it is always true.
    try {
        read = LoadProductLinesFromAnswer(fetch(), text);
    } catch (const std::exception &e) {
        const QString message = QString::fromLocal8Bit(e.what());
        LogFile().LogError(kSource, QStringLiteral("LoadProductLines"), message);
        if (showError)
            showError(message);
    }
    return !(m_contingentMode && read == 0);
}

const TProductLineDefinition *TProductLineManager::ProductLine(int id) const
{
    if (const TProductLineDefinition *line = FindLine(id))
        return line;
    // When the ID is unknown and there is exactly one line, that line is used: with m_current at
    // -1 and one line loaded, ApplyLimit still finds it.
    return m_lines.size() == 1 ? &m_lines.first() : nullptr;
}

bool TProductLineManager::SelectProductLine(int id, IProductLineUi *ui, const std::function<QString(int)> &text)
{
    const TProductLineDefinition *line = ProductLine(id);
    if (!line)
        return false;
    // A line with no contingents at all is always selectable; otherwise at least one contingent
    // must have stock.
    if (line->Contingents.IsEmpty() || line->Contingents.HasStock()) {
        m_current = line->ID;
        Notify();
        return true;
    }
    // Without a text callback, the message shows the text number itself, e.g. "26155".
    const auto txt = [&](int number) { return text ? text(number) : QString::number(number); };
    if (ui) {
        ui->ShowMessage(txt(26155));
        const QString address = line->Contingents.ExpiredAddress();
        // The address is opened only when one exists and the user agrees. The selection still
        // fails either way.
        if (!address.isEmpty() && ui->AskYesNo(txt(26156)))
            ui->OpenAddress(address);
    }
    return false;
}

bool TProductLineManager::SelectFirstProductLine(IProductLineUi *ui, const std::function<QString(int)> &text)
{
    return !m_lines.isEmpty() && SelectProductLine(m_lines.first().ID, ui, text);
}

QString TProductLineManager::ExpiredAddress(int id) const
{
    const TProductLineDefinition *line = ProductLine(id);
    return line ? line->Contingents.ExpiredAddress() : QString();
}

QString TProductLineManager::CurrentLabelText() const
{
    const TProductLineDefinition *line = FindLine(m_current);
    if (!line)
        return QString();
    return line->Description.isEmpty() ? line->Name : line->Description;
}

void TProductLineManager::Notify() const
{
    for (const auto &observer : m_observers)
        observer();
}

bool TProductLineManager::IsInProductLine(const QString &code) const
{
    // In contingent mode every product is the lines' to judge: one without contingent is refused.
    if (m_contingentMode)
        return true;
    // Outside contingent mode, the code must parse as a number that some line's contingent lists
    // as its product.
    bool ok = false;
    const int id = code.trimmed().toInt(&ok);
    if (!ok)
        return false;
    for (const TProductLineDefinition &line : m_lines)
        if (line.Contingents.ForProduct(id))
            return true;
    return false;
}

void TProductLineManager::ApplyLimit(TFormatSpecification &product) const
{
    if (!m_contingentMode)
        return;
    const TProductLineDefinition *line = ProductLine(m_current);
    // A code that is not a number parses to 0 and is looked up as product 0.
    const TContingent *contingent = line ? line->Contingents.ForProduct(product.Code.trimmed().toInt()) : nullptr;
    if (!contingent)
        throw TContingentNotFoundException();
    if (contingent->Free < 1)
        throw TContingentNotAvailableException();
    // The product's copy limit becomes the contingent's Free count, which is at least 1 here.
    product.MaxCopies = contingent->Free;
}

TProductLineAnswer TProductLineManager::Answer(TFormatSpecification &product) const
{
    // UsedUp is chosen only for TContingentNotAvailableException. Any other std::exception thrown
    // by ApplyLimit gives Refused.
    try {
        ApplyLimit(product);
        return TProductLineAnswer::Accepted;
    } catch (const TContingentNotAvailableException &) {
        return TProductLineAnswer::UsedUp;
    } catch (const std::exception &) {
        return TProductLineAnswer::Refused;
    }
}

void TProductLineManager::Install(TCatalogueEnvironment &env) const
{
    // Both callbacks capture this, not a copy of the lines, so they always see the current
    // selection.
    env.IsInProductLine = [this](const QString &code) { return IsInProductLine(code); };
    env.ApplyProductLineLimit = [this](TFormatSpecification &product) { return Answer(product); };
}

bool TProductLineManager::CheckContingents(const QList<const TFormatSpecification *> &products, bool dryRun,
                                           const TContingentCall &call) const
{
    if (!m_contingentMode)
        return true;
    const TProductLineDefinition *line = ProductLine(m_current);
    if (!line)
        return true;
    bool ok = true;
    for (const TFormatSpecification *product : products) {
        // Null products and products not ordered are skipped, and so are products without a
        // contingent (next check); none of these can refuse the order.
        if (!product || product->OrderedCount <= 0)
            continue;
        const TContingent *contingent = line->Contingents.ForProduct(product->Code.trimmed().toInt());
        if (!contingent)
            continue;
        try {
            // Every call must succeed: one refused product refuses the order.
            if (call(*contingent, product->OrderedCount, dryRun).toLower() != QLatin1String("status=1"))
                ok = false;
        } catch (const std::exception &e) {
            LogFile().LogError(kSource, QStringLiteral("CheckContingents"), QString::fromLocal8Bit(e.what()));
            ok = false;
        }
    }
    return ok;
}

namespace {
std::unique_ptr<TProductLineManager> &Instance()
{
    // Registers runtime text 900003 once, on first access. It returns the current line's name
    // through ProductLines(), so it also works after a reset.
    static const bool registered = [] {
        SetRuntimeText(900003, [] { return ProductLines().CurrentName(); });
        return true;
    }();
    (void)registered;
    static std::unique_ptr<TProductLineManager> instance;
    return instance;
}
} // namespace

TProductLineManager &ProductLines()
{
    auto &instance = Instance();
    if (!instance)
        instance = std::make_unique<TProductLineManager>();
    return *instance;
}

void ResetProductLines()
{
    // Destroys the manager; the next ProductLines() call builds a new, empty one.
    Instance().reset();
}
