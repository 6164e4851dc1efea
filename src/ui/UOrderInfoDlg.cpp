/*
 * Shows an order overview page from a file in a read-only browser and offers either Abort and OK
 * or Print, Save and OK, chosen anew on each show from m_afterSending. The page is decoded by
 * PageText and reloaded from m_pagePath on every show. done, reject and closeEvent work together
 * so that the dialog ends only with Accepted or AbortResult. Print and Save first ask through the
 * replaceable callbacks, then call PrintTo and SaveTo.
 */
#include "ui/UOrderInfoDlg.h"

#include "platform/UCodePage.h"
#include "platform/UPaths.h"
#include "ui/UTranslate.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStringConverter>
#include <QStringDecoder>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

namespace {

QString PageText(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return DecodeText(bytes);
    // A page that names its charset (the service's pages do) is read in it.
    static const QByteArray charset("charset");
    // Only the first 1024 bytes are searched, lower-cased, for the word; decoderForHtml reads the
    // declared charset, and an unsupported one falls through to the UTF-8 attempt.
    if (bytes.left(1024).toLower().contains(charset)) {
        QStringDecoder declared = QStringDecoder::decoderForHtml(bytes);
        if (declared.isValid())
            return declared(bytes);
    }
    // Stateless decoding of the whole buffer, so any invalid sequence leaves hasError set.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    return utf8.hasError() ? FromCp1252(bytes) : text;
}

} // namespace

TOrderInfoDlg::TOrderInfoDlg(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(LanguageTextOr(800, QStringLiteral("Ihre Bestellung")));
    SetTag(this, 800);
    // No close box: the dialog ends through its buttons only.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                   ~Qt::WindowCloseButtonHint);
    resize(720, 560);

    m_browser = new QTextBrowser(this);
    // The page is shown, not browsed: links open nothing.
    m_browser->setOpenLinks(false);
    m_browser->setOpenExternalLinks(false);

    m_abort = new QPushButton(LanguageTextOr(104, QStringLiteral("Abbrechen")), this);
    m_ok = new QPushButton(LanguageTextOr(801, QStringLiteral("OK")), this);
    m_print = new QPushButton(LanguageTextOr(802, QStringLiteral("Drucken")), this);
    m_save = new QPushButton(LanguageTextOr(1002, QStringLiteral("Speichern")), this);
    SetTag(m_abort, 104);
    SetTag(m_ok, 801);
    SetTag(m_print, 802);
    SetTag(m_save, 1002);
    // As the default button, OK is the one Enter presses.
    m_ok->setDefault(true);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_print);
    buttons->addWidget(m_save);
    buttons->addStretch(1);
    buttons->addWidget(m_abort);
    buttons->addWidget(m_ok);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_browser, 1);
    layout->addLayout(buttons);

    // Both buttons go through the overridden done, which passes only these two results on.
    connect(m_ok, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(m_abort, &QPushButton::clicked, this, [this] { done(AbortResult); });
    connect(m_print, &QPushButton::clicked, this, &TOrderInfoDlg::Print);
    connect(m_save, &QPushButton::clicked, this, &TOrderInfoDlg::Save);

    AskPrinter = [this](QPrinter &printer) {
        QPrintDialog dialog(&printer, this);
        return dialog.exec() == QDialog::Accepted;
    };
    AskSaveFileName = [this]() {
        QFileDialog dialog(this);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("html"));
        dialog.setNameFilter(QStringLiteral("HTML (*.html)"));
        dialog.setDirectory(Paths().DataFolder());
        // A cancelled dialog or one with no selection returns an empty name, which SaveTo refuses.
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                   ? dialog.selectedFiles().first()
                   : QString();
    };
}

TOrderInfoDlg::~TOrderInfoDlg() = default;

void TOrderInfoDlg::showEvent(QShowEvent *event)
{
    // Resetting the result to 0 makes closeEvent refuse the close box until OK or Abort sets a
    // result again, also when the dialog is shown a second time.
    setResult(0);
    TranslateForm(this);
    m_abort->setVisible(!m_afterSending);
    m_print->setVisible(m_afterSending);
    m_save->setVisible(m_afterSending);
    m_ok->setVisible(true);
    // The page is read again on each show, so a changed path or file content shows up.
    LoadPage();
    QDialog::showEvent(event);
}

void TOrderInfoDlg::LoadPage()
{
    QFile file(m_pagePath);
    // A missing path or unreadable file leaves an empty browser, which PrintTo then refuses to
    // print.
    if (m_pagePath.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        m_browser->clear();
        return;
    }
    // Pictures of the page are looked up beside it.
    m_browser->document()->setBaseUrl(
        QUrl::fromLocalFile(QFileInfo(m_pagePath).absolutePath() + QLatin1Char('/')));
    m_browser->setSearchPaths({QFileInfo(m_pagePath).absolutePath()});
    m_browser->setHtml(PageText(file.readAll()));
}

bool TOrderInfoDlg::PrintTo(QPrinter &printer)
{
    if (m_browser->document()->isEmpty())
        return false;
    // A document with a page size of its own is printed as it is, without the page numbers
    // the browser would add at the foot of each page.
    const std::unique_ptr<QTextDocument> copy(m_browser->document()->clone());
    // Point sizes are turned into screen units: at 96 dpi a 523-point-wide paint rect becomes 523
    // * 96 / 72, about 697. A zero dpi falls back to 96.
    const qreal screenDpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
    const QSizeF page = printer.pageLayout().paintRect(QPageLayout::Point).size() * (screenDpi / 72.0);
    copy->setPageSize(page);
    // Printing the clone leaves the page size of the shown document unchanged.
    copy->print(&printer);
    return true;
}

bool TOrderInfoDlg::SaveTo(const QString &fileName)
{
    // Saving onto the page file itself is refused, since the remove below would delete the source
    // before the copy.
    if (fileName.isEmpty() ||
        QFileInfo(fileName).absoluteFilePath() == QFileInfo(m_pagePath).absoluteFilePath())
        return false;
    // QFile::copy does not overwrite, so an existing target is removed first.
    QFile::remove(fileName);
    return QFile::copy(m_pagePath, fileName);
}

void TOrderInfoDlg::Print()
{
    QPrinter printer(QPrinter::HighResolution);
    if (AskPrinter && AskPrinter(printer))
        PrintTo(printer);
}

void TOrderInfoDlg::Save()
{
    if (AskSaveFileName)
        SaveTo(AskSaveFileName());
}

void TOrderInfoDlg::done(int result)
{
    // Any other result, such as QDialog::Rejected, is ignored and the dialog stays open.
    if (result != QDialog::Accepted && result != AbortResult)
        return;
    QDialog::done(result);
}

void TOrderInfoDlg::reject()
{
    // Escape does not end the dialog.
}

void TOrderInfoDlg::closeEvent(QCloseEvent *event)
{
    // The result is Accepted or AbortResult only after done has passed one on; after showEvent
    // reset it to 0, the close is ignored.
    if (result() == QDialog::Accepted || result() == AbortResult)
        event->accept();
    else
        event->ignore();
}
