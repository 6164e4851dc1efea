#pragma once

#include <QDialog>

class QTableWidget;
class QLabel;
struct TPriceListContent;

// "Preise und Artikel": every product with its lowest price and the footnotes saying from how
// many copies it applies, then the dealer-wide costs.
class TPriceDlg : public QDialog
{
    Q_OBJECT
public:
    explicit TPriceDlg(QWidget *parent = nullptr);
    void Fill(const TPriceListContent &content);
    QTableWidget *Table() const { return m_table; }
    QLabel *Notes() const { return m_notes; }

private:
    QTableWidget *m_table;
    QLabel *m_notes;
};
