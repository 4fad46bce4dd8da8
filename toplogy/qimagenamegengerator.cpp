/*
 * Fixes a picture stem once, in the constructor, and later puts it into the path pattern of the
 * frame asked for. Since the forced model is not empty, the stem is the same whatever model is
 * given. The stem also serves as the name by which a movie row is looked up.
 */
#include "qimagenamegengerator.h"

#include <QFile>
#include <QRegularExpression>

const char *const cImageNamePatterns[IMAGE_NAME_PATTERN_COUNT] = {
    ":/images/route/%1big_1_1.png",    ":/images/route/%1big_1_2.png",    ":/images/route/%1big_3_1.png",
    ":/images/route/%1big_3_2.png",    ":/images/route/%1Normal_1.png",   ":/images/route/%1Normal_2.png",
    ":/images/route/%1Selected_1.png", ":/images/route/%1Selected_2.png", ":/images/route/%1OffLine_1.png",
};

namespace {

// Every router is drawn with the default pictures: the models' own pictures
// are not shipped, so the given model is only used when this is empty.
const char *const kForcedModel = "DEFAULT_ORLANEX";

const QString kNoRouterStem = QStringLiteral("DEFAULT_NOORLANEX");

} // namespace

QImageNameGengerator::QImageNameGengerator(const QString &model)
{
    QString text = QString::fromLatin1(kForcedModel);
    if (text.isEmpty())
        text = model;

    static const QRegularExpression separator(QStringLiteral("-|_"));
    const int cut = text.indexOf(separator);
    // "DEFAULT_ORLANEX" is cut at position 7 and leaves "DEFAULT". A separator at position 0 does
    // not cut, as that would leave an empty stem.
    if (cut > 0)
        text = text.left(cut);

    static const QRegularExpression versionTag(QStringLiteral("v(\\d+)"), QRegularExpression::CaseInsensitiveOption);
    text.remove(versionTag);
    text = text.toUpper();

    // Compared after toUpper(), so "n/a" counts as no router too.
    m_stem = (text.isEmpty() || text == QLatin1String("N/A")) ? kNoRouterStem : text;
}

QString QImageNameGengerator::getImageName(int id) const
{
    const QString pattern = QString::fromLatin1(cImageNamePatterns[id]);
    const QString path = pattern.arg(m_stem);
    // Tested frame by frame: with the stem "DEFAULT", id 4 asks for "DEFAULTNormal_1.png" and,
    // where that is missing, gives "DEFAULT_ORLANEXNormal_1.png". The fallback path is returned
    // without a test.
    if (QFile::exists(path))
        return path;
    const QString fallback =
        isRepeaterStem(m_stem) ? QStringLiteral("DEFAULT_REPEATER") : QStringLiteral("DEFAULT_ORLANEX");
    return pattern.arg(fallback);
}

QString QImageNameGengerator::getRouterName() const
{
    return m_stem.isEmpty() ? kNoRouterStem : m_stem;
}

void QImageNameGengerator::setZephHop(int hop)
{
    m_zephHop = hop;
}

bool QImageNameGengerator::isRepeaterStem(const QString &stem)
{
    // The older repeater series ("QR" + number + "RP"/"RPT") and the newer
    // extender series ("ZX" + number).
    static const QRegularExpression repeater(QStringLiteral("\\A(?:QR\\d{0,4}(?:rpt|rp).*|ZX\\d{0,4}.*)\\z"),
                                             QRegularExpression::CaseInsensitiveOption |
                                                 QRegularExpression::DotMatchesEverythingOption);
    return repeater.match(stem).hasMatch();
}
