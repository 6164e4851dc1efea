#pragma once

#include "images/UCropRules.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class TNodeStructure;
class TOrderList;

// One saved order as the order management lists it.
struct TOrder
{
    QString Name;
    int Date = 0; // whole days since 30 December 1899
    int Count = 0;
    bool Spool = false;
    QString SL; // product group of the first line
    QString SF2;
    bool Status = false; // transmitted
    QString Surface = QStringLiteral("???");
    QString FilePath;
};

// A line section ("P" + number) of a saved order file, checked while reading.
struct TSavedOrderLine
{
    int Section = 0;
    QString Name;      // picture path as written (empty for layout lines)
    QString OrderName; // "ordername"
    int Copies = 1;
    QString ProdID;
    bool Cropit = false;
    std::optional<TCropRect> Crop; // only when all four values are numbers
    int Angle = 0;
    int CropType = 0;
    bool Layout = false;
    QString LayoutFolder;   // the name of "LayoutDirectory" (its last part only)
    QString LayoutMainFile; // a plain file name
};

// The header and the sound line sections of a saved order file, with what was not sound.
struct TSavedOrderFile
{
    bool Loaded = false;
    QString FilePath;
    bool OrderOnCd = false;
    QString Name;
    int Date = 0;
    int Count = 0;
    bool Spool = false;
    bool Status = false;
    QString OrderId;
    QString Tan;
    QString Surface; // "surface" (kat2 of the first line's product)
    QString SL;
    QString SF2;
    std::vector<TSavedOrderLine> Lines;
    QStringList Problems; // one text per value or section that was left out or corrected
};

// Reads a saved order file without touching anything else. Numbers that cannot be read,
// values out of range and paths that try to leave their folder are reported in Problems
// and the value or section is left out; maxCopies bounds "Copies".
TSavedOrderFile ReadSavedOrder(const QString &path, int maxCopies = 100);

// The picture of a line section: a path without drive (not absolute) is taken relative to
// the folder of the order file.
QString SavedPicturePath(const QString &name, const QString &orderFile);

// The per-user settings the order store keeps ("OrderStore" slots, "START"/"rescue").
struct TOrderStoreSettings
{
    std::function<QString(const QString &section, const QString &name, const QString &defaultValue)> Read;
    std::function<void(const QString &section, const QString &name, const QString &value)> Write;
    // Puts what Write stored into the file now; empty when every Write is kept at once.
    std::function<void()> Flush;
};
TOrderStoreSettings DefaultOrderStoreSettings();

// The ten slots of the user settings ("OrderStore"/"0".."9"): the most recently saved
// orders as "name=file name", newest first; a free slot holds "<Nicht belegt>=".
class TOrderStoreSlots
{
public:
    static constexpr int SlotCount = 10;
    static QString FreeSlot() { return QStringLiteral("<Nicht belegt>="); }

    void Load(const TOrderStoreSettings &settings);
    void Save(const TOrderStoreSettings &settings) const;
    void Remember(const QString &name, const QString &fileName);
    void Forget(const QString &fileName);
    QStringList Values() const; // the ten slot texts
    int Used() const { return int(m_entries.size()); }

private:
    QList<QPair<QString, QString>> m_entries; // name, file name
};

// What TOrderStore::Save is asked to do.
struct TOrderSaveOptions
{
    bool Silent = false;
    QString Name;    // given by the caller (rescue, update); else the dialog asks
    QString OrderId; // written with Tan when both are given
    QString Tan;
    QString TargetFile; // the saved order selected in the dialog; empty: a new one
    bool ProMode = false;
};

// The header values of an order file as written.
struct TOrderWriteOptions
{
    QString Name;
    bool Spool = true;
    QString OrderId;
    QString Tan;
    bool OrderOnCd = false;
};

// How a load joins the current order.
struct TOrderLoadOptions
{
    bool FromDialog = false; // asks how to join the current order
    bool Spooling = false;   // part of a spool run: the order's name is not taken over
    int ProgressOffset = 0;
    int ProgressTotal = 0;
};

// What a load did; Problems are also written to the log.
struct TOrderLoadResult
{
    bool Loaded = false;  // the file was read and its lines were gone through
    bool Stopped = false; // the customer stopped (or refused) the load
    int Lines = 0;        // lines added
    QStringList MissingProducts;
    QStringList Problems; // sections and values left out, pictures skipped
};

// What loading the spooled orders did.
struct TOrderSpoolResult
{
    bool Cancelled = false;
    int Loaded = 0;
    int OtherOrders = 0; // spooled orders of another product line or surface
};

// The order store: saves the current order as a partial order file in the orders
// folder and loads it back; keeps the rescue order of an interrupted transmission.
class TOrderStore
{
public:
    explicit TOrderStore(TOrderList &order, TOrderStoreSettings settings = DefaultOrderStoreSettings());

    static constexpr const char *RescueName = "_resume_";
    // The order the window held when it was closed, loaded again at the next start.
    static constexpr const char *ClosedOrderName = "_closed_";
    using TSaveOptions = TOrderSaveOptions;
    using TWriteOptions = TOrderWriteOptions;
    using TLoadOptions = TOrderLoadOptions;
    using TLoadResult = TOrderLoadResult;
    using TSpoolResult = TOrderSpoolResult;

    // "Orders" below the installation folder when that folder exists, else "Orders" in
    // the data folder (created unless create is false). Ends with '/'.
    static QString OrdersFolder(bool create = true);
    // "OS" + yymmddhhnnsszzz + ".inf".
    static QString FileNameFor(const QDateTime &time);
    // A file name in the orders folder that is not taken yet.
    static QString NewFilePath();

    // The saved orders, sorted by name (ordinal, case-sensitive).
    QList<TOrder> List() const;
    std::optional<TOrder> FindByName(const QString &name) const;

    // Saves the current order; false when cancelled or not written (the order then
    // keeps its changed flag).
    bool Save(const TSaveOptions &options);

    // Writes the order file itself (also the exporter's "Order.inf" with orderOnCd).
    bool WriteOrderFile(const QString &path, const TWriteOptions &options, QString *error = nullptr);

    TLoadResult Load(const QString &file, const TLoadOptions &options = TLoadOptions());
    TLoadResult LoadByName(const QString &name);

    // Deletes the saved order (asking text 1025 when ask is set) with the layout folders
    // it alone refers to.
    bool Delete(const TOrder &order, bool ask);
    bool DeleteByName(const QString &name, bool ask = false);

    // After a transmission: "Spool" 0 and "Status" 1 in the files the lines came from.
    void MarkTransmitted(const QList<const TNodeStructure *> &lines);

    TSpoolResult LoadSpooled();
    // A click in the "Ausführen" column.
    bool SetSpool(const TOrder &order, bool spool);

    // The check of a new partial order's name: the message, empty when the name is fine.
    QString CheckNewOrderName(const QString &name) const;
    // A new partial order (professional mode): offers to save unsaved changes, clears the
    // order and asks for a name until a valid one is given; false when the name dialog
    // was cancelled (the order is then empty and without name).
    bool NewPartialOrder();
    // Before a program update: a non-empty order is saved under the current time as name and
    // that name becomes "START"/"rescue", so the next start offers it again.
    bool SaveBeforeUpdate();
    // When the window closes: a non-empty order is saved silently (ClosedOrderName) and kept in
    // "START"/"rescue" for the next start. An entry already there (an interrupted transmission
    // with its numbers, an update) is left as it is. False when nothing was kept.
    bool KeepAtClose();

    // Recovery of an interrupted transmission.
    bool SaveRescue(const QString &orderId, const QString &tan);
    void DropRescue();
    // At start: empties "START"/"rescue" first, then clears the order, loads the order it named
    // and deletes it once loaded. Nothing happens when no name is kept. An order kept at close or
    // before an update counts as changed since saved: it is not one of the customer's own.
    std::optional<TLoadResult> PickUpRescue();

    TOrderStoreSlots &Slots() { return m_slots; }

private:
    // Saves the order silently under the options' name for the next start, keeping the window's own
    // order name and changed mark, and names it in "START"/"rescue".
    bool SaveForNextStart(TSaveOptions options);
    bool CopyLayoutFolder(const QString &source, const QString &target, QString *error) const;
    QStringList LayoutFoldersOf(const QString &file) const;
    // "START"/"rescue", kept in the file at once.
    void WriteRescueName(const QString &name);

    TOrderList &m_order;
    TOrderStoreSettings m_settings;
    TOrderStoreSlots m_slots;
};

// ".iec2" copies: each byte XOR a running one-byte key that starts from the lab number.
QByteArray ScrambleOrderBytes(const QByteArray &plain, int labNumber);
QByteArray UnscrambleOrderBytes(const QByteArray &scrambled, int labNumber);
// Writes path + ".iec2"; reads path (ending in ".iec2") and writes it without the ending.
bool ScrambleOrderFile(const QString &path, int labNumber);
bool UnscrambleOrderFile(const QString &path, int labNumber);
