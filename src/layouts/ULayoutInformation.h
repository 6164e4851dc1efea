#pragma once

#include "layouts/PATmpl.h"
#include "order/UNodeStructure.h"

#include <QList>
#include <QString>

#include <memory>

struct TFormatSpecification;

// The layout of one layout order line: its working folder with the working document
// "layout.xml" and the pictures of the layout. Destroying it removes the working folder.
class TLayoutInformation : public ILineLayout
{
public:
    explicit TLayoutInformation(const QString &folder, const QString &mainFileName = QStringLiteral("layout.xml"));
    ~TLayoutInformation() override;

    // Unpacks the product's layout archive into folder and reads it; none when that fails.
    static std::unique_ptr<TLayoutInformation> Create(const TFormatSpecification &product, const QString &folder);
    // Reads a working document (saved orders); none when it cannot be read.
    static std::unique_ptr<TLayoutInformation> Open(const QString &mainFile);

    TPATemplate &Template() { return m_template; }
    const TPATemplate &Template() const { return m_template; }
    QString MainFile() const { return m_folder + m_mainFileName; }
    // Writes the working document when the layout changed (or always, with force).
    void SaveWorkingCopy(bool force = false);
    // The version written into the exported document (the product's layout version, when positive).
    void SetExportVersion(int version) { m_exportVersion = version; }

    QString Folder() const override { return m_folder; }
    QString MainFileName() const override { return m_mainFileName; }
    QStringList PlacedPictures() const override { return m_template.PlacedPictures(); }
    bool HasMainArea() const override { return m_template.MainArea() != nullptr; }
    QSizeF MainAreaSize() const override { return m_template.MainAreaSize(); }
    void SetMainCrop(const TCropRect &crop) override;
    void PlacePicture(const QString &path) override;
    void CopyContentFrom(const ILineLayout &other) override;
    QString RenderThumbnail() override;
    QStringList ExportParts(const QString &folder, const QString &namePrefix) override;
    int CustomerPictureCount() const override { return m_template.CountUsedPictures(); }
    bool IsIncomplete() const override { return m_template.HasEmptyPictureArea(); }

private:
    QString m_folder; // ends with '/'
    QString m_mainFileName;
    TPATemplate m_template;
    int m_exportVersion = 0;
};

