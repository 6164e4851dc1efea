#pragma once

#include <functional>

class QLineEdit;

// Enter in a search field starts the search and goes no further: the dialog's or page's default
// button must not take it (confirming a choice the customer has not made yet).
void SearchOnEnter(QLineEdit *field, std::function<void()> search);
