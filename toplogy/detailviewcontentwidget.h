#ifndef DETAILVIEWCONTENTWIDGET_H
#define DETAILVIEWCONTENTWIDGET_H

#include <QWidget>

// The widget the details rows lie on: paints the inner part of the popup's
// background picture under them.
class DetailViewContentWidget : public QWidget
{
    Q_OBJECT
public:
    explicit DetailViewContentWidget(QWidget *parent = nullptr);
    ~DetailViewContentWidget() override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

#endif // DETAILVIEWCONTENTWIDGET_H
