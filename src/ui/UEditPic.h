#pragma once

#include "ui/UBasicEditPic.h"

// The edition's picture editing dialog: shows the cropping explanation before it opens
// (while the configuration offers it and the customer did not switch it off).
class TEditPicForm : public TDBasicEditPicForm
{
    Q_OBJECT

public:
    explicit TEditPicForm(QWidget *parent = nullptr);

protected:
    void ShowCroppingInfo() override;
};
