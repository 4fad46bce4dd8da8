/*
 * Joins the details view and its frame into one popup and stands between them and the rest of the
 * program. Calls go down to the view, and its signals go either to the frame, for title and logo,
 * or on to the manager's own members. The frame is a child of the given widget and may be
 * destroyed before the manager, so the forwarding methods test their guarded pointers and do
 * nothing once the target is gone.
 */
#include "devicedetailviewmanager.h"

#include "devicedetailview.h"
#include "devicedetailviewframe.h"

DeviceDetailViewManager::DeviceDetailViewManager(QWidget *widget, QObject *parent) : QObject(parent), m_widget(widget)
{
    m_view = new DeviceDetailView(nullptr);
    m_view->setFocusPolicy(Qt::NoFocus);
    // The view is created without a parent because the frame's constructor takes it into its own
    // container.
    m_frame = new DeviceDetailViewFrame(m_view, m_widget);

    // Connected before any record is shown, so the first title and logo already reach the frame.
    connect(m_view, &DeviceDetailView::requestDisplayNewTitle, m_frame, &DeviceDetailViewFrame::setFrameTitle);
    connect(m_view, &DeviceDetailView::requestDisplayNewLogo, m_frame, &DeviceDetailViewFrame::setFrameLogo);
    // The text and path requests hand back a pointer: they stay direct.
    connect(m_view, QOverload<int, QString *>::of(&DeviceDetailView::translateText), this,
            &DeviceDetailViewManager::translateText, Qt::DirectConnection);
    connect(m_view, &DeviceDetailView::requestRouterImagePath, this, &DeviceDetailViewManager::requestRouterImagePath,
            Qt::DirectConnection);
    connect(m_view, &DeviceDetailView::viewDetailsOver, this, &DeviceDetailViewManager::viewDetailsOver);
    connect(m_view, &DeviceDetailView::sendFile, this, &DeviceDetailViewManager::sendFile);
    connect(m_view, &DeviceDetailView::sendFolder, this, &DeviceDetailViewManager::sendFolder);
    connect(m_view, &DeviceDetailView::sendClipboard, this, &DeviceDetailViewManager::sendClipboard);
}

DeviceDetailViewManager::~DeviceDetailViewManager()
{
    // The view lies in the frame: deleting it first takes it out of the frame.
    delete m_view.data();
    delete m_frame.data();
}

// Returns null after the view has been destroyed, so callers must check.
DeviceDetailView *DeviceDetailViewManager::view() const
{
    return m_view;
}

DeviceDetailViewFrame *DeviceDetailViewManager::frame() const
{
    return m_frame;
}

void DeviceDetailViewManager::viewDeviceDetails(const Device &device, bool flag)
{
    if (!m_view || !m_frame)
        return;
    // The view is filled first so that the frame is centred with the new content in place. The
    // centring call is also what makes the popup visible.
    m_view->viewDeviceDetails(device, flag);
    m_frame->centerInParent();
}

// Needed separately, because viewDeviceDetails() shows and moves the frame but does not bring it
// above its siblings.
void DeviceDetailViewManager::raise()
{
    if (m_frame)
        m_frame->raise();
}

void DeviceDetailViewManager::onNewData(const QList<Device *> &data)
{
    if (m_view)
        m_view->onNewData(data);
}

void DeviceDetailViewManager::SetClipboardEnable(bool bClipboardHaveContent)
{
    if (m_view)
        m_view->SetSendClipboardEnable(bClipboardHaveContent);
}

void DeviceDetailViewManager::slotSetCloudStatus(bool bIsInCloud)
{
    if (m_view)
        m_view->SetCloudStatus(bIsInCloud);
}

void DeviceDetailViewManager::requestViewDeviceDetailsOver()
{
    // Passes false so that the view is told to finish with the record unmodified.
    if (m_view)
        m_view->excuteViewDetailsOver(false);
}

void DeviceDetailViewManager::viewQoSDetails(const Device &device, bool flag)
{
    Q_UNUSED(device)
    Q_UNUSED(flag)
}

void DeviceDetailViewManager::viewQoSStatistics(const Device &device, bool flag)
{
    Q_UNUSED(device)
    Q_UNUSED(flag)
}
