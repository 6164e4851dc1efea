#pragma once

#include "images/UCropRules.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The CD order file: the order in the program's own 8-bit XML dialect, one element per line,
// written beside the prepared pictures on a CD the customer hands in at the shop. The builder
// is handed plain values so it runs without the rest of the program.

// One prepared file of the order.
struct TCDOrderImage
{
    QString PreparedName;     // the prepared file's name in "PCSFiles"
    QString OriginalFileName; // the file name of the customer's picture
    QString Md5;              // lower-case hexadecimal digest of the prepared file
    qint64 Size = 0;          // bytes of the prepared file
    int Copies = 0;
    // "" for prints; "xml/xml" (layout), "xml/layout" (no product) or "image/jpeg".
    QString Type;
    bool HasProduct = true;
    double Single = 0;
    double Total = 0;
    QString SizeName;
    QString SizeId;
    bool CropOption = false;
    TCropRect Crop;
};

struct TCDOrderVoucher
{
    QString Id, Event, ProductId, Value, Serial, Count;
};

struct TCDOrderPayment
{
    bool Card = false;
    // Card payment. The security code is never part of the file.
    QString NameOnCard, IssueNumber, Start, Expiration, CardNumber, PaymentMethod;
    // Any other payment.
    QString Type, Id, Account, Bank, AccountNumber, BankCode;
};

struct TCDOrderFee
{
    QString Type, Name, ProductId;
    double Price = 0;
};

struct TCDOrderInput
{
    // The order values by name ("CustName", "SendTo", "ShopNR", ...); empty when absent.
    std::function<QString(const QString &name)> Value;
    QString AppName;
    QString LabIdStored; // the configuration's "LABID" as stored ("-1" when unset)
    QString LabName;
    QString VendorName;
    QString FileId; // lab number "X" cooperation number "X" random number
    QString Tan;
    QString Date;
    QString Time;
    double GoodsAmount = 0;
    int SubLab = 2147483647; // the smallest product group of the prepared lines
    QList<TCDOrderImage> Images;
    bool ProMode = false;
    std::optional<TCDOrderVoucher> Voucher;
    QList<QPair<int, bool>> HiddenOptions; // every hidden option with its state
    TCDOrderPayment Payment;
    QString ShippingType, ShippingId, ShippingName;
    QList<TCDOrderFee> Fees; // in file order: options, payment, shipping
    QStringList ExtraInfos;
};

// A value as the file carries it: the percent-encoding of query values, and also the double
// quote and control characters, so no value can end its attribute or line.
QString CDOrderValue(const QString &text);

// The whole text, Windows-1252, lines ended by CR LF.
QByteArray BuildCDOrderText(const TCDOrderInput &input);

// The running-key cipher of the CD order file: each byte XOR the high byte of a 16-bit key that
// starts from the lab number; after each byte key = (output byte + key) * Multiplier + Addend.
struct TCDOrderCipher
{
    quint16 Multiplier = 52845;
    quint16 Addend = 22719;
    QByteArray Encrypt(const QByteArray &plain, int labNumber) const;
    QByteArray Decrypt(const QByteArray &cipher, int labNumber) const;
};

// The file's bytes: the text as it is for the customer "DONOTPROCESS", else encrypted and
// Base64 encoded.
QByteArray CDOrderFileBytes(const QByteArray &text, const QString &customerName, int labNumber,
                            const TCDOrderCipher &cipher = TCDOrderCipher());
// The text back from the file's bytes (either form); empty when they are neither.
QByteArray CDOrderTextFromFile(const QByteArray &bytes, int labNumber, const TCDOrderCipher &cipher = TCDOrderCipher());

// The file name "<file id>.xml.iec".
QString CDOrderFileName(const QString &fileId);
