#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Compares two XML documents field by field, the way a reader of the document sees them:
// elements in document order (a path with the position among same-named siblings), their
// attributes in written order with their values, and their non-blank texts. Returns one line
// per difference, empty when the documents agree. Attributes listed in ignored ("Order@Time"
// or "@Time" for every element) are compared by presence only, for values such as dates.
// A document that cannot be parsed is reported as a difference.
QStringList CompareXmlFields(const QByteArray &expected, const QByteArray &actual,
                             const QStringList &ignored = {});

// The same document as "path", "path@name=value" and "path#text=..." lines, for messages.
QStringList XmlFields(const QByteArray &document, const QStringList &ignored = {}, QString *error = nullptr);
