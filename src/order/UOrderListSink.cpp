/*
 * Moves pictures from the image pool and the loaders into the order list. Plain paths are added as
 * they are; pool entries are first reduced to their paths and then either added after the customer
 * picks a product or placed on one existing line. DropPicturesOnLine falls back to
 * MovePicturesToOrder when several pictures land on a print line.
 */
#include "order/UOrderListSink.h"

#include "catalogue/UFormatSpecification.h"
#include "order/UOrderList.h"

namespace {

// Null entries and entries with an empty path are skipped, so the result can be shorter than
// entries, or empty.
QStringList PathsOf(const QList<TImagePoolEntryPtr> &entries)
{
    QStringList paths;
    for (const TImagePoolEntryPtr &entry : entries)
        if (entry && !entry->Path.isEmpty())
            paths.append(entry->Path);
    return paths;
}

} // namespace

void TOrderListSink::AddPicturesToOrder(const QStringList &paths)
{
    m_order.AddPictures(paths);
}

void TOrderListSink::MovePicturesToOrder(const QList<TImagePoolEntryPtr> &entries)
{
    const QStringList paths = PathsOf(entries);
    if (paths.isEmpty())
        return;
    QString code;
    int copies = 1;
    // Fills code and copies from the customer's choice; a cancelled choice adds nothing.
    if (!m_order.ChoosePreselection(code, copies))
        return;
    const TFormatSpecification *product =
        m_order.Environment().FindProduct ? m_order.Environment().FindProduct(code) : nullptr;
    // A known product with a nonzero layout kind gets one empty line whose layout receives every
    // picture; an unknown code or a print product adds one line per picture with the chosen
    // copies.
    if (product && product->LayoutKind != 0) {
        TNodeStructure *line = m_order.AddEmptyLine(code, copies);
        if (line && line->LayoutInfo) {
            for (const QString &path : paths)
                line->LayoutInfo->PlacePicture(path);
            line->Refresh();
        }
        return;
    }
    m_order.AddPictures(paths, code, copies, -1, false);
}

bool TOrderListSink::DropPicturesOnLine(int index, const QList<TImagePoolEntryPtr> &entries)
{
    TNodeStructure *line = m_order.Line(index);
    const QStringList paths = PathsOf(entries);
    if (!line || paths.isEmpty())
        return false;
    if (line->IsLayoutLine()) {
        if (!line->LayoutInfo)
            return false;
        for (const QString &path : paths)
            line->LayoutInfo->PlacePicture(path);
        line->Refresh();
        m_order.Select(index);
        m_order.MarkChanged();
        return true;
    }
    // Several pictures on a print line: as if dropped beside the lines.
    if (paths.size() > 1) {
        const int before = m_order.Count();
        MovePicturesToOrder(entries);
        // True only when the move added lines; a cancelled product choice leaves the count
        // unchanged.
        return m_order.Count() != before;
    }
    if (m_order.Selection().size() >= 2) {
        m_order.Prompts().Message(TMessageKind::Information, m_order.Environment().LanguageText(6004),
                                  TMessageButtons::Ok);
        return false;
    }
    const TImagePoolEntryPtr &entry = entries.first();
    // Dimensions known from the pool are taken as they are; otherwise the file is measured, and a
    // failed measurement leaves the line untouched and reports no change.
    if (entry->PixelWidth > 0 && entry->PixelHeight > 0) {
        line->PixelWidth = entry->PixelWidth;
        line->PixelHeight = entry->PixelHeight;
    } else if (!m_order.MeasurePicture(*line, entry->Path)) {
        return false;
    }
    line->SetPicture(entry->Path);
    // An entry without a display name keeps the line's current name.
    line->DisplayName = entry->DisplayName.isEmpty() ? line->DisplayName : entry->DisplayName;
    line->DefaultCrop();
    line->Refresh();
    m_order.Select(index);
    m_order.MarkChanged();
    return true;
}
