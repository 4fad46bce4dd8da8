#ifndef TEXTFIT_H
#define TEXTFIT_H

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

// Whether the texts a person sees in a window are whole: every shown label,
// push button, check box, radio button, header section and tab whose text
// needs more width than the widget gives it, measured with the widget's own
// font (style sheet fonts included) against its contents rectangle.
namespace TextFit {

struct Misfit {
    QString where; // object names from the window down, '/'-separated
    QString text;
    int need = 0; // pixels the text needs
    int has = 0;  // pixels the widget gives it
};

struct Options {
    // Object names of widgets whose text is a value of the cloud or the
    // engine that may be longer than its place; the window elides those.
    QStringList elidedValues;
    // Values of the cloud or the engine, wherever they stand (table cells
    // among them), that are longer than any place made for them.
    QStringList elidedTexts;
    // Prints need and room of every text measured (ZELQ_TEXTFIT_REPORT=1
    // switches it on too).
    bool report = false;
};

// Every misfit among the visible widgets of root (root included).
QList<Misfit> misfits(QWidget *root, const Options &options = {});
// One line per misfit, for a test's failure message.
QString describe(const QList<Misfit> &list);

} // namespace TextFit

#endif // TEXTFIT_H
