/*
 * Judges a widget by the pixels of its rendering and saves renderings as PNG files.
 */
#include "formtestsupport.h"

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace FormTest {

bool showsBackgroundPanel(QWidget &widget)
{
    const QImage image = widget.grab().toImage();
    // A 400 by 300 widget is sampled at (100, 295) and (1, 150). The inside must be exactly white;
    // the rim only has to lie within a colour range.
    const QColor inside = image.pixelColor(widget.width() / 4, widget.height() - 5);
    const QColor rim = image.pixelColor(1, widget.height() / 2);
    return inside == QColor(Qt::white) && rim.blue() > 150 && rim.green() < 120;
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
