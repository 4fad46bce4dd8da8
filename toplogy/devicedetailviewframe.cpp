/*
 * Builds the popup's outer frame and places it over its parent. The constructor nests a container,
 * holding the title row and the content widget, behind a left and a top spacer of equal size; the
 * logo lies outside the layouts and may overlap the container's corner. Title and logo can be
 * replaced at any time through the two setters, while centerInParent() shows the frame and
 * positions it so that the container, not the whole frame, ends up in the middle.
 */
#include "devicedetailviewframe.h"

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {
constexpr int kFrameWidth = 440;
constexpr int kFrameHeight = 390;
constexpr int kOffset = 36; // left and top spacers around the container
} // namespace

// The content may be null, in which case only the title row is built.
DeviceDetailViewFrame::DeviceDetailViewFrame(QWidget *content, QWidget *parent) : QWidget(parent), m_content(content)
{
    prepareUi();

    m_container = new QFrame(this);
    m_container->setObjectName(QStringLiteral("frameContainerMacx"));
    m_container->setFocusPolicy(Qt::NoFocus);
    m_container->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (m_content)
        m_content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    m_title = new QLabel(m_container);
    m_title->setObjectName(QStringLiteral("frameTitleLabel"));
    m_title->setFixedHeight(36);
    m_title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Names and addresses come from the engine and from peers.
    m_title->setTextFormat(Qt::PlainText);

    auto *titleRow = new QHBoxLayout;
    // Keeps the title text clear of the logo, which reaches over the container from the frame's
    // corner.
    titleRow->addItem(new QSpacerItem(50, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
    titleRow->addWidget(m_title);

    auto *containerLayout = new QVBoxLayout(m_container);
    containerLayout->setContentsMargins(0, 2, 0, 0);
    containerLayout->setSpacing(1);
    containerLayout->addLayout(titleRow);
    // Adding the content to the container's layout also reparents it, so from here on deleting the
    // frame deletes the content too.
    if (m_content)
        containerLayout->addWidget(m_content);

    auto *middleRow = new QHBoxLayout;
    middleRow->setContentsMargins(0, 0, 0, 0);
    middleRow->setSpacing(0);
    middleRow->addItem(new QSpacerItem(kOffset, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
    middleRow->addWidget(m_container);

    auto *frameLayout = new QVBoxLayout(this);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->setSpacing(0);
    frameLayout->addItem(new QSpacerItem(0, kOffset, QSizePolicy::Minimum, QSizePolicy::Fixed));
    frameLayout->addLayout(middleRow);

    // Created after the container, so it is stacked above it where the two overlap.
    m_logo = new QLabel(this);
    m_logo->setObjectName(QStringLiteral("frameLogoLabel"));

    // If the resource cannot be opened, the frame simply keeps the default look. The sheet also
    // applies to the content, which is a descendant by now.
    QFile style(QStringLiteral(":/map/detailviewframe.qss"));
    if (style.open(QIODevice::ReadOnly))
        setStyleSheet(QString::fromUtf8(style.readAll()));
}

void DeviceDetailViewFrame::prepareUi()
{
    if (m_content)
        setFocusProxy(m_content);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::SubWindow);
    resize(kFrameWidth, kFrameHeight);
}

void DeviceDetailViewFrame::setFrameTitle(const QString &title)
{
    m_title->setText(title);
}

void DeviceDetailViewFrame::setFrameLogo(const QPixmap &logo)
{
    // The label is placed by hand because no layout manages it. Right to left, a 64 pixel logo in
    // a 440 pixel frame goes to x = 376.
    const int x = QApplication::layoutDirection() == Qt::RightToLeft ? width() - logo.width() : 0;
    m_logo->setGeometry(x, 0, logo.width(), logo.height());
    m_logo->setPixmap(logo);
}

void DeviceDetailViewFrame::centerInParent()
{
    show();
    QWidget *parent = parentWidget();
    if (!parent)
        return;
    // Activate the layouts so the container has its size before it is placed.
    if (layout())
        layout()->activate();
    // The offset is subtracted because the container starts that far inside the frame. With a
    // parent 1000 wide and a container 404 wide, the frame moves to 298 - 36 = 262, which puts the
    // container at 298 with 298 pixels left on its other side.
    move((parent->width() - m_container->width()) / 2 - kOffset,
         (parent->height() - m_container->height()) / 2 - kOffset);
}
