#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;

// The how-to window ("So funktioniert's"): the program's caption, its logo when there is
// one, and the four steps of an order. At start (the second splash dialog) it carries the
// box "Nicht mehr anzeigen", which switches the start showing off.
class THowToDlg : public QDialog
{
    Q_OBJECT

public:
    // logo: a picture file (the window's logo), or empty.
    THowToDlg(const QString &caption, const QString &logo, bool atStart, QWidget *parent = nullptr);

    // Whether the customer wants to see it at the next start (true unless the box is ticked).
    bool ShowAgain() const;
    QLabel *Steps() const { return m_steps; }

private:
    QLabel *m_steps = nullptr;
    QCheckBox *m_dontShowAgain = nullptr;
};
