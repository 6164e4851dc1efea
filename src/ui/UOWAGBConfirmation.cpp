/*
 * Builds the wizard page on which the customer accepts the terms and the privacy statement, each
 * with a hint, a show button and a check box. SetMode chooses which blocks count. PreparePage
 * shows only those blocks and clears both boxes on each visit. UpdateNext enables Next once every
 * counted box is ticked. The show buttons try three replaceable hooks in turn: the program's own
 * terms window, the address opener, then a message.
 */
#include "ui/UOWAGBConfirmation.h"

#include "frame/UIndividualization.h"
#include "platform/UShellOpen.h"
#include "ui/UOWAGBWindow.h"
#include "ui/UTranslate.h"

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

TDOWAGBConfirmation::TDOWAGBConfirmation(TOWWizard &wizard, QWidget *parent)
    : TDOWBasic(wizard, QStringLiteral("AGBConfirmation"), parent)
{
    setObjectName(QStringLiteral("TDOWAGBConfirmation"));
    SetCaption(LanguageTextOr(27140, QStringLiteral("AGB und Datenschutz")),
               LanguageTextOr(27141, QStringLiteral("Bitte lesen und bestätigen Sie die Bedingungen.")));
    OpenAddress = [](const QString &address) { return OpenExternalAddress(address); };
    // Returns false without opening a window when LoadTerms finds no terms file, so ShowPage goes
    // on to the address.
    ShowTermsWindow = [this] {
        TDAGBWindow window(this);
        if (!window.LoadTerms())
            return false;
        window.exec();
        return true;
    };
    Inform = [this](const QString &text) { QMessageBox::information(this, windowTitle(), text); };
    auto *layout = new QVBoxLayout(Body());
    m_agbHint = new QLabel(LanguageTextOr(27142, QStringLiteral("Bitte lesen Sie unsere Allgemeinen Geschäftsbedingungen.")), Body());
    m_agbHint->setWordWrap(true);
    m_showAgb = new QPushButton(LanguageTextOr(27143, QStringLiteral("AGB anzeigen")), Body());
    m_showAgb->setObjectName(QStringLiteral("btnShowAGB"));
    m_agb = new QCheckBox(LanguageTextOr(27144, QStringLiteral("Ich habe die AGB gelesen und akzeptiere sie.")), Body());
    m_agb->setObjectName(QStringLiteral("ccAGB"));
    m_dsbHint = new QLabel(LanguageTextOr(27145, QStringLiteral("Bitte lesen Sie unsere Datenschutzerklärung.")), Body());
    m_dsbHint->setWordWrap(true);
    m_showDsb = new QPushButton(LanguageTextOr(27146, QStringLiteral("Datenschutzerklärung anzeigen")), Body());
    m_showDsb->setObjectName(QStringLiteral("btnShowDSB"));
    m_dsb = new QCheckBox(LanguageTextOr(27147, QStringLiteral("Ich habe die Datenschutzerklärung gelesen und akzeptiere sie.")), Body());
    m_dsb->setObjectName(QStringLiteral("ccDSB"));
    for (QWidget *w : {static_cast<QWidget *>(m_agbHint), static_cast<QWidget *>(m_showAgb),
                       static_cast<QWidget *>(m_agb), static_cast<QWidget *>(m_dsbHint),
                       static_cast<QWidget *>(m_showDsb), static_cast<QWidget *>(m_dsb)})
        layout->addWidget(w);
    layout->addStretch(1);
    // Either box changing re-evaluates Next; UpdateNext ignores the box of a block outside the
    // mode.
    connect(m_agb, &QCheckBox::toggled, this, [this] { UpdateNext(); });
    connect(m_dsb, &QCheckBox::toggled, this, [this] { UpdateNext(); });
    connect(m_showAgb, &QPushButton::clicked, this, [this] { ShowPage(true); });
    connect(m_showDsb, &QPushButton::clicked, this, [this] { ShowPage(false); });
}

void TDOWAGBConfirmation::ShowPage(bool terms)
{
    // Without a web browser the address opens nowhere: the terms the customer accepts are shown in
    // the program's own window.
    if (terms && ShowTermsWindow && ShowTermsWindow())
        return;
    // The privacy statement never reaches the terms window and always starts here with its
    // address.
    const QString address = terms ? Individualization().CS_AGBURL : Individualization().CS_DSBURL;
    if (OpenAddress && OpenAddress(address))
        return;
    // Last resort: the address replaces "$URL" in text 21017, matched regardless of case, so the
    // customer can open it by hand.
    if (Inform)
        Inform(Text(21017).replace(QStringLiteral("$URL"), address, Qt::CaseInsensitive));
}

void TDOWAGBConfirmation::SetMode(int mode)
{
    // Example: mode 3 with a blank or whitespace-only privacy address becomes 1, so only the terms
    // block shows and gates Next.
    if (Individualization().CS_AGBURL.trimmed().isEmpty())
        mode &= ~1;
    if (Individualization().CS_DSBURL.trimmed().isEmpty())
        mode &= ~2;
    m_mode = mode;
}

bool TDOWAGBConfirmation::PreparePage()
{
    const bool agb = m_mode & 1, dsb = m_mode & 2;
    for (QWidget *w : {static_cast<QWidget *>(m_agbHint), static_cast<QWidget *>(m_showAgb), static_cast<QWidget *>(m_agb)})
        w->setVisible(agb);
    for (QWidget *w : {static_cast<QWidget *>(m_dsbHint), static_cast<QWidget *>(m_showDsb), static_cast<QWidget *>(m_dsb)})
        w->setVisible(dsb);
    // Both boxes start unticked on every visit, the hidden one too, so no earlier acceptance
    // carries over.
    m_agb->setChecked(false);
    m_dsb->setChecked(false);
    // Called directly because setChecked(false) emits no toggled signal for a box that was already
    // unticked.
    UpdateNext();
    return true;
}

void TDOWAGBConfirmation::UpdateNext()
{
    // A block outside the mode counts as accepted, so with mode 0 Next is enabled at once.
    const bool agbOk = !(m_mode & 1) || m_agb->isChecked();
    const bool dsbOk = !(m_mode & 2) || m_dsb->isChecked();
    NextButton()->setEnabled(agbOk && dsbOk);
}
