/*
 * Supplies the German fallback texts for program messages and picks between a language file's text
 * and that fallback. ProgramText asks the language manager for the text of a number and uses
 * BuiltInText only when that text is empty; BuiltInText returns an empty string for any number it
 * does not list.
 */
#include "frame/UBuiltInTexts.h"

#include "frame/LanguageManager.h"

QString BuiltInText(int number)
{
    // Line breaks inside these texts are "\r", and placeholders such as "$ORDERID", "$PRICE" and
    // "%s" are returned as written, for the caller to fill in.
    switch (number) {
    case TextOrderNameEmpty:
        return QStringLiteral("Der Name für einen Teilauftrag darf nicht leer sein!");
    case TextOrderNameTaken:
        return QStringLiteral("Einen Teilauftrag mit diesem Namen gibt es schon!\rBitte wählen Sie einen "
                              "anderen Namen oder löschen sie diesen Teilauftrag vorher über die "
                              "Auftragsverwaltung!");
    case TextSaveCurrentOrderFirst:
        return QStringLiteral("Der aktuelle Teilauftrag ist noch nicht gespeichert worden?\rSoll der Auftrag "
                              "vorher gespeichert werden?");
    case TextProductDataNotLoaded:
        return QStringLiteral("Die Produktdaten konnten nicht geladen werden. Bitte prüfen Sie die "
                              "Internetverbindung und starten Sie das Programm erneut.");
    case TextDontShowAgain:
        return QStringLiteral("Diesen Dialog nicht mehr anzeigen");
    case TextOrderConfirmed:
        return QStringLiteral("Ihre Bestellung ist beim Labor eingegangen.\rAuftragsnummer: $ORDERID\rGesamtbetrag: "
                              "$PRICE\rSie erhalten eine Bestätigung per E-Mail. Sobald Ihre Bilder fertig sind, "
                              "werden sie Ihnen wie gewählt zugestellt oder liegen zur Abholung bereit.");
    case TextOrderAlreadySent:
        return QStringLiteral("Diese Bestellung wurde bereits mit der Auftragsnummer $ORDERID übertragen.\rMöchten "
                              "Sie sie wirklich noch einmal senden?");
    case TextFileNotAtTheLab:
        return QStringLiteral("Die Datei %s ist nicht beim Labor angekommen; die Bestellung wird nicht "
                              "abgeschlossen.");
    default:
        return QString();
    }
}

QString ProgramText(int number, const QString &fromLanguageFile)
{
    // An empty language text counts as missing, so number 24470 with an empty file text gives "Der
    // Name für einen Teilauftrag darf nicht leer sein!".
    return fromLanguageFile.isEmpty() ? BuiltInText(number) : fromLanguageFile;
}

QString ProgramText(int number)
{
    // The language file's text is looked up first, and the built-in text is only the fallback.
    return ProgramText(number, Languages().Text(number));
}
