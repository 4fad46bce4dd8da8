#ifndef PLATFORMFONTS_H
#define PLATFORMFONTS_H

#include <QFont>
#include <QString>
#include <QStringList>

// The application's font. The window and dialog sizes were made for the
// narrow system font of macOS (13 pixels, Helvetica's widths); a Linux
// desktop's default sans-serif (DejaVu Sans) is a fifth wider and cuts many
// texts. On Linux the application gets a Latin family with Helvetica's
// widths and, for Chinese, Noto Sans CJK; sizes stay those of the design.
// Where none of those families is installed, DejaVu Sans narrowed to their
// widths takes their place.
class PlatformFonts
{
public:
    // The Latin families tried, in order of preference.
    static QStringList latinCandidates();
    // The family taken, narrowed, when none of latinCandidates() is
    // installed.
    static QString fallbackFamily();
    // The width it is asked for, as QFont::setStretch takes it.
    static constexpr int kFallbackStretch = 82;
    // The family used for Chinese text.
    static QString chineseFamily();
    // The first installed family of latinCandidates(), empty when none is.
    static QString latinFamily();

    // The Latin family the application uses and its width: one of
    // latinCandidates() as it is, or the narrowed fallback, or none (empty)
    // when the fallback is missing too.
    struct Choice {
        QString family;
        int stretch = QFont::Unstretched;
    };
    static Choice choice();

    // The application font: the Latin family first, the Chinese one after it
    // for the characters the first lacks, at the system font's 13 pixels.
    static QFont applicationFont();
    // Sets applicationFont() as the font of the running application. Does
    // nothing on macOS, whose system font the forms were made for. Needs
    // the application object.
    static void apply();
};

#endif // PLATFORMFONTS_H
