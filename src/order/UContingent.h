#pragma once

#include <QList>
#include <QString>

// A product line (use case) of the dealer: a named group of products.
struct TProductLineDefinition
{
    int ID = -1;
    QString Name;        // resolved language text
    QString Description; // resolved language text
};

// The dealer's product lines and the one in use (-1: none). The update run fills them; the name of
// the line in use answers language text 900003.
class TProductLineManager
{
public:
    // Merges: a new number is added, a known one replaced.
    void AddLine(const TProductLineDefinition &line);
    const TProductLineDefinition *FindLine(int id) const;
    const QList<TProductLineDefinition> &Lines() const { return m_lines; }
    // Also forgets the line in use.
    void Clear();

    int CurrentLine() const { return m_current; }
    void SetCurrentLine(int id) { m_current = id; }
    QString CurrentName() const;

private:
    QList<TProductLineDefinition> m_lines;
    int m_current = -1;
};

TProductLineManager &ProductLines();
// Tests: a fresh manager.
void ResetProductLines();
