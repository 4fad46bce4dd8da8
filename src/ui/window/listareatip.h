#ifndef LISTAREATIP_H
#define LISTAREATIP_H

#include <QObject>
#include <QPointer>
#include <QSize>

class QLabel;
class QWidget;

// Keeps a tip centred over the place of the group list on its page. The
// list's scroll area is made as narrow as its tiles (no width at all for no
// group), so a tip that speaks for an empty or loading list cannot live
// inside it: it moves onto the page and follows the list's place there.
// When the tip carries a text label, the tip grows beyond its design size
// so that the text fits on one line.
class ListAreaTip : public QObject
{
public:
    ListAreaTip(QWidget *tip, QWidget *listArea, QLabel *text = nullptr);

    // Puts the tip in the middle of the list's place: the page's width, and
    // the list area's height (at least its minimum height) from its top.
    void place();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_tip;
    QPointer<QWidget> m_area;
    QPointer<QLabel> m_text;
    QSize m_designSize;
    int m_besideText = 0; // the tip's width beside its text label
};

#endif // LISTAREATIP_H
