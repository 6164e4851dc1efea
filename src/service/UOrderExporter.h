#pragma once

#include "order/UOStore.h"
#include "platform/UCDBurnerInterface.h"

#include <QString>
#include <QStringList>

class ILineLayout;
class TOrderList;
class TPriceCalculation;

// The address the export wizard asks for; every field goes into its like-named order value.
struct TExportAddress
{
    QString Salutation; // "Herr", "Frau" or "Firma"
    QString FirstName, Name, Company, Address1, Address2, Address3, Zip, City, Email, Phone;
    QString Country, State; // free texts
};

// The order export: the order as a saved order ("Order.inf") with its pictures and its order
// document ("Order.xml"), scrambled copies beside them, written to a disc labelled "OrderCD";
// and the import of such a disc, its image or its folder back into the order.
class TOrderExporter
{
public:
    // prices: the price calculation the main window keeps; none uses one of its own.
    explicit TOrderExporter(TOrderList &order, const TPriceCalculation *prices = nullptr);

    // "PCSFiles" in the data folder, emptied and created anew.
    static QString NewExportFolder();

    // Copies (JPEG) or converts every line with copies and a picture into folder as
    // position "-" file name, and each layout line's folder; sets ExportPath, Prepared and
    // LabCropRect. A missing picture asks text 3139 (Yes skips the line, No looks again, Cancel
    // stops). False when the customer stopped (text 3100 logged).
    bool PreparePictures(const QString &folder);
    // Writes a layout line's working folder into parent as a folder of the same name: the working
    // document as "Layout.xml", the folder's own files, and the pictures the layout shows from
    // elsewhere copied in, so the folder holds all the layout needs. Returns the new folder;
    // throws std::runtime_error when it cannot be written.
    static QString ExportLayoutFolder(ILineLayout &layout, const QString &parent);
    // "Order.inf" and "Order.xml", and unless the address's name is "DONOTPROCESS"
    // "order.inf.iec2" and "order.xml.iec2". Throws std::runtime_error when a file cannot be written.
    void WriteExportFiles(const QString &folder, const TExportAddress &address);
    // Writes folder to the disc labelled "OrderCD".
    static TCDWriteOutcome Burn(const QString &folder, const TCDWriteRequest &choice, ICDBurnerFeedback &feedback,
                                TCDBurnerInterface &burner = CDBurner());

    // Copies an export (a folder, or a disc image file) into a new folder below "Imports" in the
    // data folder: plain files and folders that lie inside it, no links, no device files.
    // Returns the new folder; throws std::runtime_error when the source cannot be read.
    static QString StageImport(const QString &source);
    // The same into the given (new or empty) folder.
    static void StageImportInto(const QString &source, const QString &target);
    // The order file of a staged export with every picture name that is not a plain file name
    // of the staged folder emptied (such lines are left out by the load). Empty when the
    // folder holds no export; throws std::runtime_error when the order file is above
    // DealerFileLimits::OrderFileBytes or OrderFileLines.
    static QString CheckedOrderFile(const QString &stagedFolder);
    // StageImport, CheckedOrderFile and the order store's load; text 3121 when the source holds
    // no export.
    TOrderLoadResult Import(const QString &source);

private:
    TOrderList &m_order;
    const TPriceCalculation *m_prices;
};
