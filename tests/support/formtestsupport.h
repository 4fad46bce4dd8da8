#ifndef FORMTESTSUPPORT_H
#define FORMTESTSUPPORT_H

#include <QString>

class QWidget;

// Helpers for the tests of the small dialogs and forms.
namespace FormTest {
// Whether the widget shows the dialogs' background panel: white inside and
// violet at the rim, where the window's own grey would be without it.
bool showsBackgroundPanel(QWidget &widget);
// Whether ZELQ_SCREENSHOT_DIR names a folder for screenshots.
bool screenshotsWanted();
// Grabs the shown widget into <ZELQ_SCREENSHOT_DIR>/<name>.png.
bool saveScreenshot(QWidget &widget, const QString &name);
} // namespace FormTest

#endif // FORMTESTSUPPORT_H
