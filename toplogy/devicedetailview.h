/*
 * Declares the widget that turns one device record into rows of labels and texts for a surrounding
 * popup. A record comes in through viewDeviceDetails() and fresh device lists through onNewData();
 * the title, the logo and the requests to send something leave as signals, so the class holds no
 * pointer to its frame. Two signals work the other way round: they ask for data, and the receiver
 * writes the answer through a pointer. The accessors that return references or pointers expose
 * live state rather than snapshots.
 */
#ifndef DEVICEDETAILVIEW_H
#define DEVICEDETAILVIEW_H

#include "device.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QList>
#include <QPair>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

// Forward declarations are enough for types held as plain pointers. QGridLayout and QHBoxLayout
// need their full headers because QPointer has to convert to them, as the inline grid() does.
class DetailViewContentWidget;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressIndicator;
class QPushButton;
class QScrollArea;

// Orders the device-type selector: names with a lower-case initial first,
// then code-unit order.
bool devicetypeLessThan(QString a, QString b);

// The content of the device-details popup: one device record's properties as
// rows of a label and a text, chosen by the record's detail property list,
// with a Close button. The title and the logo go to the popup frame through
// signals. A modify mode exists, but its button is always hidden.
class DeviceDetailView : public QFrame
{
    Q_OBJECT
public:
    explicit DeviceDetailView(QWidget *parent = nullptr);
    ~DeviceDetailView() override;

    void viewDeviceDetails(const Device &device, bool flag);
    void SetCloudStatus(bool status);
    // Shares its name with the signal below but returns the text instead of filling a pointer.
    // Because of the overload, a connect() to the signal must pick it with QOverload<int, QString
    // *>.
    QString translateText(int idx, const QString &text);
    void releasePairList();

    // Read access for the popup and tests.
    const Device &device() const { return *m_device; }
    // Returns a reference to the member, so copy the list if it must survive a change of record.
    const QList<int> &propertyList() const { return m_properties; }
    bool isPeer() const { return m_peer; }
    int layoutType() const { return m_layoutType; }
    // Gives null once the layout has been deleted, because m_grid is a QPointer; test the result
    // before use.
    QGridLayout *grid() const { return m_grid; }
    DetailViewContentWidget *contentWidget() const { return m_content; }
    QPushButton *closeButton() const { return m_closeBtn; }
    QPushButton *modifyButton() const { return m_modifyBtn; }
    QComboBox *typeSelector() const { return m_typeCB; }

signals:
    void viewDetailsOver(const Device &dev, bool modified);
    void requestDisplayNewTitle(const QString &title);
    void requestDisplayNewLogo(const QPixmap &logo);
    // The receiver must write to *text before the emit returns, so a queued connection would
    // answer too late and might write to a dead string. With no receiver connected, the string
    // keeps the value the sender gave it.
    void translateText(int idx, QString *text);
    void requestRouterImagePath(const QString &model, int imageRole, QString *imagePath);
    void sendFile(const Device &dev);
    void sendFolder(const Device &dev);
    void sendClipboard(const Device &dev);

public slots:
    void onNewData(const QList<Device *> &data);
    void excuteViewDetailsOver(bool modified = false);
    void SetSendClipboardEnable(bool bClipboardHaveContent);
    void onModifyDeviceInfoReturn(int code, bool ok, QStringList values);
    void onRefreshTimeOut();
    void slot_modifyLpcLevelFinish();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private slots:
    void btnClicked();
    void currentIndexChanged(int index);
    void lpcIndexChanged(int index);
    void onMenuTriggered(QAction *action);

private:
    void preparePersistUiElements();
    void prepareModifyUiElements();
    void prepareIndicatorUiElements();
    void applyUiElementsStyle();
    void initDeviceTypesCB();
    void initDeviceConnectionTypeCB();
    void initQoSPriorityCB();
    void initLpcLevelCB();
    void retranslateDeviceTypesList();
    void retranslateConnectionTypeList();
    void retranslateQoSPriorityList();
    void retranslateLpcDeivceUi();
    void retranslateUi();
    void prepareShowUi();
    void layoutUi(int type, bool fillEditor);
    void reclaimLayouts();
    void prepareLayouts();
    void prepareUiElementsVisiblity();
    void verifyLabelPairVisiblity(int from);
    QPair<QLabel *, QLabel *> getLabelPair(int k);
    void setContent(QLabel *label, int property, int type);
    void updateTitleAndLogo(int type);
    bool verifyModify();
    QList<int> genericRows() const;
    QPushButton *newButton(const QString &name);
    QLabel *newRowLabel(const QString &name);
    QLabel *newContentLabel(const QString &name);

    QLabel *m_linkRateExtra = nullptr;
    // The row layouts are held in QPointer, so a row deleted elsewhere reads as null instead of
    // dangling. The label and editor pointers beside them have no such protection.
    QPointer<QHBoxLayout> m_linkRateRow;

    QPushButton *m_modifyBtn = nullptr;
    QPushButton *m_closeBtn = nullptr;
    QPushButton *m_spareBtnA = nullptr;
    QPushButton *m_spareBtnB = nullptr;
    QPushButton *m_routerBtn = nullptr;

    QLabel *m_nameLabel = nullptr;
    QLabel *m_nameContent = nullptr;
    QLineEdit *m_nameEdit = nullptr;
    QPointer<QHBoxLayout> m_nameRow;

    QLabel *m_typeLabel = nullptr;
    QLabel *m_typeContent = nullptr;
    QComboBox *m_typeCB = nullptr;
    QPointer<QHBoxLayout> m_typeRow;

    QLabel *m_connLabel = nullptr;
    QLabel *m_connContent = nullptr;
    QComboBox *m_connCB = nullptr;
    QPointer<QHBoxLayout> m_connRow;

    QHBoxLayout *m_buttonRow = nullptr;

    QLabel *m_qosLabel = nullptr;
    QLabel *m_qosContent = nullptr;
    QComboBox *m_qosCB = nullptr;
    QPointer<QHBoxLayout> m_qosRow;

    QLabel *m_spareLabel = nullptr;
    QLabel *m_spareContent = nullptr;

    // Holds bare pointers: clearing or shrinking the list does not delete the labels.
    QList<QPair<QLabel *, QLabel *>> m_pairs;

    QPointer<QGridLayout> m_grid;
    DetailViewContentWidget *m_content = nullptr;
    QScrollArea *m_scroll = nullptr;

    QProgressIndicator *m_indicator = nullptr;
    // Held by value, so it stops when the view is destroyed and cannot fire afterwards.
    QTimer m_refreshTimer;

    bool m_result = false;
    // Must not be null when device() is called, since that accessor dereferences it without a
    // test.
    Device *m_device = nullptr;
    QList<int> m_properties;
    bool m_modifyMode = false;
    bool m_peer = false;
    // Starts at DEVICE_TYPE_COUNT instead of 0, so that an unset layout is not mistaken for type
    // 0.
    int m_layoutType = DEVICE_TYPE_COUNT;
    bool m_cloudStatus = false;
    bool m_clipboard = false;
    int m_lpcIndex = 0;
};

#endif // DEVICEDETAILVIEW_H
