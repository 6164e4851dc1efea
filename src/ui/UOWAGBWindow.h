#pragma once

#include <QDialog>

class QPrinter;
class QTextBrowser;

// The terms window ("AGB"): the dealer's terms page "agb.html" of the data folder, a print
// button and "Fenster schließen".
class TDAGBWindow : public QDialog
{
    Q_OBJECT
public:
    explicit TDAGBWindow(QWidget *parent = nullptr);

    // The terms page: "text/agb.html" as the update stores it, else "net/agb.html"; empty when
    // there is none.
    static QString TermsFile();
    // Shows the page; false when there is no page.
    bool LoadTerms(const QString &path = TermsFile());
    // Prints the page on printer without page header and footer (the page's own text only).
    bool Print(QPrinter &printer);

    QTextBrowser *Browser() const { return m_browser; }

private:
    void PrintClicked();

    QTextBrowser *m_browser = nullptr;
};
