/*
 * Builds the wizard page where the customer picks internet or CD transmission, and keeps the CD
 * controls in step with that choice. The constructor lays out the two buttons, a hidden reason
 * label and the writer, speed and erase controls. It also wires two reactions: toggling the CD
 * button enables or disables the CD controls, and a new writer refills the speed list. PreparePage
 * refreshes the writers each time the page is shown and blocks the CD with a reason when needed;
 * CdChosen and NextResult then read the buttons.
 */
#include "ui/UOWTransmissionChoice.h"

#include "frame/UIndividualization.h"
#include "platform/UCDWriterList.h"
#include "ui/UOWWizard.h"
#include "ui/UTranslate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QRadioButton>
#include <QVBoxLayout>

TDOWTransmissionChoice::TDOWTransmissionChoice(TOWWizard &wizard, QWidget *parent)
    : TDOWBasic(wizard, QStringLiteral("TransmissionChoice"), parent)
{
    setObjectName(QStringLiteral("TDOWTransmissionChoice"));
    SetCaption(QStringLiteral("Übertragung"), QStringLiteral("Wie soll Ihre Bestellung zum Labor kommen?"));
    auto *layout = new QVBoxLayout(Body());
    m_internet = new QRadioButton(QStringLiteral("über das Internet"), Body());
    m_internet->setObjectName(QStringLiteral("cbInternet"));
    m_cd = new QRadioButton(QStringLiteral("auf CD"), Body());
    m_cd->setObjectName(QStringLiteral("cbCD"));
    m_cdReason = new QLabel(Body());
    m_cdReason->setObjectName(QStringLiteral("lblCdReason"));
    m_cdReason->setWordWrap(true);
    // Hidden until PreparePage finds a reason the CD cannot be chosen.
    m_cdReason->setEnabled(false);
    m_cdReason->setIndent(20);
    m_cdReason->hide();
    layout->addWidget(m_internet);
    layout->addWidget(m_cd);
    layout->addWidget(m_cdReason);
    auto *form = new QFormLayout;
    m_writer = new QComboBox(Body());
    m_writer->setObjectName(QStringLiteral("cbWriter"));
    m_speed = new QComboBox(Body());
    m_speed->setObjectName(QStringLiteral("cbSpeed"));
    m_erase = new QCheckBox(QStringLiteral("Medium vor Brennen löschen (nur CD-RW)"), Body());
    m_erase->setObjectName(QStringLiteral("cbErase"));
    form->addRow(QStringLiteral("Brenner"), m_writer);
    form->addRow(QStringLiteral("Geschwindigkeit"), m_speed);
    layout->addLayout(form);
    layout->addWidget(m_erase);
    layout->addStretch(1);
    // The two buttons share the page body: checking one unchecks the other.
    connect(m_cd, &QRadioButton::toggled, this, [this] { EnableCdControls(); });
    // Each writer change clears the speeds first, so without a writer list the speed box stays
    // empty rather than keeping the previous writer's speeds.
    connect(m_writer, &QComboBox::currentTextChanged, this, [this](const QString &writer) {
        m_speed->clear();
        if (ICDWriterList *list = m_wizard.Link().CdWriters)
            m_speed->addItems(list->Speeds(writer));
    });
}

bool TDOWTransmissionChoice::CdChosen() const
{
    // A checked but disabled CD button counts as not chosen, so a CD blocked by PreparePage is
    // never reported as the choice.
    return m_cd->isEnabled() && m_cd->isChecked();
}

void TDOWTransmissionChoice::EnableCdControls()
{
    const bool cd = m_cd->isChecked();
    m_writer->setEnabled(cd);
    m_speed->setEnabled(cd);
    m_erase->setEnabled(cd);
}

bool TDOWTransmissionChoice::PreparePage()
{
    LoadValues();
    // Cleared and refilled on each showing, so the list matches the current writers; the first
    // writer becomes current, which refills the speeds through the constructor's connection.
    m_writer->clear();
    ICDWriterList *list = m_wizard.Link().CdWriters;
    const QStringList writers = list ? list->Writers() : QStringList();
    m_writer->addItems(writers);
    if (!writers.isEmpty())
        m_writer->setCurrentIndex(0);
    // A CD that cannot be chosen says why, beside it and over it.
    QString reason;
    // The dealer's setting is tested before the writers, so when both apply the customer sees only
    // the dealer's reason.
    if (!Individualization().CS_ALLOWCDORDER)
        reason = LanguageTextOr(27185, QStringLiteral("Bestellungen auf CD bietet dieser Händler nicht an."));
    else if (writers.isEmpty())
        reason = LanguageTextOr(27184, QStringLiteral("Kein CD-Brenner gefunden."));
    // A blocked CD that was checked hands the choice to internet before the button is disabled, so
    // the page never shows a checked, disabled CD.
    if (!reason.isEmpty() && m_cd->isChecked())
        m_internet->setChecked(true);
    m_cd->setEnabled(reason.isEmpty());
    m_cd->setToolTip(reason);
    m_cdReason->setText(reason);
    m_cdReason->setVisible(!reason.isEmpty());
    // With neither button checked, as on a first showing, internet is the default.
    if (!m_internet->isChecked() && !m_cd->isChecked())
        m_internet->setChecked(true);
    EnableCdControls();
    return true;
}

int TDOWTransmissionChoice::NextResult()
{
    if (!m_internet->isChecked() && !m_cd->isChecked()) {
        QMessageBox::warning(this, windowTitle(), Text(24424));
        return 0;
    }
    return OWNext;
}
