#pragma once

#include "ui/UDOWBasic.h"

class QCheckBox;
class QComboBox;

// Page 4: internet or CD, with the CD writer, its speed and the erase option.
class TDOWTransmissionChoice : public TDOWBasic
{
    Q_OBJECT
public:
    TDOWTransmissionChoice(TOWWizard &wizard, QWidget *parent);
    QCheckBox *Internet() const { return m_internet; }
    QCheckBox *Cd() const { return m_cd; }
    QComboBox *Writers() const { return m_writer; }
    QComboBox *Speeds() const { return m_speed; }
    QCheckBox *Erase() const { return m_erase; }
    bool CdChosen() const;

protected:
    bool PreparePage() override;
    int NextResult() override;

private:
    void EnableCdControls();

    QCheckBox *m_internet = nullptr;
    QCheckBox *m_cd = nullptr;
    QComboBox *m_writer = nullptr;
    QComboBox *m_speed = nullptr;
    QCheckBox *m_erase = nullptr;
};
