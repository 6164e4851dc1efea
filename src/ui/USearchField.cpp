/*
 * Installs an event filter on a line edit that runs the given search on Return or Enter and
 * swallows the key. The filter is a child of the field, so it is destroyed with the field.
 */
#include "ui/USearchField.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

class TSearchOnEnter : public QObject
{
public:
    TSearchOnEnter(QLineEdit *field, std::function<void()> search) : QObject(field), m_search(std::move(search)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                if (m_search)
                    m_search();
                // The key is consumed even when no search function was given.
                return true;
            }
        }
        // Every other event goes on to the field unchanged.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_search;
};

} // namespace

void SearchOnEnter(QLineEdit *field, std::function<void()> search)
{
    // Each call adds another filter. Calling this twice on one field runs both searches on a
    // single Enter.
    field->installEventFilter(new TSearchOnEnter(field, std::move(search)));
}
