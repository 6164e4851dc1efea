#pragma once

#include "service/UImagePreparation.h"
#include "service/UTransmissionController.h"

#include <memory>

// The transmission's preparation of order lines: builds the picture preparation's requests from
// the lines (rotation, crop, the product's long side and size) and hands back the prepared files
// with their lines, MD5 and crop.
class TOrderPreparation : public IOrderPreparation
{
public:
    // The settings of the configuration, the product list and the user settings.
    static TPreparationSettings CurrentSettings();

    explicit TOrderPreparation(const TPreparationSettings &settings = CurrentSettings()) : m_settings(settings) {}

    QList<TTransmissionFile> Prepare(const QList<const TNodeStructure *> &lines, const QString &folder,
                                     const std::function<bool(int, int, const QString &)> &progress) override;
    void Cancel() override;

private:
    TPreparationSettings m_settings;
    std::atomic<TImagePreparation *> m_running{nullptr};
    // Keeps the files until the transmission's clean-up removes the folder.
    std::unique_ptr<TPreparedFiles> m_files;
};

// Sends the customer's pictures as they are; layout lines still become their part files (with the
// pictures the customer put in), which live until the preparation ends.
class TLayoutPartsPreparation : public IOrderPreparation
{
public:
    QList<TTransmissionFile> Prepare(const QList<const TNodeStructure *> &lines, const QString &folder,
                                     const std::function<bool(int, int, const QString &)> &progress) override;

private:
    std::unique_ptr<TPreparedFiles> m_parts;
};

// The picture preparation's request for an order line, numbered from 1 in the order.
TPrepareRequest PreparationRequest(const TNodeStructure &line, int itemNumber);
// A prepared file as the transmission sends it.
TTransmissionFile TransmissionFileOf(const TPreparedFile &prepared, const TNodeStructure *line);
