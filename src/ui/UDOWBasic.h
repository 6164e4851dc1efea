#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;
class TOWWizard;

// A wizard page: a fixed-size dialog with "weiter", "zurück" and "Abort", a page key under
// which the page's controls are remembered in the user settings (one value per named control;
// names beginning with "cc" are never stored), and the run of a page that answers its result
// code (1 next, 2 back, 3 abort, 10 next-and-skip, 11 back-and-skip). The order wizard's pages
// are TDOWBasic; the storefront locator's pages use the frame alone.
class TDOWFrame : public QDialog
{
    Q_OBJECT
public:
    explicit TDOWFrame(const QString &pageKey, QWidget *parent = nullptr);

    QString PageKey() const { return m_pageKey; }
    // Prepares the page, shows it modally and answers the result. A page with nothing to choose
    // answers at once (1 forward, 2 backward) without showing itself.
    virtual int RunPage(int direction);
    int Direction() const { return m_direction; }

    // The remembered values of the page's controls.
    virtual void SaveValues();
    virtual void LoadValues();
    void LoadControl(QWidget *control);

    QPushButton *NextButton() const { return m_next; }
    QPushButton *BackButton() const { return m_back; }
    QPushButton *AbortButton() const { return m_abort; }
    // The fields the last check refused (object names), for the page and its tests.
    const QStringList &FailedFields() const { return m_failed; }

protected:
    // Fills the lists; false: the page answers at once by direction (nothing to choose).
    virtual bool PreparePage() = 0;
    // "weiter": the checks; answers the result or 0 to keep the page.
    virtual int NextResult() { return 1; }
    // "zurück".
    virtual int BackResult() { return 2; }
    // The page's own area.
    QWidget *Body() const { return m_body; }
    void SetCaption(const QString &caption, const QString &description);
    // Names the failing controls below the page (text 27181 and their labels), puts the cursor
    // on the topmost and marks it with a hint bubble (text 24081); keeps the page.
    void ShowHints(const QStringList &controlNames);
    // Labels become their fields' buddies and Tab goes through the page from top to bottom.
    void PrepareKeyboard();
    // The label that names a field (its buddy), else the field's accessible name.
    QString FieldCaption(const QWidget *field) const;
    QString Text(int number) const;

private:
    void Finish(int result);

    QString m_pageKey;
    int m_direction = 1;
    QLabel *m_caption = nullptr;
    QLabel *m_description = nullptr;
    QWidget *m_body = nullptr;
    QLabel *m_missing = nullptr;
    QPushButton *m_next = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_abort = nullptr;
    QStringList m_failed;
};

// The base of the order wizard's pages.
class TDOWBasic : public TDOWFrame
{
    Q_OBJECT
public:
    TDOWBasic(TOWWizard &wizard, const QString &pageKey, QWidget *parent = nullptr)
        : TDOWFrame(pageKey, parent), m_wizard(wizard)
    {
    }

protected:
    TOWWizard &m_wizard;
};
