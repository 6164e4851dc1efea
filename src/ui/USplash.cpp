/*
 * Builds the how-to window from top to bottom: an optional logo, an enlarged caption, the
 * introduction and numbered steps taken from language texts, and, only when opened at start, a
 * "don't show again" box. Nothing is translated later, so every text is fixed when the constructor
 * runs.
 */
#include "ui/USplash.h"

#include "frame/LanguageManager.h"
#include "ui/UTranslate.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

THowToDlg::THowToDlg(const QString &caption, const QString &logo, bool atStart, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("HowToDlg"));
    // With this tag, TranslateForm would take the window title from language text 48.
    SetTag(this, 48);
    setWindowTitle(QStringLiteral("So funktioniert's"));
    auto *column = new QVBoxLayout(this);
    const QPixmap picture(logo);
    // An empty name or a file that cannot be read as a picture gives a null pixmap, and then the
    // window has no logo row.
    if (!logo.isEmpty() && !picture.isNull()) {
        auto *image = new QLabel(this);
        image->setObjectName(QStringLiteral("LogoImg"));
        // The logo fits inside 360 × 120 and keeps its shape: a 720 × 120 picture becomes 360 ×
        // 60.
        image->setPixmap(picture.scaled(360, 120, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        column->addWidget(image, 0, Qt::AlignHCenter);
    }
    auto *title = new QLabel(caption, this);
    title->setObjectName(QStringLiteral("CaptionLbl"));
    QFont big = title->font();
    // For example, a 10-point font becomes 16 points.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    title->setFont(big);
    column->addWidget(title, 0, Qt::AlignHCenter);

    // Steps 1 to 4 are language texts 3352 to 3355.
    QStringList steps;
    for (int number = 3352; number <= 3355; ++number) {
        const QString step = Languages().Text(number);
        // Missing step texts are left out rather than shown as empty items, so the <ol> numbering
        // closes up. Each text is escaped because the label shows rich text.
        if (!step.isEmpty())
            steps.append(QStringLiteral("<li>%1</li>").arg(step.toHtmlEscaped()));
    }
    m_steps = new QLabel(QStringLiteral("<p>%1</p><ol>%2</ol>")
                             .arg(Languages().Text(3351).toHtmlEscaped(), steps.join(QString())),
                         this);
    m_steps->setObjectName(QStringLiteral("StepsLbl"));
    m_steps->setTextFormat(Qt::RichText);
    m_steps->setWordWrap(true);
    // A stretch of 1 gives this label the spare height when the window grows.
    column->addWidget(m_steps, 1);

    if (atStart) {
        QString text = Languages().Text(1303);
        if (text.isEmpty())
            text = QStringLiteral("Nicht mehr anzeigen");
        m_dontShowAgain = new QCheckBox(text, this);
        m_dontShowAgain->setObjectName(QStringLiteral("cbDontShowAgain"));
        column->addWidget(m_dontShowAgain);
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    column->addWidget(buttons);
    resize(480, 380);
}

bool THowToDlg::ShowAgain() const
{
    // Without the box (not opened at start) the answer is always true.
    return !m_dontShowAgain || !m_dontShowAgain->isChecked();
}
