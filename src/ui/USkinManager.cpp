#include "ui/USkinManager.h"

#include "frame/ULogging.h"
#include "platform/UPaths.h"
#include "platform/UShellOpen.h"

#include <QAbstractButton>
#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QRegularExpression>
#include <QFileInfo>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QWidget>

namespace {

const QString kUnit = QStringLiteral("TSkinManager");

// Colours in skin files are decimal integers with red in the low byte.
QColor SkinColor(int value)
{
    return QColor(value & 0xff, (value >> 8) & 0xff, (value >> 16) & 0xff);
}

bool IsOrderFieldType(int type)
{
    return type == 5 || type == 6 || type == 14 || type == 17;
}

} // namespace

TSkinManager::TSkinManager(const QString &skinFolder, const QString &filesFolder) : m_skin(skinFolder, filesFolder)
{
    m_opener = [](const QString &address) { OpenExternalAddress(address); };
    m_skin.Load();
}

TSkinManager::~TSkinManager()
{
    for (const QPointer<QWidget> &widget : m_created)
        delete widget.data();
}

void TSkinManager::SetFolders(const QString &installFolder, const QString &additionalFiles)
{
    m_installFolder = installFolder;
    m_additionalFiles = additionalFiles;
}

int TSkinManager::ReloadAndApply(QWidget *form)
{
    m_skin.Load();
    return ApplyToForm(form);
}

int TSkinManager::ApplyToForm(QWidget *form)
{
    m_refused.clear();
    const TSkinNode *dialog = form ? m_skin.Dialog(form->objectName()) : nullptr;
    if (!dialog)
        return 0;
    int applied = 0;
    for (const TSkinNode *item : dialog->ChildrenNamed(QStringLiteral("Item"))) {
        if (ApplyItem(form, *item))
            ++applied;
    }
    for (const QString &refusal : m_refused)
        LogFile().LogError(kUnit, QStringLiteral("ApplyToForm"), refusal);
    return applied;
}

bool TSkinManager::ApplyItem(QWidget *form, const TSkinNode &item)
{
    const QString name = item.Value(QStringLiteral("Name"));
    if (name.isEmpty())
        return false;
    if (item.TooDeep) {
        m_refused.append(name + QStringLiteral(": nested too deeply"));
        return false;
    }
    QObject *target = nullptr;
    if (name == form->objectName())
        target = form;
    if (!target)
        target = form->findChild<QWidget *>(name);
    if (!target)
        target = form->findChild<QAction *>(name);
    if (!target) {
        bool ok = false;
        const int type = m_skin.ResolveInt(item.Value(QStringLiteral("Type")), &ok);
        if (!ok)
            return false; // names nothing and cannot be created
        QWidget *created = Create(form, item, type);
        if (!created) {
            m_refused.append(name + QStringLiteral(": cannot create type ") + QString::number(type));
            return false;
        }
        created->setObjectName(name);
        m_created.append(created);
        if (IsOrderFieldType(type))
            m_orderFields.append(created);
        target = created;
    }
    ApplyProperties(form, target, item);
    return true;
}

QWidget *TSkinManager::Create(QWidget *form, const TSkinNode &item, int type)
{
    QWidget *parent = form;
    const QString parentName = item.Value(QStringLiteral("Parent"));
    if (!parentName.isEmpty()) {
        if (QWidget *named = form->findChild<QWidget *>(parentName))
            parent = named;
    }
    QWidget *widget = nullptr;
    switch (type) {
    case 1: // picture
    case 3: // label
    case 21: {
        auto *label = new QLabel(parent);
        label->setTextFormat(Qt::PlainText);
        widget = label;
        break;
    }
    case 2:
    case 11: {
        auto *frame = new QFrame(parent);
        frame->setFrameShape(QFrame::StyledPanel);
        widget = frame;
        break;
    }
    case 4:
    case 16:
        widget = new QPushButton(parent);
        break;
    case 5:
        widget = new QLineEdit(parent);
        break;
    case 6:
    case 8:
        widget = new QCheckBox(parent);
        break;
    case 14:
        widget = new QComboBox(parent);
        break;
    case 17:
        widget = new QDateEdit(parent);
        break;
    case 20: {
        auto *browser = new QTextBrowser(parent);
        // Local pages only; links open through the safe opener.
        browser->setOpenLinks(false);
        QObject::connect(browser, &QTextBrowser::anchorClicked, browser,
                         [this](const QUrl &url) { m_opener(url.toString()); });
        widget = browser;
        break;
    }
    default:
        return nullptr;
    }
    // Without a position the item joins its parent's layout ("Index" places it, else at the end).
    if (!item.Has(QStringLiteral("Left")) && !item.Has(QStringLiteral("Top"))) {
        if (auto *box = qobject_cast<QBoxLayout *>(parent->layout())) {
            bool ok = false;
            const int index = m_skin.ResolveInt(item.Value(QStringLiteral("Index")), &ok);
            box->insertWidget(ok ? index : -1, widget);
        }
    }
    widget->show();
    return widget;
}

void TSkinManager::ApplyProperties(QWidget *form, QObject *target, const TSkinNode &item)
{
    auto *widget = qobject_cast<QWidget *>(target);
    auto *action = qobject_cast<QAction *>(target);
    const QString itemName = item.Value(QStringLiteral("Name"));
    auto value = [&](const QString &path) { return m_skin.Resolve(item.Value(path)); };
    auto number = [&](const QString &path, int &out) {
        bool ok = false;
        out = m_skin.ResolveInt(item.Value(path), &ok);
        return item.Has(path) && ok;
    };
    int n = 0;
    if (item.Has(QStringLiteral("Tag")))
        target->setProperty("tag", value(QStringLiteral("Tag")));
    if (widget && item.Has(QStringLiteral("Parent")) && widget != form) {
        if (QWidget *parent = form->findChild<QWidget *>(value(QStringLiteral("Parent"))); parent && parent != widget)
            widget->setParent(parent), widget->show();
    }
    // Texts.
    for (const QString &key : {QStringLiteral("Caption"), QStringLiteral("Text")}) {
        if (!item.Has(key))
            continue;
        const QString text = value(key);
        if (action)
            action->setText(text);
        else if (widget == form)
            widget->setWindowTitle(text);
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            button->setText(text);
        else if (auto *label = qobject_cast<QLabel *>(widget))
            label->setText(text);
        else if (auto *edit = qobject_cast<QLineEdit *>(widget))
            edit->setText(text);
        else if (auto *browser = qobject_cast<QTextBrowser *>(widget))
            browser->setPlainText(text);
    }
    if (auto *edit = qobject_cast<QLineEdit *>(widget); edit && number(QStringLiteral("MaxLength"), n))
        edit->setMaxLength(n);
    // Colours and fonts.
    if (widget && number(QStringLiteral("Color"), n)) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, SkinColor(n));
        palette.setColor(QPalette::Button, SkinColor(n));
        palette.setColor(QPalette::Base, SkinColor(n));
        widget->setPalette(palette);
        widget->setAutoFillBackground(true);
    }
    if (widget && item.Has(QStringLiteral("Font"))) {
        QFont font = widget->font();
        if (item.Has(QStringLiteral("Font/Name")))
            font.setFamily(value(QStringLiteral("Font/Name")));
        if (number(QStringLiteral("Font/Size"), n) && n > 0 && n < 200)
            font.setPointSize(n);
        if (item.Has(QStringLiteral("Font/Bold")))
            font.setBold(value(QStringLiteral("Font/Bold")) == QLatin1String("1"));
        if (item.Has(QStringLiteral("Font/Italic")))
            font.setItalic(value(QStringLiteral("Font/Italic")) == QLatin1String("1"));
        widget->setFont(font);
        if (number(QStringLiteral("Font/Color"), n)) {
            QPalette palette = widget->palette();
            for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
                palette.setColor(role, SkinColor(n));
            widget->setPalette(palette);
        }
    }
    // Pictures and pages from the resource lookup.
    if (item.Has(QStringLiteral("Src")) && widget) {
        const QString source = value(QStringLiteral("Src"));
        const QByteArray bytes = m_skin.Resource(source);
        if (bytes.isEmpty()) {
            m_refused.append(itemName + QStringLiteral(": no resource ") + source);
        } else if (auto *browser = qobject_cast<QTextBrowser *>(widget)) {
            browser->setHtml(QString::fromUtf8(bytes));
        } else if (auto *label = qobject_cast<QLabel *>(widget)) {
            QPixmap picture;
            if (picture.loadFromData(bytes)) {
                label->setPixmap(picture);
                label->setScaledContents(value(QStringLiteral("Stretch")) == QLatin1String("1"));
            }
        }
    }
    if (auto *button = qobject_cast<QAbstractButton *>(widget); button && item.Has(QStringLiteral("Skin/Pic"))) {
        QPixmap picture;
        if (picture.loadFromData(m_skin.Resource(value(QStringLiteral("Skin/Pic")))))
            button->setIcon(QIcon(picture));
    }
    if (auto *box = qobject_cast<QCheckBox *>(widget); box && number(QStringLiteral("Link/Option"), n))
        box->setProperty("hiddenOption", n);
    // Position and size.
    if (widget && widget != form) {
        QRect geometry = widget->geometry();
        if (number(QStringLiteral("Left"), n))
            geometry.moveLeft(n);
        if (number(QStringLiteral("Top"), n))
            geometry.moveTop(n);
        if (number(QStringLiteral("Width"), n) && n >= 0)
            geometry.setWidth(n);
        if (number(QStringLiteral("Height"), n) && n >= 0)
            geometry.setHeight(n);
        widget->setGeometry(geometry);
        if (number(QStringLiteral("Height"), n) && n >= 0 && widget->parentWidget() && widget->parentWidget()->layout())
            widget->setFixedHeight(n);
    }
    if (widget && number(QStringLiteral("MinHeight"), n))
        widget->setMinimumHeight(n);
    if (widget && number(QStringLiteral("MinWidth"), n))
        widget->setMinimumWidth(n);
    if (item.Has(QStringLiteral("Visible"))) {
        const bool visible = value(QStringLiteral("Visible")) != QLatin1String("0");
        if (action)
            action->setVisible(visible);
        else if (widget)
            widget->setVisible(visible);
    }
    if (item.Has(QStringLiteral("Hint"))) {
        if (action)
            action->setToolTip(value(QStringLiteral("Hint")));
        else if (widget)
            widget->setToolTip(value(QStringLiteral("Hint")));
    }
    if (widget && item.Has(QStringLiteral("BringToFront")) && value(QStringLiteral("BringToFront")) == QLatin1String("1"))
        widget->raise();
    if (const TSkinNode *node = item.Child(QStringLiteral("Action")))
        BindAction(target, *node, itemName);
}

QString TSkinManager::ExpandUrl(const QString &url) const
{
    QString text = url;
    // Each placeholder goes with the one character after it (the folder ends with its separator).
    for (const auto &[placeholder, folder] :
         {qMakePair(QStringLiteral("$INSTALLDIR"), m_installFolder), qMakePair(QStringLiteral("$ADDITIONALFILES"), m_additionalFiles)}) {
        const qsizetype at = text.indexOf(placeholder, 0, Qt::CaseInsensitive);
        if (at >= 0)
            text.replace(at, std::min<qsizetype>(placeholder.size() + 1, text.size() - at), folder);
    }
    text.replace(QStringLiteral("$AMP"), QStringLiteral("&"), Qt::CaseInsensitive);
    return m_skin.Resolve(text);
}

bool TSkinManager::BindAction(QObject *target, const TSkinNode &action, const QString &itemName)
{
    const int type = m_skin.ResolveInt(action.Value(QStringLiteral("Type")));
    std::function<void()> run;
    if (type == 1) {
        const QString url = ExpandUrl(action.Value(QStringLiteral("URL")));
        if (!IsOpenableAddress(url) && !QFileInfo(url).isAbsolute()) {
            m_refused.append(itemName + QStringLiteral(": address refused: ") + url);
            return false;
        }
        run = [this, url] { m_opener(url); };
    } else if (type == 2) {
        const int id = m_skin.ResolveInt(action.Value(QStringLiteral("Procedure/Id")));
        if (!m_procedures.contains(id)) {
            m_refused.append(itemName + QStringLiteral(": unknown procedure ") + QString::number(id));
            return false;
        }
        run = [this, id] {
            if (auto procedure = m_procedures.value(id))
                procedure();
        };
    } else {
        m_refused.append(itemName + QStringLiteral(": unknown action type"));
        return false;
    }
    if (auto *button = qobject_cast<QAbstractButton *>(target)) {
        QObject::disconnect(button, &QAbstractButton::clicked, nullptr, nullptr);
        QObject::connect(button, &QAbstractButton::clicked, button, [run] { run(); });
    } else if (auto *menuAction = qobject_cast<QAction *>(target)) {
        QObject::disconnect(menuAction, &QAction::triggered, nullptr, nullptr);
        QObject::connect(menuAction, &QAction::triggered, menuAction, [run] { run(); });
    } else if (auto *label = qobject_cast<QLabel *>(target)) {
        // A clickable label: a link of its own text.
        label->setTextFormat(Qt::RichText);
        label->setText(QStringLiteral("<a href=\"#\">%1</a>").arg(label->text().toHtmlEscaped()));
        QObject::connect(label, &QLabel::linkActivated, label, [run] { run(); });
    } else {
        m_refused.append(itemName + QStringLiteral(": no action on this control"));
        return false;
    }
    return true;
}

QString TSkinManager::OrderFields() const
{
    QString xml;
    for (const QPointer<QWidget> &widget : m_orderFields) {
        if (!widget)
            continue;
        QString value;
        if (auto *edit = qobject_cast<QLineEdit *>(widget.data()))
            value = edit->text();
        else if (auto *box = qobject_cast<QCheckBox *>(widget.data()))
            value = box->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        else if (auto *combo = qobject_cast<QComboBox *>(widget.data()))
            value = combo->currentText();
        else if (auto *date = qobject_cast<QDateEdit *>(widget.data()))
            value = date->date().toString(QStringLiteral("dd.MM.yyyy"));
        const QString name = widget->objectName();
        // The name becomes an element name: only plain names travel.
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
        if (!plain.match(name).hasMatch())
            continue;
        xml +=  QStringLiteral("<%1>%2</%1>").arg(name, value.toHtmlEscaped());
    }
    return xml;
}

namespace {
std::unique_ptr<TSkinManager> &Instance()
{
    static std::unique_ptr<TSkinManager> instance;
    return instance;
}
} // namespace

TSkinManager &SkinManager()
{
    if (!Instance()) {
        Instance() = std::make_unique<TSkinManager>(Paths().InstallFolder() + QStringLiteral("scin/"),
                                                    Paths().DataSubfolderPath(QStringLiteral("files")));
        Instance()->SetFolders(Paths().InstallFolder(), Paths().DataSubfolderPath(QStringLiteral("files")));
    }
    return *Instance();
}

void ResetSkinManager()
{
    Instance().reset();
}
