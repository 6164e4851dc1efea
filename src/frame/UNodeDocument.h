#pragma once

#include <QString>

class TPXmlDocument;

// "&" "&amp;" first, then '"' "&quot;", "'" "&apos;", "<" "&lt;", ">" "&gt;".
QString XmlEscape(const QString &text);

// The percent-encoding of query values and upload file names: a blank, # % & * + < > and
// bytes from 128 on become "%" and two upper-case hex digits; the text is 8-bit first.
QString PercentEncode(const QString &text);

// How every document built as a tree travels: the document writer saves it as "nq4-2.xml"
// in the temporary folder, and that file is copied to targetPath behind the UTF-8
// byte-order mark EF BB BF (the target is created anew). The intermediate file is created
// readable by the user only and removed afterwards; so is the target when privateTarget is
// set. Throws std::runtime_error when a file cannot be written.
void WriteNodeDocument(const TPXmlDocument &document, const QString &targetPath, bool privateTarget);
