/*
 * Turns an XML document into a flat list of lines, one per element, attribute and non-blank text,
 * and compares two such lists position by position. XmlFields reads the stream once and keeps two
 * stacks side by side: the path of element names and, for each level, how often each name has
 * occurred. Each element's path step therefore carries its position among same-named siblings.
 * CompareXmlFields runs XmlFields on both documents, then reports parse errors, lines that differ
 * at the same position, and leftover lines as missing or extra.
 */
#include "XmlFields.h"

#include <QMap>
#include <QXmlStreamReader>

#include <algorithm>

QStringList XmlFields(const QByteArray &document, const QStringList &ignored, QString *error)
{
    QStringList fields;
    QXmlStreamReader reader(document);
    QStringList path;
    // Starts with one map for the top level, so siblings.last() exists before the first element.
    // Each start element pushes a map for its children and each end element pops it, so siblings
    // always holds one more entry than path.
    QList<QMap<QString, int>> siblings{{}};
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QString name = reader.name().toString();
            // operator[] inserts 0 for a new name before the increment. The first LANG under a
            // parent is therefore 1 and the next 2, as in /DATA[1]/LANGUAGES[1]/LANG[2].
            const int index = ++siblings.last()[name];
            path.append(name + QLatin1Char('[') + QString::number(index) + QLatin1Char(']'));
            siblings.append(QMap<QString, int>());
            const QString at = QLatin1Char('/') + path.join(QLatin1Char('/'));
            fields.append(at);
            for (const QXmlStreamAttribute &attribute : reader.attributes()) {
                const QString attr = attribute.name().toString();
                // Either "@Time" or "Time" qualified by this element name matches. The value
                // becomes "*", so only presence and position are compared.
                const bool skip = ignored.contains(QLatin1Char('@') + attr) ||
                                  ignored.contains(name + QLatin1Char('@') + attr);
                fields.append(at + QLatin1Char('@') + attr + QLatin1Char('=') +
                              (skip ? QStringLiteral("*") : attribute.value().toString()));
            }
        } else if (reader.isEndElement()) {
            path.removeLast();
            siblings.removeLast();
        } else if (reader.isCharacters() && !reader.isWhitespace()) {
            // Text is keyed by the path of its enclosing element. Whitespace-only runs between
            // elements were skipped above.
            fields.append(QLatin1Char('/') + path.join(QLatin1Char('/')) + QStringLiteral("#text=") +
                          reader.text().toString());
        }
    }
    // Fields read before a parse error are still returned; the error text is stored only when the
    // caller passed a pointer.
    if (reader.hasError() && error)
        *error = reader.errorString();
    return fields;
}

QStringList CompareXmlFields(const QByteArray &expected, const QByteArray &actual, const QStringList &ignored)
{
    QStringList differences;
    QString expectedError;
    QString actualError;
    const QStringList want = XmlFields(expected, ignored, &expectedError);
    const QStringList got = XmlFields(actual, ignored, &actualError);
    if (!expectedError.isEmpty())
        differences.append(QStringLiteral("expected document: ") + expectedError);
    if (!actualError.isEmpty())
        differences.append(QStringLiteral("actual document: ") + actualError);
    // Comparison is by position, so one field inserted early shifts every later line into a
    // mismatch and adds one extra at the end.
    const qsizetype common = std::min(want.size(), got.size());
    for (qsizetype i = 0; i < common; ++i)
        if (want[i] != got[i])
            differences.append(QStringLiteral("expected %1\n     got %2").arg(want[i], got[i]));
    for (qsizetype i = common; i < want.size(); ++i)
        differences.append(QStringLiteral("missing %1").arg(want[i]));
    for (qsizetype i = common; i < got.size(); ++i)
        differences.append(QStringLiteral("extra %1").arg(got[i]));
    return differences;
}
