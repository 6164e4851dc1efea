// The language files shipped with the program and those of the demo dealer (which the update
// run puts in place of the shipped ones) must know the same text numbers in every language:
// a number missing in a dealer's file shows an empty text where the program needs one.
#include "TestFolders.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QSet<int> Numbers(const QString &relativePath)
{
    QSet<int> numbers;
    QFile file(SourcePath(relativePath));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(relativePath);
    static const QRegularExpression entry(QStringLiteral("^\\s*(\\d+)\\s*="));
    for (const QByteArray &line : file.readAll().split('\n')) {
        const auto match = entry.match(QString::fromUtf8(line).remove(QChar(0xFEFF)));
        if (match.hasMatch())
            numbers.insert(match.captured(1).toInt());
    }
    return numbers;
}

QString Listed(QSet<int> numbers)
{
    QList<int> sorted(numbers.begin(), numbers.end());
    std::sort(sorted.begin(), sorted.end());
    QStringList texts;
    for (int n : sorted)
        texts << QString::number(n);
    return texts.join(QLatin1Char(' '));
}

} // namespace

TEST(ShippedTexts, EveryLanguageFileKnowsTheSameNumbers)
{
    const QSet<int> shipped = Numbers(QStringLiteral("data/install/lang.def"));
    ASSERT_GT(shipped.size(), 100);
    for (const char *other : {"data/install/lang.def.EN", "data/demo/lang.def", "data/demo/lang.def.EN"}) {
        const QSet<int> numbers = Numbers(QString::fromLatin1(other));
        EXPECT_TRUE((shipped - numbers).isEmpty()) << other << " lacks " << qPrintable(Listed(shipped - numbers));
        EXPECT_TRUE((numbers - shipped).isEmpty()) << other << " has more: " << qPrintable(Listed(numbers - shipped));
    }
}
