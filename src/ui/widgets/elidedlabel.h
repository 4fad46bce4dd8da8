#ifndef ELIDEDLABEL_H
#define ELIDEDLABEL_H

#include <QLabel>

// A one-line label for a value of the cloud or the engine (a device name)
// that shares its row with texts that must stay whole: it asks the layout
// for its whole text, takes what the row can give, and when that is less it
// ends in an ellipsis and shows the whole text in its tool tip.
class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    // Hide QLabel's on purpose: the text given and read is the whole value;
    // shownText() is what the label shows.
    void setText(const QString &text);
    QString text() const { return m_full; }
    QString shownText() const { return QLabel::text(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void elide();

    QString m_full;
};

#endif // ELIDEDLABEL_H
