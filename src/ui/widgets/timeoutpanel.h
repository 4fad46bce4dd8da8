#ifndef TIMEOUTPANEL_H
#define TIMEOUTPANEL_H

#include <QGraphicsView>
#include <QList>
#include <QString>
#include <QTimer>

class QGraphicsScene;
class TopologyEdge;
class TopologyNode;

// A small transparent picture in the map's style: this computer, a router
// and the Internet, all offline, popping in with the map's animation.
class TimeOutPanel : public QGraphicsView
{
    Q_OBJECT
public:
    explicit TimeOutPanel(QWidget *parent = nullptr);
    ~TimeOutPanel() override;

    TopologyNode *getNewNode();
    QString translateText(int index, const QString &text);
    void retranslateUi();

    QTimer *animTimer() { return &m_animTimer; }
    const QList<TopologyNode *> &nodeList() const { return m_nodes; }
    TopologyNode *internetNode() const { return m_internetNode; }
    TopologyEdge *internetEdge() const { return m_internetEdge; }

signals:
    void translateText(int index, QString *text);

public slots:
    void slot_animTimout();

private:
    QGraphicsScene *m_scene = nullptr;
    QTimer m_animTimer;
    QList<TopologyNode *> m_nodes;
    TopologyNode *m_internetNode = nullptr;
    TopologyEdge *m_internetEdge = nullptr;
};

#endif // TIMEOUTPANEL_H
