#include "app/platformfonts.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace {
// The size of the macOS system font, 13 points at that system's 72 dots per
// inch: the forms' labels without a size of their own were laid out for it.
constexpr int kSystemFontPixels = 13;

bool installed(const QStringList &families, const QString &family)
{
    return families.contains(family, Qt::CaseInsensitive);
}
} // namespace

QStringList PlatformFonts::latinCandidates()
{
    // Liberation Sans (Arial's widths, which are Helvetica's), then the two
    // Helvetica clones of Debian.
    return {QStringLiteral("Liberation Sans"), QStringLiteral("Nimbus Sans"), QStringLiteral("TeX Gyre Heros")};
}

QString PlatformFonts::fallbackFamily()
{
    return QStringLiteral("DejaVu Sans");
}

QString PlatformFonts::chineseFamily()
{
    return QStringLiteral("Noto Sans CJK SC");
}

QString PlatformFonts::latinFamily()
{
    const QStringList families = QFontDatabase().families();
    for (const QString &family : latinCandidates()) {
        if (installed(families, family))
            return family;
    }
    return QString();
}

PlatformFonts::Choice PlatformFonts::choice()
{
    Choice c;
    c.family = latinFamily();
    if (!c.family.isEmpty())
        return c;
    // None of the Helvetica-width families. DejaVu Sans, which every Linux
    // desktop has, is about a fifth wider than Helvetica and cuts the
    // forms' texts. Asked for narrower, it comes in its condensed face where
    // that is installed, and is drawn narrower still (or, without that
    // face, narrower at all) by the font engine, which scales the outlines;
    // at this width every text of the forms fits.
    if (installed(QFontDatabase().families(), fallbackFamily())) {
        c.family = fallbackFamily();
        c.stretch = kFallbackStretch;
    }
    return c;
}

QFont PlatformFonts::applicationFont()
{
    QFont font = QGuiApplication::font();
    const Choice c = choice();
    QStringList families;
    if (!c.family.isEmpty())
        families << c.family;
    families << chineseFamily();
    font.setFamily(families.first());
    font.setFamilies(families);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(kSystemFontPixels);
    if (c.stretch != QFont::Unstretched) {
        font.setStretch(c.stretch);
        // Hinted across, each glyph's advance is rounded to whole pixels
        // and the narrowed widths would depend on the desktop's hinting
        // setting; hinted only up and down they are the font's own on
        // every desktop.
        font.setHintingPreference(QFont::PreferVerticalHinting);
    }
    return font;
}

void PlatformFonts::apply()
{
#ifndef Q_OS_MACOS
    QGuiApplication::setFont(applicationFont());
#endif
}
