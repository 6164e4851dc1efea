/*
 * Tests that TranslateForm, TranslateMenu and FillLanguageBox replace control texts with the
 * numbered entries of a lang.def written by the fixture. Controls and actions carry numbers
 * through SetTag, and a tagged control gets the text of that number. Untagged controls, numbers
 * without an entry and line-edit contents keep their own text. The fixture writes its files before
 * resetting individualization and languages, and resets both again in TearDown so later tests do
 * not see these texts.
 */
#include "ui/UTranslate.h"

#include "frame/LanguageManager.h"
#include "frame/UIndividualization.h"
#include "frame/ULanguage.h"

#include "TestFolders.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A control that refreshes its own texts, like the picture pools.
class TCountingPool : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Counts RefreshTexts calls. The slot is declared under Q_OBJECT, which the moc include at the
    // end of the file builds.
    int refreshed = 0;
public Q_SLOTS:
    void RefreshTexts() { ++refreshed; }
};

class TranslateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetIndividualization();
        // Each entry is number=text, and entry 8 is a comma-separated list for combo items. Entry
        // 9 is split across two literals so the hex escape ends before "ffnen" instead of taking
        // its letters as more hex digits.
        m_folders.WriteFile(QStringLiteral("install/lang.def"),
                            "1=Bestellung\r\n2=&Senden\r\n3=Name & Adresse\r\n4=Immer\r\n5=Karte\r\n"
                            "6=Rahmen\r\n7=Seite eins\r\n8=klein,mittel,gro\xDF\r\n9=\xD6"
                            "ffnen\r\n"
                            "10=Bearbeiten\r\n11=Nicht angewendet\r\n");
        // AppCaption is the text a restricted-off translation gives the label tagged 900001.
        m_folders.WriteFile(QStringLiteral("install/locale.inf"), "[APP]\r\nAppCaption=Kivo Demo\r\n");
        ResetLanguages();
    }
    void TearDown() override
    {
        ResetLanguages();
        ResetIndividualization();
    }

    TTestFolders m_folders;
};

} // namespace

TEST_F(TranslateTest, AFormIsTranslatedByTheTagsOfItsControls)
{
    QWidget form;
    form.setWindowTitle(QStringLiteral("built-in"));
    SetTag(&form, 1);
    auto *layout = new QVBoxLayout(&form);
    auto *send = new QPushButton(QStringLiteral("send"));
    auto *label = new QLabel(QStringLiteral("label"));
    auto *always = new QCheckBox(QStringLiteral("always"));
    auto *card = new QRadioButton(QStringLiteral("card"));
    auto *group = new QGroupBox(QStringLiteral("group"));
    auto *tabs = new QTabWidget;
    auto *page = new QWidget;
    tabs->addTab(page, QStringLiteral("page"));
    auto *sizes = new QComboBox;
    sizes->addItems({QStringLiteral("a"), QStringLiteral("b")});
    sizes->setCurrentIndex(1);
    auto *edit = new QLineEdit(QStringLiteral("typed by the customer"));
    auto *untagged = new QPushButton(QStringLiteral("untagged"));
    auto *missing = new QPushButton(QStringLiteral("missing text"));
    auto *computed = new QLabel(QStringLiteral("computed"));
    auto *pool = new TCountingPool;
    for (QWidget *w : std::initializer_list<QWidget *>{send, label, always, card, group, tabs, sizes, edit,
                                                       untagged, missing, computed, pool})
        layout->addWidget(w);
    SetTag(send, 2);
    SetTag(label, 3);
    SetTag(always, 4);
    SetTag(card, 5);
    SetTag(group, 6);
    SetTag(page, 7);
    // The three comma-separated items of entry 8 replace the two items, while current index 1 is
    // kept.
    SetTag(sizes, 8);
    // The line edit carries tag 3 but must keep the customer's typed text.
    SetTag(edit, 3);
    SetTag(missing, 77);
    SetTag(computed, 900001);
    QMenu menu(QStringLiteral("menu"), &form);
    SetTag(&menu, 10);
    QAction *open = menu.addAction(QStringLiteral("open"));
    SetTag(open, 9);
    QAction *plain = menu.addAction(QStringLiteral("plain"));

    // With true, the computed label tagged 900001 is skipped, and the pool's own refresh runs
    // once.
    TranslateForm(&form, true);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Bestellung"));
    EXPECT_EQ(send->text(), QStringLiteral("&Senden"));
    EXPECT_EQ(label->text(), QStringLiteral("Name & Adresse"));
    EXPECT_EQ(always->text(), QStringLiteral("Immer"));
    EXPECT_EQ(card->text(), QStringLiteral("Karte"));
    EXPECT_EQ(group->title(), QStringLiteral("Rahmen"));
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Seite eins"));
    ASSERT_EQ(sizes->count(), 3);
    EXPECT_EQ(sizes->itemText(2), QStringLiteral("gro\u00df"));
    EXPECT_EQ(sizes->currentIndex(), 1);
    EXPECT_EQ(edit->text(), QStringLiteral("typed by the customer"));
    EXPECT_EQ(untagged->text(), QStringLiteral("untagged"));
    EXPECT_EQ(missing->text(), QStringLiteral("missing text"));
    EXPECT_EQ(computed->text(), QStringLiteral("computed"));
    EXPECT_EQ(menu.title(), QStringLiteral("Bearbeiten"));
    EXPECT_EQ(open->text(), QStringLiteral("\u00d6ffnen"));
    EXPECT_EQ(plain->text(), QStringLiteral("plain"));
    EXPECT_EQ(pool->refreshed, 1);

    // Without the restriction the computed texts are applied too.
    TranslateForm(&form);
    // Without the restriction the computed label gets the AppCaption from locale.inf.
    EXPECT_EQ(computed->text(), QStringLiteral("Kivo Demo"));
}

TEST_F(TranslateTest, PopupMenusAndTheLanguageBox)
{
    QMenu popup;
    QAction *open = popup.addAction(QStringLiteral("open"));
    SetTag(open, 9);
    QMenu *sub = popup.addMenu(QStringLiteral("sub"));
    QAction *inner = sub->addAction(QStringLiteral("inner"));
    SetTag(inner, 10);
    // TranslateMenu also reaches actions inside submenus, so inner takes entry 10.
    TranslateMenu(&popup);
    EXPECT_EQ(open->text(), QStringLiteral("\u00d6ffnen"));
    EXPECT_EQ(inner->text(), QStringLiteral("Bearbeiten"));

    m_folders.WriteFile(
        QStringLiteral("data/net/langs.xml"),
        "<DATA><LANGUAGES><LANG CODE=\"EN\" DESCR=\"English\"/><LANG CODE=\"DE\" DESCR=\"Deutsch\"/>"
        "</LANGUAGES></DATA>");
    TLanguageMaintainer maintainer;
    QComboBox box;
    // Both languages from langs.xml are listed, and Deutsch is expected as the current one.
    FillLanguageBox(&box, maintainer);
    EXPECT_EQ(box.count(), 2);
    EXPECT_EQ(box.currentText(), QStringLiteral("Deutsch"));
}

#include "test_UTranslate.moc"
