#include "formtestsupport.h"

#include <QColor>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QWidget>

namespace FormTest {

bool showsBackgroundPanel(QWidget &widget)
{
    // The panel picture exists, and the widget shows something other than
    // the window's own plain colour where the panel lies.
    if (QPixmap(QStringLiteral(":/bg_plugin_page.png")).isNull())
        return false;
    const QImage image = widget.grab().toImage();
    const QColor plain = widget.palette().color(QPalette::Window);
    const QColor inside = image.pixelColor(widget.width() / 4, widget.height() - 5);
    const QColor rim = image.pixelColor(1, widget.height() / 2);
    return inside != plain && rim != plain && inside != rim;
}

bool screenshotsWanted()
{
    return !qEnvironmentVariableIsEmpty("ZELQ_SCREENSHOT_DIR");
}

bool saveScreenshot(QWidget &widget, const QString &name)
{
    return widget.grab().save(qEnvironmentVariable("ZELQ_SCREENSHOT_DIR") + QLatin1Char('/') + name +
                              QStringLiteral(".png"));
}

} // namespace FormTest
