#pragma once

#include "order/UOStore.h"

#include <QDialog>
#include <QList>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TOrderList;

// The name dialog of a partial order ("Auftragsname").
class TOrderNameDlg : public QDialog
{
    Q_OBJECT

public:
    explicit TOrderNameDlg(QWidget *parent = nullptr);
    // Shows the dialog with the name; false when cancelled.
    static bool Ask(QWidget *parent, QString &name);
    QLineEdit *NameEdit() const { return m_edit; }

private:
    QLineEdit *m_edit = nullptr;
};

// The order management ("Auftragsverwaltung"): the saved partial orders with name and date
// (professional mode also the spool box, status and surface), and the buttons "Laden",
// "Speichern", "Löschen", "Schließen" on the order store. Questions go through the order's
// prompts.
class TOrderStoreDlg : public QDialog
{
    Q_OBJECT

public:
    TOrderStoreDlg(TOrderStore &store, TOrderList &order, bool proMode, QWidget *parent = nullptr);

    // Reads the orders folder again and fills the grid.
    void RefreshList();
    // The saved order of the selected row; none for the new-order row or no selection.
    const TOrder *SelectedOrder() const;
    void SelectRow(int row);
    // Rows: normal mode the new-order row first, then one row per saved order.
    int RowOf(const QString &name) const;

    bool SaveOrder();
    bool LoadOrder();
    bool DeleteOrder();

    QTableWidget *Grid() const { return m_grid; }
    QPushButton *LoadButton() const { return m_load; }
    QPushButton *SaveButton() const { return m_save; }
    QPushButton *DeleteButton() const { return m_delete; }
    const QList<TOrder> &Orders() const { return m_orders; }

Q_SIGNALS:
    // A saved order was loaded into the current order.
    void OrderLoaded(const TOrderLoadResult &result);

private:
    void UpdateButtons();
    void CellClicked(int row, int column);
    void CellDoubleClicked(int row, int column);
    int FirstOrderRow() const { return m_proMode ? 0 : 1; }

    TOrderStore &m_store;
    TOrderList &m_order;
    bool m_proMode;
    QList<TOrder> m_orders;
    QTableWidget *m_grid = nullptr;
    QPushButton *m_load = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_delete = nullptr;
    QPushButton *m_close = nullptr;
};
