/*
 * Builds the order-export wizard as a stack of five pages and drives it with Back, Next and Abort
 * buttons, whose state Show sets for each page. Next checks the entered address before it leaves
 * the address page. On the writer page Next starts RunExport, which prepares pictures and export
 * files on the calling thread and then hands the burn to the runner. The runner's queued Finished
 * signal reaches Finish, which fills the result page. RunOrderExport runs the wizard modally, and
 * RunOrderImport picks a folder or disc image and imports it into the order.
 */
#include "ui/UOrderExportWizard.h"

#include "frame/LanguageManager.h"
#include "frame/UIndividualization.h"
#include "frame/UBuiltInTexts.h"
#include "frame/ULogging.h"
#include "order/UOrderList.h"
#include "service/UCDOrderTransfer.h"
#include "ui/UDlgWriteCD.h"
#include "ui/UTranslate.h"
#include "wizard/UAddress.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <iterator>

namespace {

// Passes the language text for number through ProgramText together with the number; the wizard
// uses it for log and result texts, which have no built-in fallback here.
QString Text(int number)
{
    return ProgramText(number, Languages().Text(number));
}

// Returns the language text for number, or the given UTF-8 built-in text when there is none; the
// wizard's captions and button labels all go through this.
QString TextOr(int number, const char *builtIn)
{
    return LanguageTextOr(number, QString::fromUtf8(builtIn));
}

// The address fields in page order: object name, caption (language text, built-in text), record field.
struct TFieldSpec
{
    const char *Name;
    int Number;
    const char *Caption;
    // Member of TExportAddress that Address fills from this row's edit and that CheckAddress maps
    // reported fields back to.
    QString TExportAddress::*Field;
};
// The order of the table is the order of rows on the address page; Caption and Address search it
// linearly.
const TFieldSpec kFields[] = {
    {"edFirstName", 24156, "Vorname", &TExportAddress::FirstName},
    {"edName", 24157, "Name", &TExportAddress::Name},
    {"edCompany", 27160, "Firma", &TExportAddress::Company},
    {"edAddress1", 7, "Straße", &TExportAddress::Address1},
    {"edAddress2", 27161, "Adresszeile 2", &TExportAddress::Address2},
    {"edAddress3", 27162, "Adresszeile 3", &TExportAddress::Address3},
    {"edZip", 24155, "PLZ", &TExportAddress::Zip},
    {"edCity", 24154, "Ort", &TExportAddress::City},
    {"edEmail", 9, "E-Mail", &TExportAddress::Email},
    {"edPhone", 225, "Telefon", &TExportAddress::Phone},
    {"edCountry", 24153, "Land", &TExportAddress::Country},
    {"edState", 27163, "Bundesland", &TExportAddress::State},
};

// Finds the caption by comparing member pointers against kFields; a member that is not in the
// table yields an empty string.
QString Caption(QString TExportAddress::*field)
{
    for (const TFieldSpec &spec : kFields)
        if (spec.Field == field)
            return TextOr(spec.Number, spec.Caption);
    return QString();
}

// The salutation goes into the export file as the German word the importing program reads;
// the customer sees it in the program's language.
const char *const kSalutations[] = {"Herr", "Frau", "Firma"};

// The stretch keeps the label at the top of the page; when label is given it receives the label,
// so the caller can set the text later, as the finish page does.
QWidget *TextPage(const QString &text, QLabel **label = nullptr)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *l = new QLabel(text, page);
    l->setWordWrap(true);
    layout->addWidget(l);
    layout->addStretch();
    if (label)
        *label = l;
    return page;
}

} // namespace

TDOrderExportWizard::TDOrderExportWizard(TOrderList &order, const TPriceCalculation *prices,
                                         TCDBurnerInterface &burner, QWidget *parent)
    : QDialog(parent), m_order(order), m_prices(prices), m_burner(burner), m_runner(new TCDBurnRunner(this))
{
    setObjectName(QStringLiteral("TDOrderExportWizard"));
    setWindowTitle(TextOr(27151, "Auftrag auf CD exportieren"));
    auto *layout = new QVBoxLayout(this);
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages);

    // Pages are added in TPage order, so each enum value is the stack index that Show, CurrentPage
    // and Back's "page - 1" rely on; a page inserted elsewhere would shift every later value.
    m_pages->addWidget(TextPage(TextOr(27164, "Dieser Assistent schreibt Ihren Auftrag mit allen Bildern auf eine CD, "
                                        "die Sie in einem anderen Programm wieder einlesen können.")));

    auto *address = new QWidget;
    auto *form = new QFormLayout(address);
    m_salutation = new QComboBox(address);
    m_salutation->setObjectName(QStringLiteral("cbSalutation"));
    // The shown salutations come as one comma-separated language text; a missing or blank entry
    // falls back to the stored word, e.g. a translation "Mr,," shows Mr, Frau, Firma. The item
    // data is always the stored word, which Address reads.
    const QStringList shown = TextOr(27166, "Herr,Frau,Firma").split(QLatin1Char(','));
    for (int i = 0; i < int(std::size(kSalutations)); ++i) {
        const QString stored = QString::fromUtf8(kSalutations[i]);
        m_salutation->addItem(i < shown.size() && !shown[i].trimmed().isEmpty() ? shown[i].trimmed() : stored, stored);
    }
    form->addRow(TextOr(27165, "Anrede"), m_salutation);
    for (const TFieldSpec &spec : kFields) {
        auto *edit = new QLineEdit(address);
        edit->setObjectName(QString::fromLatin1(spec.Name));
        form->addRow(TextOr(spec.Number, spec.Caption), edit);
        // Address finds the edit again through this object-name key.
        m_fields.insert(QString::fromLatin1(spec.Name), edit);
    }
    m_addressProblem = new QLabel(address);
    m_addressProblem->setObjectName(QStringLiteral("lblAddressProblem"));
    m_addressProblem->setStyleSheet(QStringLiteral("color: #b00000"));
    form->addRow(m_addressProblem);
    m_pages->addWidget(address);

    auto *writerPage = new QWidget;
    auto *writerForm = new QFormLayout(writerPage);
    m_writer = new QComboBox(writerPage);
    m_writer->setObjectName(QStringLiteral("cbWriter"));
    m_writer->addItems(burner.Writers());
    m_speed = new QComboBox(writerPage);
    m_speed->setObjectName(QStringLiteral("cbSpeed"));
    m_erase = new QCheckBox(TextOr(27156, "Wiederbeschreibbare CD vorher löschen"), writerPage);
    m_erase->setObjectName(QStringLiteral("cbErase"));
    writerForm->addRow(TextOr(27157, "Brenner"), m_writer);
    writerForm->addRow(TextOr(27158, "Geschwindigkeit"), m_speed);
    writerForm->addRow(m_erase);
    // Refills the speed list for the chosen writer and selects its last entry; with no writer, or
    // a writer without speeds, the list stays empty and the index is -1.
    const auto speeds = [this] {
        m_speed->clear();
        if (!m_writer->currentText().isEmpty())
            m_speed->addItems(m_burner.Speeds(m_writer->currentText()));
        m_speed->setCurrentIndex(m_speed->count() - 1);
    };
    connect(m_writer, &QComboBox::currentTextChanged, this, speeds);
    // Called once by hand, because addItems above already chose the first writer before this
    // connection existed.
    speeds();
    m_pages->addWidget(writerPage);

    auto *progressPage = new QWidget;
    auto *progressLayout = new QVBoxLayout(progressPage);
    m_progress = new QProgressBar(progressPage);
    m_progress->setObjectName(QStringLiteral("pbExport"));
    // Progress is kept in thousandths, and the ProgressChanged handler scales done/total into
    // 0..1000.
    m_progress->setRange(0, 1000);
    m_log = new QPlainTextEdit(progressPage);
    m_log->setObjectName(QStringLiteral("memoLog"));
    m_log->setReadOnly(true);
    progressLayout->addWidget(m_progress);
    progressLayout->addWidget(m_log);
    m_pages->addWidget(progressPage);

    m_pages->addWidget(TextPage(QString(), &m_result));
    m_result->setObjectName(QStringLiteral("lblResult"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_back = new QPushButton(TextOr(27167, "< Zurück"), this);
    m_back->setObjectName(QStringLiteral("btnBack"));
    m_next = new QPushButton(TextOr(27168, "Weiter >"), this);
    m_next->setObjectName(QStringLiteral("btnNext"));
    m_abort = new QPushButton(TextOr(104, "Abbrechen"), this);
    m_abort->setObjectName(QStringLiteral("btnAbort"));
    buttons->addWidget(m_back);
    buttons->addWidget(m_next);
    buttons->addWidget(m_abort);
    layout->addLayout(buttons);
    connect(m_back, &QPushButton::clicked, this, [this] { Back(); });
    connect(m_next, &QPushButton::clicked, this, [this] { Next(); });
    connect(m_abort, &QPushButton::clicked, this, [this] {
        if (m_runner->Running())
            m_burner.Cancel();
        else if (CurrentPage() == FinishPage)
            accept();
        else
            reject();
    });
    connect(m_runner, &TCDBurnRunner::ProgressChanged, this, [this](qint64 done, qint64 total) {
        // Example: done 3 of total 8 gives 3 * 1000 / 8 = 375; a zero or negative total shows 0.
        // The product is formed in qint64 before it is narrowed to int.
        m_progress->setValue(total > 0 ? int(done * 1000 / total) : 0);
    });
    connect(m_runner, &TCDBurnRunner::LogLine, m_log, &QPlainTextEdit::appendPlainText);
    // Queued, so Finish always runs later from this dialog's event loop and not inside the emit.
    connect(m_runner, &TCDBurnRunner::Finished, this, [this](const TCDWriteOutcome &o) { Finish(o); },
            Qt::QueuedConnection);
    resize(520, 480);
    Show(StartPage);
}

TDOrderExportWizard::~TDOrderExportWizard() = default;

int TDOrderExportWizard::CurrentPage() const
{
    return m_pages->currentIndex();
}

void TDOrderExportWizard::Show(int page)
{
    m_pages->setCurrentIndex(page);
    // Back is active only on the address and writer pages; Next only up to the writer page, and
    // there only when at least one writer is listed, since the burn needs one.
    m_back->setEnabled(page == AddressPage || page == WriterPage);
    m_next->setEnabled(page <= WriterPage && (page != WriterPage || m_writer->count() > 0));
    // On the writer page Next starts the burn, so it is relabelled; on the finish page Abort
    // becomes the closing button, which accepts.
    m_next->setText(page == WriterPage ? TextOr(27159, "Brennen") : TextOr(27168, "Weiter >"));
    m_abort->setText(page == FinishPage ? TextOr(27169, "Fertig") : TextOr(104, "Abbrechen"));
}

TExportAddress TDOrderExportWizard::Address() const
{
    TExportAddress a;
    // The salutation is the stored word from the item data, not the shown text; every other field
    // is trimmed.
    a.Salutation = m_salutation->currentData().toString();
    for (const TFieldSpec &spec : kFields)
        a.*spec.Field = m_fields.value(QString::fromLatin1(spec.Name))->text().trimmed();
    return a;
}

QString TDOrderExportWizard::CheckAddress(const TExportAddress &a)
{
    // The address check of the wizard's address pages, on every field but country, state and salutation.
    TAddressForm form;
    form.Name = a.Name;
    form.FirstName = a.FirstName;
    form.Company = a.Company;
    form.Address1 = a.Address1;
    form.Address2 = a.Address2;
    form.Address3 = a.Address3;
    form.Zip = a.Zip;
    form.City = a.City;
    form.EMail = a.Email;
    form.Phone = a.Phone;
    form.Hidden = {TAddressField::Gender, TAddressField::Land, TAddressField::State};
    // The CS_FORCEADDRESSELEMENTS individualization option decides which further fields are
    // required; result.Fields lists the fields found wanting.
    TCheckResult result =
        TAddressVerificator::CheckAddress(form, nullptr, TAddressOption(Individualization().CS_FORCEADDRESSELEMENTS));
    // The disc goes to a shop by hand: name and postal address are needed whatever the option says.
    for (const TAddressField field : {TAddressField::Name, TAddressField::Address1, TAddressField::Zip, TAddressField::City})
        if (IsEmptyField(form.Text(field)) && !result.Fields.contains(field))
            result.Fields.append(field);
    // Maps each reported field back to its record member so the message uses the same caption as
    // the address page; a reported field without an entry here adds nothing to the list.
    const QList<QPair<TAddressField, QString TExportAddress::*>> records = {
        {TAddressField::Name, &TExportAddress::Name},         {TAddressField::FirstName, &TExportAddress::FirstName},
        {TAddressField::Company, &TExportAddress::Company},   {TAddressField::Address1, &TExportAddress::Address1},
        {TAddressField::Address2, &TExportAddress::Address2}, {TAddressField::Address3, &TExportAddress::Address3},
        {TAddressField::Zip, &TExportAddress::Zip},           {TAddressField::City, &TExportAddress::City},
        {TAddressField::EMail, &TExportAddress::Email},       {TAddressField::Phone, &TExportAddress::Phone}};
    QStringList missing;
    for (const TAddressField field : result.Fields)
        for (const auto &[f, record] : records)
            if (f == field)
                missing.append(Caption(record));
    // Example: with empty Zip and City, the prefix text is followed by "PLZ, Ort" under the
    // built-in texts, in the order of result.Fields.
    return missing.isEmpty() ? QString()
                             : TextOr(27170, "Bitte prüfen:") + QLatin1Char(' ') + missing.join(QStringLiteral(", "));
}

void TDOrderExportWizard::Next()
{
    switch (CurrentPage()) {
    case StartPage:
        Show(AddressPage);
        break;
    case AddressPage: {
        // The label is set even when the problem text is empty, which clears the message from an
        // earlier attempt.
        const QString problem = CheckAddress(Address());
        m_addressProblem->setText(problem);
        if (problem.isEmpty())
            Show(WriterPage);
        break;
    }
    case WriterPage:
        RunExport();
        break;
    default:
        break;
    }
}

void TDOrderExportWizard::Back()
{
    // Steps one stack index down, which relies on the TPage order of the pages.
    if (CurrentPage() == AddressPage || CurrentPage() == WriterPage)
        Show(CurrentPage() - 1);
}

void TDOrderExportWizard::RunExport()
{
    Show(ProgressPage);
    m_next->setEnabled(false);
    m_back->setEnabled(false);
    QString folder;
    // Picture preparation and file writing run here on the interface thread; an exception from
    // either skips the burn and ends on the finish page with its message.
    try {
        TOrderExporter exporter(m_order, m_prices);
        folder = TOrderExporter::NewExportFolder();
        m_log->appendPlainText(Text(3112));
        // A false return means the preparation was cancelled; Finish then shows the failure page
        // with the cancelled outcome's reason.
        if (!exporter.PreparePictures(folder)) {
            TCDWriteOutcome cancelled;
            cancelled.Result = TCDWriteOutcome::Cancelled;
            Finish(cancelled);
            return;
        }
        // The address is read from the form again; Next checked it before the writer page could be
        // reached.
        exporter.WriteExportFiles(folder, Address());
    } catch (const std::exception &e) {
        LogFile().LogError(QStringLiteral("TOrderExporter"), QStringLiteral("Run"), QString::fromLocal8Bit(e.what()));
        // Only the message is set; Finish treats any Result other than Written as a failure.
        TCDWriteOutcome failed;
        failed.Message = QString::fromLocal8Bit(e.what());
        Finish(failed);
        return;
    }
    // The writer choice is copied into the request, and the job captures it and the folder by
    // value, so it holds no widget. The burner is captured by pointer and must stay alive until
    // the job ends.
    TCDWriteRequest choice;
    choice.Writer = m_writer->currentText();
    choice.Speed = m_speed->currentText();
    choice.Erase = m_erase->isChecked();
    TCDBurnerInterface *burner = &m_burner;
    m_runner->Start([folder, choice, burner](ICDBurnerFeedback &feedback) {
        return TOrderExporter::Burn(folder, choice, feedback, *burner);
    });
}

void TDOrderExportWizard::Finish(const TCDWriteOutcome &outcome)
{
    // Outcome() returns this copy; for anything but Written the failure text is followed, after a
    // blank line, by the reason CDOutcomeText gives, when it gives one.
    m_outcome = outcome;
    if (outcome.Result == TCDWriteOutcome::Written) {
        m_result->setText(Text(3108));
    } else {
        const QString reason = CDOutcomeText(outcome, Text);
        m_result->setText(Text(3109) + (reason.isEmpty() ? QString() : QStringLiteral("\n\n") + reason));
    }
    Show(FinishPage);
}

void RunOrderExport(TOrderList &order, const TPriceCalculation *prices, QWidget *parent)
{
    // Runs the wizard modally with the program's CD burner; its outcome is not passed back to the
    // caller.
    TDOrderExportWizard wizard(order, prices, CDBurner(), parent);
    wizard.exec();
}

void RunOrderImport(TOrderList &order, QWidget *parent)
{
    // A mounted disc or a copied folder; a disc image file is read as well.
    QString source = QFileDialog::getExistingDirectory(parent, QStringLiteral("Auftrag importieren: CD oder Ordner"));
    // Cancelling the folder dialog offers the image file dialog next; cancelling both imports
    // nothing.
    if (source.isEmpty())
        source = QFileDialog::getOpenFileName(parent, QStringLiteral("Auftrag importieren: CD-Abbild"), QString(),
                                              QStringLiteral("CD-Abbild (*.iso)"));
    if (source.isEmpty())
        return;
    TOrderExporter exporter(order);
    const TOrderLoadResult result = exporter.Import(source);
    // Import problems go only to the log file; nothing is shown to the user here.
    for (const QString &problem : result.Problems)
        LogFile().LogError(QStringLiteral("TOrderExporter"), QStringLiteral("Import"), problem);
}
