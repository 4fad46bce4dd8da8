#include "app/platformfonts.h"

#include <QFontDatabase>
#include <QGuiApplication>

#ifndef Q_OS_MACOS
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

#ifndef Q_OS_MACOS
// How the font engine opens a font file. FreeType's own way maps the whole
// file and reads each glyph through the mapping; the kernel then maps some
// 64 KiB of the file around every page touched, so with the Chinese face
// (a 19 MiB collection of five languages, each glyph a few hundred bytes
// somewhere in it) every glyph drawn leaves about 80 KiB resident, both
// weights some 8 MiB on the login page alone. Read with pread instead, a
// glyph costs only the bytes FreeType asks for, copied into its own short
// lived buffers; the faces, outlines and pictures are the same.
//
// Qt's font database calls FT_New_Face by name, so the program's own
// definition (exported from the executable) takes the place of FreeType's.
namespace {

unsigned long readFontFile(FT_Stream stream, unsigned long offset, unsigned char *buffer, unsigned long count)
{
    // A count of zero asks only whether the place lies within the file;
    // anything but zero is the error.
    if (count == 0)
        return offset <= stream->size ? 0 : 1;
    const int fd = int(stream->descriptor.value);
    unsigned long done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, buffer + done, count - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<unsigned long>(n);
    }
    return done;
}

// FreeType calls it when the face is done with, and when the face could
// not be opened at all.
void closeFontFile(FT_Stream stream)
{
    ::close(int(stream->descriptor.value));
    std::unique_ptr<FT_StreamRec> owned(stream);
}

} // namespace

extern "C" FT_Error FT_New_Face(FT_Library library, const char *filepathname, FT_Long face_index, FT_Face *aface)
{
    if (!filepathname || !aface)
        return FT_Err_Invalid_Argument;
    const int fd = ::open(filepathname, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return FT_Err_Cannot_Open_Resource;
    struct stat st {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        ::close(fd);
        return FT_Err_Cannot_Open_Resource;
    }
    auto stream = std::make_unique<FT_StreamRec>();
    stream->descriptor.value = fd;
    stream->size = static_cast<unsigned long>(st.st_size);
    stream->read = readFontFile;
    stream->close = closeFontFile;
    FT_Open_Args args{};
    args.flags = FT_OPEN_STREAM;
    // From here FreeType owns the stream and closes it, whether or not the
    // face opens.
    args.stream = stream.release();
    return FT_Open_Face(library, &args, face_index, aface);
}
#endif
