#pragma once

#include "order/UCDOrderFile.h"
#include "platform/UCDBurnerInterface.h"
#include "service/UTransmissionController.h"

#include <QDateTime>
#include <functional>
#include <optional>

// The CD branch of the transmission: the prepared "PCSFiles" folder gets the CD order file and
// is written to a disc labelled "KIVO-ORDER".
//
// The writer, speed and erase choice come from the order values "CDWriter", "CDSpeed" and
// "CDErase" ("1"); without a writer the first one the burner lists is taken.

// The texts of a burn's questions and refusals (language texts 24429, 24430, 3102/3103, 3115,
// 3120, 3106, 3100/3111/3110).
QString CDQuestionText(ICDBurnerFeedback::TQuestion question, const std::function<QString(int)> &text);
QString CDOutcomeText(const TCDWriteOutcome &outcome, const std::function<QString(int)> &text);

class TVoucherManager;

class TCDOrderTransfer
{
public:
    // The voucher block: the code of the active voucher with what the older voucher kinds carry
    // (event, product, money value, prints used); none without an active voucher.
    static std::optional<TCDOrderVoucher> Voucher(const TVoucherManager &vouchers);
    // The input of the CD order file from the prepared (split) files and the order.
    static TCDOrderInput BuildInput(const QList<TTransmissionFile> &files, const TTransmissionOrder &order,
                                    const QString &fileId, const QString &tan, const QDateTime &now);
    // The order's file id: lab number "X" cooperation number "X" a random number below 10000000.
    static QString NewFileId();
    // Writes the CD order file into folder (scrambled unless the customer is "DONOTPROCESS");
    // returns its path. Throws std::runtime_error when it cannot be written.
    static QString WriteOrderFile(const QList<TTransmissionFile> &files, const TTransmissionOrder &order,
                                  const QString &folder);
    // The order file, then the burn of the folder the files lie in.
    static TCDWriteOutcome Run(const QList<TTransmissionFile> &files, const TTransmissionOrder &order,
                               ICDBurnerFeedback &feedback, TCDBurnerInterface &burner = CDBurner());
};

// The transmission controller's default CD transfer: questions and progress through the
// transmission page. True when the disc was written.
bool TransferOrderToCD(const QList<TTransmissionFile> &files, TTransmissionOrder &order, ITransmissionUi &ui);
