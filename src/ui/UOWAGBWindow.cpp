/*
 * Shows the terms page from the data folder in a browser widget and prints it on request.
 * TermsFile finds the file and LoadTerms loads it into the browser. The print button runs the
 * printer dialog before Print.
 */
#include "ui/UOWAGBWindow.h"

#include "platform/UPaths.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

TDAGBWindow::TDAGBWindow(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TDAGBWindow"));
    setWindowTitle(QStringLiteral("AGB"));
    auto *layout = new QVBoxLayout(this);
    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("agbBrowser"));
    // Links of a downloaded page are not followed inside the window.
    m_browser->setOpenLinks(false);
    layout->addWidget(m_browser, 1);
    auto *buttons = new QHBoxLayout;
    auto *print = new QPushButton(QStringLiteral("Drucken"), this);
    print->setObjectName(QStringLiteral("btnPrint"));
    // Only the close button is default, so Enter closes the window instead of opening the printer
    // dialog.
    print->setAutoDefault(false);
    auto *close = new QPushButton(QStringLiteral("Fenster schließen"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    close->setDefault(true);
    buttons->addWidget(print);
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    resize(700, 600);
    connect(print, &QPushButton::clicked, this, [this] { PrintClicked(); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

QString TDAGBWindow::TermsFile()
{
    for (const char *folder : {"text", "net"}) {
        const QString file = Paths().DataFile(QString::fromLatin1(folder), QStringLiteral("agb.html"));
        if (QFileInfo(file).isFile())
            return file;
    }
    return {};
}

bool TDAGBWindow::LoadTerms(const QString &path)
{
    // An empty path or a path that is not a file leaves the browser unchanged and returns false,
    // which lets the caller fall back.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    // Loading through a local file address lets the browser resolve the page's relative images and
    // style sheets against its folder.
    m_browser->setSource(QUrl::fromLocalFile(path));
    return true;
}

bool TDAGBWindow::Print(QPrinter &printer)
{
    // The document prints its own text: no header or footer lines (title, address, date) are added.
    QTextDocument *document = m_browser->document();
    // With nothing loaded the document is empty, so nothing prints and false is returned.
    if (!document || document->isEmpty())
        return false;
    document->print(&printer);
    return true;
}

void TDAGBWindow::PrintClicked()
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    // Cancelling the printer dialog prints nothing.
    if (dialog.exec() == QDialog::Accepted)
        Print(printer);
}
