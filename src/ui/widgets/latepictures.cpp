/*
 * Moves a picture from a widget's dynamic property into its style sheet or pixmap. install()
 * searches the tree once, serves visible widgets directly and puts an event filter on the hidden
 * ones, which calls the same apply() at their first show.
 */
#include "ui/widgets/latepictures.h"

#include <QEvent>
#include <QLabel>
#include <QPixmap>
#include <QVariant>
#include <QWidget>

namespace LatePictures {

namespace {

// A dynamic property that was never set, or was taken away, reads as an invalid QVariant.
bool hasPicture(const QWidget *widget)
{
    return widget->property(kSheetProperty).isValid() || widget->property(kPixmapProperty).isValid();
}

// One per tree, owned by its root; hands a watched widget its picture at the
// widget's first Show, which comes before its first paint.
class ShowWatch : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            watched->removeEventFilter(this);
            apply(static_cast<QWidget *>(watched));
        }
        // The event is not consumed, so the widget still handles its own Show.
        return false;
    }
};

} // namespace

void apply(QWidget *widget)
{
    const QVariant sheet = widget->property(kSheetProperty);
    if (sheet.isValid()) {
        // Setting an invalid QVariant removes the property, so a second call cannot append the
        // same rules again.
        widget->setProperty(kSheetProperty, QVariant());
        widget->setStyleSheet(widget->styleSheet() + sheet.toString());
    }
    const QVariant pixmap = widget->property(kPixmapProperty);
    if (pixmap.isValid()) {
        widget->setProperty(kPixmapProperty, QVariant());
        if (auto *label = qobject_cast<QLabel *>(widget))
            label->setPixmap(QPixmap(pixmap.toString()));
    }
}

void install(QWidget *root)
{
    ShowWatch *watch = nullptr;
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    // findChildren() returns descendants only, so the root is added by hand.
    widgets.prepend(root);
    for (QWidget *widget : qAsConst(widgets)) {
        if (!hasPicture(widget))
            continue;
        if (widget->isVisible()) {
            apply(widget);
            continue;
        }
        if (!watch)
            watch = new ShowWatch(root);
        widget->installEventFilter(watch);
    }
}

} // namespace LatePictures
