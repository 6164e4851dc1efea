// The layout editor's text dialog, driven offscreen: typing keeps the area's font and size (a font
// the list does not hold became Arial 12 on the first keystroke), and a text edit is one undo step
// (undo threw the text edit and the step before it away).

#include "ui/ULayoutEditor.h"

#include "TestFolders.h"
#include "images/UImageLibrary.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QKeyEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Fixture with a 10×10 layout holding one editable text area. The area is read back through
// Text(), which takes it from the editor's Work() and not from m_layout, so the checks see what
// the editor changed.
class LayoutEditorText : public ::testing::Test
{
protected:
    // SetUp builds the layout but does not open it, so a test can set the area's font and size
    // first and then call Open.
    void SetUp() override
    {
        TImageLibrary::Initialise();
        m_layout.PageSize = QSizeF(10, 10);
        auto text = std::make_unique<TPATemplateArea>();
        text->Kind = TAreaKind::Text;
        text->Editable = true;
        text->Page = 1;
        text->Left = 1;
        text->Top = 1;
        text->Width = 8;
        text->Height = 3;
        text->ID = QStringLiteral("0");
        // Each test types at the end of "Sommer", so typing "fest" must give the single line
        // "Sommerfest".
        text->Lines = {QStringLiteral("Sommer")};
        m_layout.Areas.push_back(std::move(text));
        m_editor.resize(900, 700);
    }
    // Pending events are processed after show and before the area is selected.
    // TypingKeepsTheAreasFontAndSize calls Open once per case, each time after changing the font
    // in m_layout.
    void Open()
    {
        m_editor.Open(m_layout, {});
        m_editor.show();
        QApplication::processEvents();
        m_editor.PageView()->Select(&Text());
    }
    TPATemplateArea &Text() { return *m_editor.Work().Areas[0]; }

    // Opens the text dialog and lets act work on it; the dialog is closed with OK (or Cancel).
    // A dialog that does not come up within the deadline fails the test.
    void EditText(const std::function<void(QDialog &)> &act, bool ok = true)
    {
        bool seen = false;
        // The deadline is 10000 ms, that is 10 s.
        const QDeadlineTimer deadline(10000);
        QTimer poll;
        // The timer is started before m_editor.EditText() is called, so the work on the dialog
        // happens in timer callbacks while that call is under way. Every 10 ms the callback looks
        // for the active modal widget and checks it against the dialog's object name.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (dialog && dialog->objectName() == QLatin1String("LayoutEditText")) {
                poll.stop();
                seen = true;
                act(*dialog);
                auto *box = dialog->findChild<QDialogButtonBox *>();
                // ok=false clicks Cancel, so the dialog is left without taking the typed text.
                box->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
            } else if (deadline.hasExpired()) {
                poll.stop();
                // On timeout, whatever modal widget is up is closed so that EditText can return.
                // seen then stays false and the check after the call fails.
                if (QWidget *modal = QApplication::activeModalWidget())
                    modal->close();
            }
        });
        poll.start(10);
        m_editor.EditText();
        EXPECT_TRUE(seen) << "the text dialog did not come up";
    }
    // The cursor is moved to the end first so the characters are appended. Each character goes to
    // the edit as a KeyPress event with key 0 and the character as its text, so it passes through
    // the edit's key handling rather than being set directly.
    static void Type(QDialog &dialog, const QString &text)
    {
        auto *edit = dialog.findChild<QPlainTextEdit *>();
        edit->moveCursor(QTextCursor::End);
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(edit, &press);
        }
    }
    // The dialog's font and size boxes, in that order.
    static QComboBox *FontBox(QDialog &dialog) { return dialog.findChildren<QComboBox *>().value(0); }
    // QList::value returns nullptr if the dialog has fewer than two combo boxes.
    static QComboBox *SizeBox(QDialog &dialog) { return dialog.findChildren<QComboBox *>().value(1); }

    // Members are built in declaration order, so the folders exist before the editor and are
    // destroyed after it.
    TTestFolders m_folders;
    TPATemplate m_layout;
    TDLayoutEditor m_editor;
};

} // namespace

TEST_F(LayoutEditorText, TypingKeepsTheAreasFontAndSize)
{
    struct Case
    {
        const char *name; // the fault it caught
        const char *font;
        double size;
    } cases[] = {
        {"font not in the list became Arial", "Bradley Hand", 13.5},
        {"name in other case did not match", "times new roman", 20},
        {"size between two list entries became the nearest", "Impact", 15},
    };
    // Each case writes its font and size into m_layout and reopens. For example, Impact at 15 must
    // keep 15 in the area and show 15 in the size box.
    for (const Case &c : cases) {
        m_layout.Areas[0]->FontName = QString::fromLatin1(c.font);
        m_layout.Areas[0]->FontSize = c.size;
        Open();
        QString shownFont, shownSize;
        EditText([&](QDialog &dialog) {
            shownFont = FontBox(dialog)->currentText();
            shownSize = SizeBox(dialog)->currentText();
            Type(dialog, QStringLiteral("fest"));
            // While typing the page already shows the area with its own font.
            EXPECT_EQ(Text().FontName, QString::fromLatin1(c.font)) << c.name;
            EXPECT_DOUBLE_EQ(Text().FontSize, c.size) << c.name;
        });
        EXPECT_EQ(Text().Lines, QStringList{QStringLiteral("Sommerfest")}) << c.name;
        EXPECT_EQ(Text().FontName, QString::fromLatin1(c.font)) << c.name;
        EXPECT_DOUBLE_EQ(Text().FontSize, c.size) << c.name;
        // The comparison ignores case, so "times new roman" passes whatever capitals the box
        // shows.
        EXPECT_EQ(shownFont.toLower(), QString::fromLatin1(c.font).toLower()) << c.name;
        EXPECT_DOUBLE_EQ(shownSize.toDouble(), c.size) << c.name;
    }
}

TEST_F(LayoutEditorText, ChoosingAnotherFontAndSizeTakesThem)
{
    m_layout.Areas[0]->FontName = QStringLiteral("Bradley Hand");
    m_layout.Areas[0]->FontSize = 13.5;
    Open();
    EditText([&](QDialog &dialog) {
        // The "!" typed after the choice checks that a keystroke does not undo the chosen font and
        // size.
        FontBox(dialog)->setCurrentIndex(FontBox(dialog)->findText(QStringLiteral("Courier New")));
        SizeBox(dialog)->setCurrentIndex(SizeBox(dialog)->findText(QStringLiteral("24")));
        Type(dialog, QStringLiteral("!"));
    });
    EXPECT_EQ(Text().FontName, QStringLiteral("Courier New"));
    EXPECT_DOUBLE_EQ(Text().FontSize, 24);
}

TEST_F(LayoutEditorText, ATextEditIsOneUndoStep)
{
    Open();
    const int plain = m_editor.Work().BgColor;
    m_editor.SetBackgroundColour(Qt::yellow); // the step before the text edit
    const int yellow = m_editor.Work().BgColor;
    // Without this check, the comparison after Undo could pass even if the background step had
    // been lost.
    ASSERT_NE(yellow, plain);
    EditText([](QDialog &dialog) { Type(dialog, QStringLiteral("fest")); });
    EXPECT_EQ(Text().Lines, QStringList{QStringLiteral("Sommerfest")});

    // A single Undo must remove the whole text edit and nothing before it.
    ASSERT_TRUE(m_editor.Undo());
    EXPECT_EQ(Text().Lines, QStringList{QStringLiteral("Sommer")}) << "the text edit is undone";
    EXPECT_EQ(m_editor.Work().BgColor, yellow) << "the step before it stays";
}

TEST_F(LayoutEditorText, ACancelledTextDialogIsNoStep)
{
    Open();
    const int plain = m_editor.Work().BgColor;
    m_editor.SetBackgroundColour(Qt::yellow);
    EditText([](QDialog &dialog) { Type(dialog, QStringLiteral("zeit")); }, false);
    EXPECT_EQ(Text().Lines, QStringList{QStringLiteral("Sommer")});
    // The cancelled dialog added no step, so the one Undo reverts the background and brings back
    // the plain colour.
    ASSERT_TRUE(m_editor.Undo()) << "the background's step is still there";
    EXPECT_EQ(m_editor.Work().BgColor, plain);
}
