#pragma once

#include "platform/UCDBurnerInterface.h"
#include "service/UOrderExporter.h"

#include <QDialog>
#include <QMap>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class TCDBurnRunner;
class TOrderList;
class TPriceCalculation;

// The order export's small wizard: start, customer address, writer, progress, finish. Next
// moves on (the address page only with a sound address), Back one page back, Abort ends it.
// The pictures are prepared on the interface thread; the disc is written off it.
class TDOrderExportWizard : public QDialog
{
    Q_OBJECT
public:
    enum TPage
    {
        StartPage,
        AddressPage,
        WriterPage,
        ProgressPage,
        FinishPage
    };
    TDOrderExportWizard(TOrderList &order, const TPriceCalculation *prices, TCDBurnerInterface &burner,
                        QWidget *parent = nullptr);
    ~TDOrderExportWizard() override;

    int CurrentPage() const;
    void Next();
    void Back();
    TExportAddress Address() const;
    // Empty when the address may be used, else what is missing.
    static QString CheckAddress(const TExportAddress &address);
    TCDWriteOutcome Outcome() const { return m_outcome; }
    TCDBurnRunner &Runner() { return *m_runner; }

private:
    void Show(int page);
    void RunExport();
    void Finish(const TCDWriteOutcome &outcome);

    TOrderList &m_order;
    const TPriceCalculation *m_prices;
    TCDBurnerInterface &m_burner;
    TCDWriteOutcome m_outcome;
    QStackedWidget *m_pages;
    QMap<QString, QLineEdit *> m_fields;
    QComboBox *m_salutation;
    QLabel *m_addressProblem;
    QComboBox *m_writer;
    QComboBox *m_speed;
    QCheckBox *m_erase;
    QProgressBar *m_progress;
    QPlainTextEdit *m_log;
    QLabel *m_result;
    QPushButton *m_back;
    QPushButton *m_next;
    QPushButton *m_abort;
    TCDBurnRunner *m_runner;
};

// The main window's menu entries: the export wizard (modal), and the import of an export folder
// or disc image the customer chooses.
void RunOrderExport(TOrderList &order, const TPriceCalculation *prices, QWidget *parent);
void RunOrderImport(TOrderList &order, QWidget *parent);
