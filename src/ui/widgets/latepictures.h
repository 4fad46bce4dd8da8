#ifndef LATEPICTURES_H
#define LATEPICTURES_H

class QWidget;

// Pictures decoded when their widget is first shown rather than when its form
// is built: a form gives a widget its picture as a dynamic property instead
// of a style sheet url or a label pixmap, and install() hands each widget of
// a tree its picture at its first show, before it is drawn.
//   "pictureSheet"  style rules appended to the widget's own style sheet
//   "picture"       a label's pixmap, by resource path
// A window with hidden pages then decodes only what its first page shows.
namespace LatePictures {

inline constexpr char kSheetProperty[] = "pictureSheet";
inline constexpr char kPixmapProperty[] = "picture";

// Watches root and every widget below it that carries one of the properties;
// one already visible gets its picture at once. Widgets added to the tree
// later are not watched.
void install(QWidget *root);

// Gives the widget its picture now (once; the property is taken away).
void apply(QWidget *widget);

} // namespace LatePictures

#endif // LATEPICTURES_H
