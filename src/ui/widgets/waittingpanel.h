#ifndef WAITTINGPANEL_H
#define WAITTINGPANEL_H

#include <QString>
#include <QWidget>

class QEvent;
class QLabel;
class QProgressIndicator;

// A panel with a centred busy indicator and a "scanning" text, started and
// stopped by its host.
class WaittingPanel : public QWidget
{
    Q_OBJECT
public:
    explicit WaittingPanel(QWidget *parent = nullptr);
    ~WaittingPanel() override;

    void retranslateUi();
    // Asks the host for the text with this index; the default text when no
    // receiver gives one.
    QString translateText(int idx, const QString &defaultText);

    QProgressIndicator *indicator() const { return m_indicator; }
    QLabel *label() const { return m_label; }

signals:
    // A receiver writes its text into *text. It must be connected directly:
    // the string lives only while the signal is emitted.
    void translateText(int idx, QString *text);

public slots:
    void start();
    void stop();

protected:
    void changeEvent(QEvent *event) override;

private:
    QProgressIndicator *m_indicator = nullptr;
    QLabel *m_label = nullptr;
};

#endif // WAITTINGPANEL_H
