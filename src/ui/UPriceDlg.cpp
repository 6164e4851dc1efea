/*
 * Shows a price list in a read-only three-column table with a footnote label below it. Fill clears
 * the table, appends the entries in normal weight, then the costs in bold with an empty third
 * column, and joins the notes one per line, each led by its marker.
 */
#include "ui/UPriceDlg.h"

#include "catalogue/UPriceList.h"
#include "ui/UTranslate.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

TPriceDlg::TPriceDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PriceDlg"));
    setWindowTitle(LanguageTextOr(47, QStringLiteral("Preise und Artikel")));
    SetTag(this, 47);
    auto *layout = new QVBoxLayout(this);
    // Headers hidden, no editing and no selection: a plain display. Column 0 stretches while the
    // price and marker columns fit their contents.
    m_table = new QTableWidget(0, 3, this);
    m_table->horizontalHeader()->hide();
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    layout->addWidget(m_table);
    m_notes = new QLabel(this);
    m_notes->setWordWrap(true);
    layout->addWidget(m_notes);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    resize(560, 760);
}

void TPriceDlg::Fill(const TPriceListContent &content)
{
    // Clearing first makes a second Fill replace the rows instead of appending to them.
    m_table->setRowCount(0);
    auto addRow = [this](const QString &a, const QString &b, const QString &c, bool bold) {
        const int row = m_table->rowCount();
        m_table->insertRow(row);
        const QString texts[3] = {a, b, c};
        for (int i = 0; i < 3; ++i) {
            auto *item = new QTableWidgetItem(texts[i]);
            if (bold) {
                QFont font = item->font();
                font.setBold(true);
                item->setFont(font);
            }
            // Column 0 is left-aligned, the price and marker columns right-aligned so the figures
            // line up.
            item->setTextAlignment(Qt::Alignment(i == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
            m_table->setItem(row, i, item);
        }
    };
    for (const TPriceListEntry &entry : content.Entries)
        addRow(entry.Name, entry.PriceText, entry.Marker, false);
    for (const TPriceListCost &cost : content.Costs)
        addRow(cost.Label, cost.AmountText, QString(), true);
    QStringList notes;
    for (const TPriceListNote &note : content.Notes)
        notes.append(note.Marker + QLatin1Char(' ') + note.Text);
    m_notes->setText(notes.join(QLatin1Char('\n')));
}
