/*
 * Provides the base window for wizard pages: a caption, a word-wrapped description, a body for the
 * page's own controls, a red line naming missing fields, and Abort, back and next buttons. RunPage
 * applies the skin, lets the page prepare or skip itself, pairs labels with fields, sets the tab
 * order from the layouts, and then runs the page modally. The buttons end the page through Finish,
 * which first stores the remembered controls in the registry under the page key, by object name;
 * LoadValues reads them back. ShowHints lists the failed fields by their label captions and puts
 * the cursor on the topmost one.
 */
#include "ui/UDOWBasic.h"

#include "frame/LanguageManager.h"
#include "platform/URegistry.h"
#include "ui/USkinManager.h"
#include "ui/UTranslate.h"
#include "wizard/UOWController.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Fields are what a label names: text fields, lists and number fields (boxes and buttons carry
// their own text).
bool IsField(const QWidget *w)
{
    // Check boxes, radio buttons and push buttons are not fields, so a label beside one never
    // becomes its buddy.
    return qobject_cast<const QLineEdit *>(w) || qobject_cast<const QComboBox *>(w) ||
           qobject_cast<const QAbstractSpinBox *>(w);
}

QWidget *FirstField(QLayoutItem *item)
{
    if (!item)
        return nullptr;
    // A widget item that is not a field gives null at once, even when the widget has a layout of
    // its own; only nested layouts are searched, depth first, for the first field.
    if (QWidget *w = item->widget())
        return IsField(w) ? w : nullptr;
    if (QLayout *layout = item->layout())
        for (int i = 0; i < layout->count(); ++i)
            if (QWidget *field = FirstField(layout->itemAt(i)))
                return field;
    return nullptr;
}

void Pair(QLayoutItem *labelItem, QLayoutItem *fieldItem)
{
    auto *label = labelItem ? qobject_cast<QLabel *>(labelItem->widget()) : nullptr;
    QWidget *field = FirstField(fieldItem);
    // An existing buddy is kept, so the first pairing, or one the page set itself, wins.
    if (label && field && !label->buddy())
        label->setBuddy(field);
}

// The layout's items from top to bottom and, within a row, from left to right.
QList<QLayoutItem *> ItemsInReadingOrder(QLayout *layout)
{
    QList<QLayoutItem *> items;
    if (auto *form = qobject_cast<QFormLayout *>(layout)) {
        for (int row = 0; row < form->rowCount(); ++row)
            for (const auto role : {QFormLayout::LabelRole, QFormLayout::FieldRole, QFormLayout::SpanningRole})
                if (QLayoutItem *item = form->itemAt(row, role))
                    items.append(item);
    } else if (auto *grid = qobject_cast<QGridLayout *>(layout)) {
        for (int row = 0; row < grid->rowCount(); ++row)
            for (int column = 0; column < grid->columnCount(); ++column)
                if (QLayoutItem *item = grid->itemAtPosition(row, column); item && !items.contains(item))
                    items.append(item);
    } else {
        for (int i = 0; i < layout->count(); ++i)
            items.append(layout->itemAt(i));
    }
    return items;
}

// Every label beside a field becomes the field's buddy: the field is then found by its label
// (screen readers, Alt + the label's key) and the page can name it.
void PairLabels(QLayout *layout)
{
    // Each layout kind pairs what stands side by side: a form row's label with its field, a grid
    // cell with the cell to its right, and a box item with the next one, which in a vertical box
    // is the item below.
    if (auto *form = qobject_cast<QFormLayout *>(layout))
        for (int row = 0; row < form->rowCount(); ++row)
            Pair(form->itemAt(row, QFormLayout::LabelRole), form->itemAt(row, QFormLayout::FieldRole));
    if (auto *grid = qobject_cast<QGridLayout *>(layout))
        for (int row = 0; row < grid->rowCount(); ++row)
            for (int column = 0; column + 1 < grid->columnCount(); ++column)
                Pair(grid->itemAtPosition(row, column), grid->itemAtPosition(row, column + 1));
    if (auto *box = qobject_cast<QBoxLayout *>(layout))
        for (int i = 0; i + 1 < box->count(); ++i)
            Pair(box->itemAt(i), box->itemAt(i + 1));
    // Nested layouts and the layouts of child widgets are then paired the same way, so labels
    // inside containers are found too.
    for (QLayoutItem *item : ItemsInReadingOrder(layout)) {
        if (item->layout())
            PairLabels(item->layout());
        else if (item->widget() && item->widget()->layout())
            PairLabels(item->widget()->layout());
    }
}

void CollectTabStops(QLayout *layout, QList<QWidget *> &stops)
{
    for (QLayoutItem *item : ItemsInReadingOrder(layout)) {
        if (item->layout()) {
            CollectTabStops(item->layout(), stops);
        } else if (QWidget *w = item->widget()) {
            // Only widgets that accept Tab focus become stops. A widget's own layout is then
            // entered, so its children follow it in reading order.
            if (w->focusPolicy() & Qt::TabFocus)
                stops.append(w);
            if (w->layout())
                CollectTabStops(w->layout(), stops);
        }
    }
}

QString Caption(const QString &labelText)
{
    // Strips accelerator marks, a trailing colon and required-field stars. For example, "&Name: *"
    // loses the "&", then the "*", then the ":", giving "Name".
    QString text = labelText;
    text.remove(QLatin1Char('&'));
    text = text.trimmed();
    while (text.endsWith(QLatin1Char(':')) || text.endsWith(QLatin1Char('*')))
        text = text.chopped(1).trimmed();
    return text;
}

} // namespace

// An empty key falls back to "Customer", so the page's values always have a registry section.
TDOWFrame::TDOWFrame(const QString &pageKey, QWidget *parent)
    : QDialog(parent), m_pageKey(pageKey.isEmpty() ? QStringLiteral("Customer") : pageKey)
{
    // A skin's "Default" check boxes store their first state under this key.
    setProperty("pageKey", m_pageKey);
    setFixedSize(450, 464);
    auto *layout = new QVBoxLayout(this);
    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("lblCaption"));
    QFont bold = m_caption->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    m_caption->setFont(bold);
    m_description = new QLabel(this);
    m_description->setObjectName(QStringLiteral("lblDescription"));
    m_description->setWordWrap(true);
    layout->addWidget(m_caption);
    layout->addWidget(m_description);
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("pageBody"));
    layout->addWidget(m_body, 1);
    m_missing = new QLabel(this);
    m_missing->setObjectName(QStringLiteral("lblMissingFields"));
    m_missing->setWordWrap(true);
    m_missing->setStyleSheet(QStringLiteral("color: #b00000"));
    m_missing->hide();
    layout->addWidget(m_missing);
    auto *buttons = new QHBoxLayout;
    // The buttons speak the program's language (the built-in words when the language file has none).
    m_abort = new QPushButton(LanguageTextOr(104, QStringLiteral("Abort")), this);
    m_abort->setObjectName(QStringLiteral("btnAbort"));
    m_back = new QPushButton(LanguageTextOr(27188, QStringLiteral("zurück")), this);
    m_back->setObjectName(QStringLiteral("btnBack"));
    m_next = new QPushButton(LanguageTextOr(27187, QStringLiteral("weiter")), this);
    m_next->setObjectName(QStringLiteral("btnNext"));
    m_next->setDefault(true);
    // Enter means "weiter" only: a focused Abort or back button must not take it (the terms page,
    // whose "weiter" waits for the boxes, would otherwise cancel the order on Enter).
    m_abort->setAutoDefault(false);
    m_back->setAutoDefault(false);
    buttons->addWidget(m_abort);
    buttons->addStretch(1);
    buttons->addWidget(m_back);
    buttons->addWidget(m_next);
    layout->addLayout(buttons);
    // Each button ends the page through Finish, so the values are stored whichever button the
    // customer uses.
    connect(m_abort, &QPushButton::clicked, this, [this] { Finish(OWAbort); });
    connect(m_back, &QPushButton::clicked, this, [this] {
        // A result of 0 from BackResult or NextResult keeps the page open.
        const int r = BackResult();
        if (r != 0)
            Finish(r);
    });
    connect(m_next, &QPushButton::clicked, this, [this] {
        // A ticked skin box whose connected field is empty keeps the page.
        if (const QString constraint = SkinManager().ViolatedConstraint(this); !constraint.isEmpty()) {
            QMessageBox::warning(this, windowTitle(), constraint);
            return;
        }
        const int r = NextResult();
        if (r != 0)
            Finish(r);
    });
}

QString TDOWFrame::Text(int number) const
{
    return Languages().Text(number);
}

void TDOWFrame::SetCaption(const QString &caption, const QString &description)
{
    setWindowTitle(caption);
    // The caption and description also name the window and the body for screen readers.
    setAccessibleName(caption);
    m_body->setAccessibleName(caption);
    m_body->setAccessibleDescription(description);
    m_caption->setText(caption);
    m_description->setText(description);
}

void TDOWFrame::Finish(int result)
{
    // Values are stored before done(), so they are in the registry by the time exec returns in
    // RunPage.
    SaveValues();
    done(result);
}

int TDOWFrame::RunPage(int direction)
{
    // Failed fields from an earlier visit are forgotten each time the page is run.
    m_direction = direction;
    m_failed.clear();
    // The skin comes before the page reads its remembered values.
    ApplySkinOnce(this);
    m_missing->clear();
    m_missing->hide();
    // A page that declines to show is skipped in the direction of travel: OWBack going back,
    // OWNext otherwise. It is never executed and stores nothing.
    if (!PreparePage())
        return direction == OWBackward ? OWBack : OWNext;
    // Keyboard setup follows PreparePage, so controls the page adds or fills there are paired and
    // placed in the tab order.
    PrepareKeyboard();
    if (parentWidget()) {
        const QRect owner = parentWidget()->window()->geometry();
        // Centred over the owner's window, using the frame's fixed size.
        move(owner.center() - rect().center());
    }
    // The main window is disabled while the wizard runs, and that disables the pages it already holds
    // (a second order, or one after a refused list): a page is a window of its own and enabled here.
    setEnabled(true);
    // exec returns the value passed to done() by Finish; closing the window returns
    // QDialog::Rejected.
    const int result = exec();
    // Closing the window counts as Abort.
    return result == QDialog::Rejected ? OWAbort : result;
}

void TDOWFrame::SaveValues()
{
    TRegistry &reg = Registry();
    for (QWidget *w : findChildren<QWidget *>()) {
        const QString name = w->objectName();
        // Only names the page marks as remembered are stored; Qt's internal children and the body
        // container are skipped.
        if (!IsRememberedControl(name) || name.startsWith(QLatin1String("qt_")) || name == QLatin1String("pageBody"))
            continue;
        if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            // The line edit inside an editable combo box is skipped; the combo's index is stored
            // instead.
            if (edit->parent() && qobject_cast<QComboBox *>(edit->parent()))
                continue;
            reg.WriteString(m_pageKey, name, edit->text());
        } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
            reg.WriteInteger(m_pageKey, name, combo->currentIndex());
        } else if (auto *check = qobject_cast<QCheckBox *>(w)) {
            reg.WriteBool(m_pageKey, name, check->isChecked());
        } else if (auto *radio = qobject_cast<QRadioButton *>(w)) {
            reg.WriteBool(m_pageKey, name, radio->isChecked());
        } else if (auto *date = qobject_cast<QDateEdit *>(w)) {
            // Stored as ISO text, the same format LoadControl parses.
            reg.WriteString(m_pageKey, name, date->date().toString(Qt::ISODate));
        }
    }
    // Written out once, after all controls.
    reg.Flush();
}

void TDOWFrame::LoadControl(QWidget *w)
{
    const QString name = w->objectName();
    if (!IsRememberedControl(name))
        return;
    const TRegistry &reg = Registry();
    if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        // A line edit keeps its current text unless a value was stored; a stored empty value still
        // clears it.
        if (reg.ValueExists(m_pageKey, name))
            edit->setText(reg.ReadString(m_pageKey, name, QString()));
    } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
        const int index = reg.ReadInteger(m_pageKey, name, 0);
        // A stored index outside the list falls back to the first item, or to -1 for an empty
        // list. For example, a stored 5 with 3 items selects 0.
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : (combo->count() > 0 ? 0 : -1));
    } else if (auto *check = qobject_cast<QCheckBox *>(w)) {
        check->setChecked(reg.ReadBool(m_pageKey, name, false));
    } else if (auto *radio = qobject_cast<QRadioButton *>(w)) {
        // Of a group only the one remembered as chosen is checked (unchecking does nothing).
        if (reg.ReadBool(m_pageKey, name, false))
            radio->setChecked(true);
    } else if (auto *date = qobject_cast<QDateEdit *>(w)) {
        const QDate d = QDate::fromString(reg.ReadString(m_pageKey, name, QString()), Qt::ISODate);
        // A missing or unreadable date leaves the editor's date as it is.
        if (d.isValid())
            date->setDate(d);
    }
}

void TDOWFrame::LoadValues()
{
    // Unnamed and Qt-internal children are left out; LoadControl filters the rest by
    // IsRememberedControl.
    for (QWidget *w : findChildren<QWidget *>())
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            LoadControl(w);
}

void TDOWFrame::PrepareKeyboard()
{
    PairLabels(layout());
    QList<QWidget *> stops;
    CollectTabStops(layout(), stops);
    // Links the stops pairwise in reading order; with fewer than two stops nothing changes.
    for (int i = 1; i < stops.size(); ++i)
        setTabOrder(stops.at(i - 1), stops.at(i));
}

QString TDOWFrame::FieldCaption(const QWidget *field) const
{
    // The first label that is buddy to the field and has a non-empty caption wins; otherwise the
    // field's accessible name is used, which may be empty.
    for (const QLabel *label : findChildren<QLabel *>())
        if (label->buddy() == field && !Caption(label->text()).isEmpty())
            return Caption(label->text());
    return field->accessibleName();
}

void TDOWFrame::ShowHints(const QStringList &controlNames)
{
    m_failed = controlNames;
    // Pairing again here lets FieldCaption find labels for controls added or shown since RunPage.
    PairLabels(layout());
    // The fields in the order the page shows them: the cursor goes to the topmost.
    QList<QWidget *> fields;
    for (const QString &name : controlNames)
        if (QWidget *w = findChild<QWidget *>(name); w && w->isVisible() && !fields.contains(w))
            fields.append(w);
    // Sorted by position within the frame, top first, then left. The sort is stable, so fields at
    // the same spot keep the caller's order.
    std::stable_sort(fields.begin(), fields.end(), [this](const QWidget *a, const QWidget *b) {
        const QPoint pa = a->mapTo(this, QPoint(0, 0)), pb = b->mapTo(this, QPoint(0, 0));
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    QStringList captions;
    for (const QWidget *w : fields)
        if (const QString caption = FieldCaption(w); !caption.isEmpty() && !captions.contains(caption))
            captions.append(caption);
    m_missing->setText(captions.isEmpty() ? QString()
                                          : LanguageTextOr(27181, QStringLiteral("Bitte ausfüllen oder prüfen:")) +
                                                QLatin1Char(' ') + captions.join(QStringLiteral(", ")));
    // With no captions the red line is hidden, though the cursor still moves when there are
    // fields.
    m_missing->setVisible(!captions.isEmpty());
    if (fields.isEmpty())
        return;
    QWidget *first = fields.first();
    first->setFocus(Qt::OtherFocusReason);
    // A field the skin marks as required may bring its own hint.
    const QString hint = SkinManager().RequiredInfo(this, first->objectName()).Hint;
    // The tooltip appears under the middle of the field for 3 seconds; without a skin hint,
    // language text 24081 is shown.
    QToolTip::showText(first->mapToGlobal(QPoint(first->width() / 2, first->height())),
                       hint.isEmpty() ? Text(24081) : hint, first, QRect(), 3000);
}
