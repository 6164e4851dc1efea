/*
 * Order test helpers. Scripted prompts record each message and answer from a queue, or else with a
 * fixed default for each set of buttons. The base owns a product list and an order list built on
 * an environment whose lookups read that list. It also keeps a map of picture sizes that stands in
 * for the real pixel sizes of small placeholder files. Tests add products and pictures before the
 * order uses them, and the order is destroyed before the products.
 */
#include "order_support.h"

#include <QDir>
#include <QFileInfo>

#include <stdexcept>

// The text is recorded before the throw, so a test still sees a message that failed. Queued
// answers are used first. After that the default is the first button of the set, Ignore for
// abort/retry/ignore.
TMessageAnswer TScriptedPrompts::Message(TMessageKind, const QString &text, TMessageButtons buttons)
{
    Messages.append(text);
    if (ThrowOnMessage)
        throw std::runtime_error("the message cannot be shown");
    if (!Answers.empty()) {
        const TMessageAnswer answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
    switch (buttons) {
    case TMessageButtons::Ok:
    case TMessageButtons::OkCancel:
        return TMessageAnswer::Ok;
    case TMessageButtons::YesNo:
    case TMessageButtons::YesNoCancel:
        return TMessageAnswer::Yes;
    case TMessageButtons::AbortRetryIgnore:
        return TMessageAnswer::Ignore;
    }
    // Reached only for a button value the switch does not list.
    return TMessageAnswer::Ok;
}

// Counts every dialog, cancelled or not. An empty FormatCode cancels. Otherwise the last offered
// product with that code is chosen, and copies and the box are copied into the choice.
bool TScriptedPrompts::ChooseFormat(TFormatChoice &choice)
{
    ++FormatDialogs;
    if (FormatCode.isEmpty())
        return false;
    for (TFormatSpecification *p : choice.Offered)
        if (p->Code == FormatCode)
            choice.Chosen = p;
    choice.Copies = FormatCopies;
    choice.DontShowAgain = FormatDontShowAgain;
    return choice.Chosen != nullptr;
}

void TScriptedPrompts::ProgressBegin(int, bool)
{
    ++ProgressWindows;
}

bool TScriptedPrompts::ProgressStep(int position)
{
    // A negative CancelAtStep never cancels. With 3, positions 0 to 2 go on and position 3 or
    // later cancels.
    return CancelAtStep < 0 || position < CancelAtStep;
}

bool TScriptedPrompts::AskOrderName(QString &name)
{
    if (OrderName.isEmpty())
        return false;
    name = OrderName;
    return true;
}

TOrderTestBase::TOrderTestBase()
{
    // The environment's lambdas capture this, so the order must not outlive the base; the
    // destructor frees it first.
    m_order = std::make_unique<TOrderList>(TestEnvironment());
    m_order->SetPrompts(&m_prompts);
}

TOrderTestBase::~TOrderTestBase()
{
    // Lines look their products up while they are freed.
    m_order.reset();
}

TOrderEnvironment TOrderTestBase::TestEnvironment()
{
    TOrderEnvironment env;
    // Matches any of the five codes; the first product in the order added wins.
    env.FindProduct = [this](const QString &code) -> TFormatSpecification * {
        for (const auto &p : m_products)
            if (p->Code == code || p->Code1 == code || p->Code2 == code || p->Code3 == code ||
                p->Code4 == code)
                return p.get();
        return nullptr;
    };
    env.Products = [this] {
        QList<TFormatSpecification *> list;
        for (const auto &p : m_products)
            list.append(p.get());
        return list;
    };
    env.Text = [](int number) { return QStringLiteral("text %1").arg(number); };
    // A missing file fails first. A registered size then beats the file's real pixels, so a 4 by 3
    // file can stand for any size; otherwise the image is decoded.
    env.ReadPictureSize = [this](const QString &path, int &width, int &height) {
        if (!QFileInfo::exists(path))
            return false;
        const auto known = m_sizes.find(QFileInfo(path).absoluteFilePath());
        if (known != m_sizes.end()) {
            width = known->second.width();
            height = known->second.height();
            return true;
        }
        const QImage image(path);
        if (image.isNull())
            return false;
        width = image.width();
        height = image.height();
        return true;
    };
    return env;
}

TFormatSpecification &TOrderTestBase::AddProduct(const QString &code, double widthCm, double heightCm,
                                                 double price)
{
    auto p = std::make_unique<TFormatSpecification>();
    p->Code = code;
    p->Name = QStringLiteral("Product ") + code;
    p->Caption = p->Name;
    p->Width = widthCm;
    p->Height = heightCm;
    p->Height2 = heightCm;
    p->Price = price;
    // Section numbers count from 1 in the order the products are added.
    p->SectionNumber = int(m_products.size()) + 1;
    m_products.push_back(std::move(p));
    return *m_products.back();
}

TFormatSpecification *TOrderTestBase::Product(const QString &code) const
{
    for (const auto &p : m_products)
        if (p->Code == code)
            return p.get();
    return nullptr;
}

QString TOrderTestBase::Picture(const QString &relativePath, int width, int height)
{
    const QString path = Folders.Root() + QLatin1Char('/') + relativePath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A small file that stands for a picture of the given size.
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::gray);
    image.save(path, "PNG");
    // Keyed by absolute path, the same key ReadPictureSize looks up, so relative and absolute
    // paths to the file agree.
    m_sizes[QFileInfo(path).absoluteFilePath()] = QSize(width, height);
    return path;
}
