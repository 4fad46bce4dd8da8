#ifndef DEVICEDETAILVIEWFRAME_H
#define DEVICEDETAILVIEWFRAME_H

#include <QWidget>

class QFrame;
class QLabel;

// The decorated frame of the device-details popup: a frameless translucent
// child window with a title, a logo in its top corner and a background drawn
// by its style sheet. It centres its container over its parent.
class DeviceDetailViewFrame : public QWidget
{
    Q_OBJECT
public:
    DeviceDetailViewFrame(QWidget *content, QWidget *parent);

    void centerInParent();
    void prepareUi();

    QLabel *logoLabel() const { return m_logo; }
    QLabel *titleLabel() const { return m_title; }
    QFrame *container() const { return m_container; }
    QWidget *content() const { return m_content; }

public slots:
    void setFrameTitle(const QString &title);
    void setFrameLogo(const QPixmap &logo);

private:
    QLabel *m_logo = nullptr;
    QLabel *m_title = nullptr;
    QWidget *m_content = nullptr;
    QFrame *m_container = nullptr;
};

#endif // DEVICEDETAILVIEWFRAME_H
