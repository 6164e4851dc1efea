#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QListView>

#include <functional>

// The program's list control: a list view whose items the program draws itself, with the colours,
// fonts and item pictures a skin gives it, and a hint text drawn while it is empty.
class TKivoListView : public QListView
{
    Q_OBJECT
public:
    explicit TKivoListView(QWidget *parent = nullptr);

    QColor NormalColor = QColor(255, 255, 255);
    QColor SelectedColor = QColor(49, 106, 197);
    QFont ItemFont;
    QFont SelectedItemFont;

    // The item pictures for selected and unselected items; used only when both are set.
    void SetItemPictures(const QImage &selected, const QImage &normal);
    bool HasItemPictures() const { return !m_selectedPicture.isNull() && !m_normalPicture.isNull(); }
    const QImage &SelectedPicture() const { return m_selectedPicture; }
    const QImage &NormalPicture() const { return m_normalPicture; }
    // Loads both item pictures from a skin: lookup gives a named file's bytes ("img/ip1.bmp"); each is
    // copied to a file named "tmp/" + random number + ".bmp" in the data folder and loaded from there.
    // Returns true when both loaded (else the plain colours stay).
    bool LoadItemPictures(const std::function<QByteArray(const QString &)> &lookup,
                          const QString &selectedName, const QString &normalName);

    // Drawn word-wrapped from (10, 10) while the list has no items.
    QString EmptyHint;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_selectedPicture;
    QImage m_normalPicture;
};
