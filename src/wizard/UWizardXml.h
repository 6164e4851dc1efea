#pragma once

#include "frame/PXmlModel.h"

#include <QString>

#include <memory>

// Reading the service's list answers: the document element, and values as they stand (an
// attribute, else a child element's text), without the "+"/"%" decoding of GetValue: method
// names and prices may hold both.
std::unique_ptr<TPXmlDocument> ParseAnswer(const QString &xml);
const TPXmlNode *DocumentElement(const TPXmlDocument &document);
QString RawValue(const TPXmlNode &node, const QString &path);
