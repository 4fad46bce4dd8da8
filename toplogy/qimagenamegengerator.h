#ifndef QIMAGENAMEGENGERATOR_H
#define QIMAGENAMEGENGERATOR_H

#include <QString>

// Number of frame path patterns; frame ids are 0..IMAGE_NAME_PATTERN_COUNT-1.
constexpr int IMAGE_NAME_PATTERN_COUNT = 9;
extern const char *const cImageNamePatterns[IMAGE_NAME_PATTERN_COUNT];

// Turns a router model into an image-name stem and forms the resource path of
// each animation frame, falling back to the default router pictures.
class QImageNameGengerator
{
public:
    explicit QImageNameGengerator(const QString &model);

    QString getImageName(int id) const;
    QString getRouterName() const;
    void setZephHop(int hop);

    // The stem as fixed by the constructor (may be empty only in theory).
    const QString &stem() const { return m_stem; }

    // Whether a stem names one of the repeater or extender series.
    static bool isRepeaterStem(const QString &stem);

private:
    QString m_stem;
    int m_zephHop = 0;
};

#endif // QIMAGENAMEGENGERATOR_H
