#include "app/platformfonts.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace {
// The size of the macOS system font, 13 points at that system's 72 dots per
// inch: the forms' labels without a size of their own were laid out for it.
constexpr int kSystemFontPixels = 13;
} // namespace

QStringList PlatformFonts::latinCandidates()
{
    // Liberation Sans (Arial's widths, which are Helvetica's), then the two
    // Helvetica clones of Debian.
    return {QStringLiteral("Liberation Sans"), QStringLiteral("Nimbus Sans"), QStringLiteral("TeX Gyre Heros")};
}

QString PlatformFonts::chineseFamily()
{
    return QStringLiteral("Noto Sans CJK SC");
}

QString PlatformFonts::latinFamily()
{
    const QStringList installed = QFontDatabase().families();
    for (const QString &family : latinCandidates()) {
        if (installed.contains(family, Qt::CaseInsensitive))
            return family;
    }
    return QString();
}

QFont PlatformFonts::applicationFont()
{
    QFont font = QGuiApplication::font();
    QStringList families;
    const QString latin = latinFamily();
    if (!latin.isEmpty())
        families << latin;
    families << chineseFamily();
    font.setFamily(families.first());
    font.setFamilies(families);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(kSystemFontPixels);
    return font;
}

void PlatformFonts::apply()
{
#ifndef Q_OS_MACOS
    QGuiApplication::setFont(applicationFont());
#endif
}
