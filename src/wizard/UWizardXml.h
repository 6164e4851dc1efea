#pragma once

#include "frame/PXmlModel.h"

#include <QList>
#include <QString>

#include <memory>

// Reading the service's list answers: the document element, and values as they stand (an
// attribute, else a child element's text), without the "+"/"%" decoding of GetValue: method
// names and prices may hold both.
std::unique_ptr<TPXmlDocument> ParseAnswer(const QString &xml);
const TPXmlNode *DocumentElement(const TPXmlDocument &document);
QString RawValue(const TPXmlNode &node, const QString &path);

// A method list answer ("DeliveryMethods"/"DeliveryMethod", "PaymentMethods"/"PaymentMethod"):
// every item whose "ID" is a number, with its "Name" and "Description"; fill reads the rest of the
// item into the method and says whether the method is offered. An error or unreadable answer
// throws EXMLParseException 4 with unreadable, an answer that offers nothing 5 with noneOffered.
std::unique_ptr<TPXmlDocument> ParseMethodAnswer(const QString &xml, const char *unreadable);
[[noreturn]] void ThrowNoMethodOffered(const char *noneOffered);

template <typename TMethod, typename TFill>
QList<TMethod> ParseMethodList(const QString &xml, const QString &list, const QString &item, const char *unreadable,
                               const char *noneOffered, TFill fill)
{
    const auto document = ParseMethodAnswer(xml, unreadable);
    QList<TMethod> methods;
    for (const TPXmlNode *l : DocumentElement(*document)->Children(list))
        for (const TPXmlNode *e : l->Children(item)) {
            TMethod m;
            bool ok = false;
            m.ID = RawValue(*e, QStringLiteral("ID")).trimmed().toInt(&ok);
            if (!ok)
                continue;
            m.Name = RawValue(*e, QStringLiteral("Name"));
            m.Description = RawValue(*e, QStringLiteral("Description"));
            if (fill(*e, m))
                methods.append(m);
        }
    if (methods.isEmpty())
        ThrowNoMethodOffered(noneOffered);
    return methods;
}
