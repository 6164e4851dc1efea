#pragma once

#include "TestFolders.h"

#include "catalogue/UFormatSpecification.h"
#include "order/UOrderList.h"

#include <QImage>
#include <QList>
#include <QString>

#include <deque>
#include <map>
#include <memory>
#include <ostream>
#include <vector>

// Readable QString values in test failures.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// Prompts with answers given in advance; every message is recorded.
class TScriptedPrompts : public IOrderPrompts
{
public:
    TMessageAnswer Message(TMessageKind kind, const QString &text, TMessageButtons buttons) override;
    bool ChooseFormat(TFormatChoice &choice) override;
    void ProgressBegin(int total, bool cancellable) override;
    bool ProgressStep(int position) override;
    bool AskOrderName(QString &name) override;

    std::deque<TMessageAnswer> Answers; // used in order; the default button when empty
    bool ThrowOnMessage = false;        // a message fails (a dialog that could not be shown)
    QStringList Messages;
    int ProgressWindows = 0;
    int CancelAtStep = -1;
    // The format dialog: the product to choose (none cancels) and the box.
    QString FormatCode;
    int FormatCopies = 1;
    bool FormatDontShowAgain = false;
    int FormatDialogs = 0;
    QString OrderName;
};

// A product list of its own, an order list on it and scripted prompts, in test folders.
class TOrderTestBase
{
public:
    TOrderTestBase();
    virtual ~TOrderTestBase();

    TFormatSpecification &AddProduct(const QString &code, double widthCm, double heightCm,
                                     double price = 0.10);
    TFormatSpecification *Product(const QString &code) const;
    // A picture file of the given size below the test root.
    QString Picture(const QString &relativePath, int width, int height);
    TOrderList &Order() { return *m_order; }
    TScriptedPrompts &Prompts() { return m_prompts; }
    TOrderEnvironment TestEnvironment();

    TTestFolders Folders;

protected:
    std::vector<std::unique_ptr<TFormatSpecification>> m_products;
    TScriptedPrompts m_prompts;
    std::unique_ptr<TOrderList> m_order;
    std::map<QString, QSize> m_sizes; // picture sizes by absolute path
};
