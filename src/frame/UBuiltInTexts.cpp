#include "frame/UBuiltInTexts.h"

#include "frame/LanguageManager.h"

QString BuiltInText(int number)
{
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
    default:
        return QString();
    }
}

QString ProgramText(int number, const QString &fromLanguageFile)
{
    return fromLanguageFile.isEmpty() ? BuiltInText(number) : fromLanguageFile;
}

QString ProgramText(int number)
{
    return ProgramText(number, Languages().Text(number));
}
