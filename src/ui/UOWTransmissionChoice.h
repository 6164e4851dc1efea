#pragma once

#include "ui/UDOWBasic.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;

// Page 4: internet or CD (a choice of one; a CD that cannot be chosen says why), with the CD
// writer, its speed and the erase option.
class TDOWTransmissionChoice : public TDOWBasic
{
    Q_OBJECT
public:
    TDOWTransmissionChoice(TOWWizard &wizard, QWidget *parent);
    QRadioButton *Internet() const { return m_internet; }
    QRadioButton *Cd() const { return m_cd; }
    QLabel *CdReason() const { return m_cdReason; }
    QComboBox *Writers() const { return m_writer; }
    QComboBox *Speeds() const { return m_speed; }
    QCheckBox *Erase() const { return m_erase; }
    bool CdChosen() const;

protected:
    bool PreparePage() override;
    int NextResult() override;

private:
    void EnableCdControls();

    QRadioButton *m_internet = nullptr;
    QRadioButton *m_cd = nullptr;
    QLabel *m_cdReason = nullptr;
    QComboBox *m_writer = nullptr;
    QComboBox *m_speed = nullptr;
    QCheckBox *m_erase = nullptr;
};
