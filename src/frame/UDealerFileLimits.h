#pragma once

#include <QtGlobal>

// Sizes the dealer's files have in real use, with room to spare. A file above them is refused with
// a message (the update run keeps the old file; a reader keeps its defaults), so a broken or hostile
// download cannot take the program's memory or time. The reasons are in docs/DECISIONS.md.
namespace DealerFileLimits {
// "lang.def": the shipped file is 20 KB with about 1,100 texts.
constexpr qint64 LanguageFileBytes = qint64(8) << 20;
// "Formate.inf": a dealer list of a few hundred products is 5-100 KB.
constexpr qint64 ProductListBytes = qint64(16) << 20;
constexpr int Products = 10000;
// "Haendler.inf" and the XML lists of the service (fees, countries, languages, settings).
constexpr qint64 ListFileBytes = qint64(16) << 20;
// The dealer's logo and banner.
constexpr qint64 PictureBytes = qint64(16) << 20;
// An imported order ("Order.inf" of an export): 13 lines per order line, so 150,000 lines hold more
// than 11,000 pictures; 300,000 lines took 770 MB on import.
constexpr qint64 OrderFileBytes = qint64(16) << 20;
constexpr qint64 OrderFileLines = 150000;
} // namespace DealerFileLimits
