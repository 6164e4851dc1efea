#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QPrinter;
class QPushButton;
class QTextBrowser;

// The order overview dialog: shows the overview page ("test.html") before the order is sent
// (Abort and OK) or after it was sent (Print, Save and OK). It closes only through OK or
// Abort; the close box, Escape and the window menu do nothing.
class TOrderInfoDlg : public QDialog
{
    Q_OBJECT
public:
    // The modal results: OK is QDialog::Accepted.
    static constexpr int AbortResult = 3;

    explicit TOrderInfoDlg(QWidget *parent = nullptr);
    ~TOrderInfoDlg() override;

    void SetPagePath(const QString &path) { m_pagePath = path; }
    QString PagePath() const { return m_pagePath; }
    void SetAfterSending(bool afterSending) { m_afterSending = afterSending; }
    bool AfterSending() const { return m_afterSending; }

    // Reads the page into the browser: a byte-order mark or the page's own charset decide,
    // else UTF-8 when the bytes are valid UTF-8, else Windows-1252. Done on show.
    void LoadPage();
    // Prints the page without header or footer lines; false when there is nothing to print.
    bool PrintTo(QPrinter &printer);
    // Copies the page file to fileName, replacing an existing file.
    bool SaveTo(const QString &fileName);

    // The print dialog (true to print) and the save dialog (empty to cancel); tests replace them.
    std::function<bool(QPrinter &printer)> AskPrinter;
    std::function<QString()> AskSaveFileName;

    QTextBrowser *Browser() const { return m_browser; }
    QPushButton *AbortButton() const { return m_abort; }
    QPushButton *OkButton() const { return m_ok; }
    QPushButton *PrintButton() const { return m_print; }
    QPushButton *SaveButton() const { return m_save; }

    void done(int result) override;
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void Print();
    void Save();

    QString m_pagePath;
    bool m_afterSending = false;
    QTextBrowser *m_browser = nullptr;
    QPushButton *m_abort = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_print = nullptr;
    QPushButton *m_save = nullptr;
};
