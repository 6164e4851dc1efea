#pragma once

#include <QString>

// Texts the program itself brings: each has a language text number, so a language file can
// translate it; a file without that number (a dealer's own "lang.def") gets the built-in
// German text instead of an empty message.
QString BuiltInText(int number); // the built-in text, empty for a number that has none
// The language text of number, else its built-in text.
QString ProgramText(int number, const QString &fromLanguageFile);
QString ProgramText(int number);

// The numbers of the built-in texts.
enum TBuiltInText : int
{
    TextOrderNameEmpty = 24470,
    TextOrderNameTaken = 24471,
    TextSaveCurrentOrderFirst = 24472,
    TextProductDataNotLoaded = 21382,
    TextDontShowAgain = 1303,
    // After a confirmed order: "$ORDERID", "$PRICE".
    TextOrderConfirmed = 24486,
    // "Bestellen" on an order that went out already: "$ORDERID".
    TextOrderAlreadySent = 24487,
    // A file the lab does not hold after the upload: "%s".
    TextFileNotAtTheLab = 24488,
};
