#include "order/UContingent.h"

#include "frame/LanguageManager.h"

#include <memory>

void TProductLineManager::AddLine(const TProductLineDefinition &line)
{
    for (TProductLineDefinition &known : m_lines)
        if (known.ID == line.ID) {
            known = line;
            return;
        }
    m_lines.append(line);
}

const TProductLineDefinition *TProductLineManager::FindLine(int id) const
{
    for (const TProductLineDefinition &line : m_lines)
        if (line.ID == id)
            return &line;
    return nullptr;
}

void TProductLineManager::Clear()
{
    m_lines.clear();
    m_current = -1;
}

QString TProductLineManager::CurrentName() const
{
    const TProductLineDefinition *line = FindLine(m_current);
    return line ? line->Name : QString();
}

namespace {
std::unique_ptr<TProductLineManager> &Instance()
{
    static const bool registered = [] {
        SetRuntimeText(900003, [] { return ProductLines().CurrentName(); });
        return true;
    }();
    (void)registered;
    static std::unique_ptr<TProductLineManager> instance;
    return instance;
}
} // namespace

TProductLineManager &ProductLines()
{
    auto &instance = Instance();
    if (!instance)
        instance = std::make_unique<TProductLineManager>();
    return *instance;
}

void ResetProductLines()
{
    Instance().reset();
}
