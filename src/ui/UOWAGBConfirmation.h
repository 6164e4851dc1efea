#pragma once

#include "ui/UDOWBasic.h"

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

// Page 5: the terms ("AGB") and privacy statement ("DSB") to be read and accepted.
class TDOWAGBConfirmation : public TDOWBasic
{
    Q_OBJECT
public:
    TDOWAGBConfirmation(TOWWizard &wizard, QWidget *parent);
    // Bit 0: terms, bit 1: privacy statement; a bit without its address is cleared.
    void SetMode(int mode);
    int Mode() const { return m_mode; }
    QCheckBox *AcceptAGB() const { return m_agb; }
    QCheckBox *AcceptDSB() const { return m_dsb; }
    // Opens an address through the safe opener (tests replace it); false when it could not.
    std::function<bool(const QString &)> OpenAddress;
    // Shows the dealer's terms page in the program's own terms window (tests replace it); false when
    // there is no page to show.
    std::function<bool()> ShowTermsWindow;
    // Shows a message (tests replace it).
    std::function<void(const QString &)> Inform;

protected:
    bool PreparePage() override;

private:
    void UpdateNext();
    // "show AGB": the terms window with the dealer's page, else the address; "show DSB": the address.
    // An address that cannot be opened is shown to the customer (text 21017).
    void ShowPage(bool terms);

    int m_mode = 0;
    QLabel *m_agbHint = nullptr;
    QLabel *m_dsbHint = nullptr;
    QPushButton *m_showAgb = nullptr;
    QPushButton *m_showDsb = nullptr;
    QCheckBox *m_agb = nullptr;
    QCheckBox *m_dsb = nullptr;
};
