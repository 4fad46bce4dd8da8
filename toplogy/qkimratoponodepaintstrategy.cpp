#include "qkimratoponodepaintstrategy.h"

#include "qimagenamegengerator.h"

#include <QImageReader>

const int cTypeImageIds[ANIM_TYPE_COUNT][MAX_TYPE_IMAGE_IDS + 1] = {
    {0, 1, -1},
    {2, 3, -1},
    {4, 5, 6, 7, 8, -1},
};

const RouteMoviePara cRouteMovieParas_B1[] = {
    {"xxxxx", 0, 2, {27, 37}},
    {"xxxx", 0, 2, {50, 80}},
};

// Only the program's own rows: routers of other makers are drawn with the
// default pictures, so rows for their models would never be chosen.
const RouteMoviePara cRouteMovieParas_B3[] = {
    {"DEFAULT", 0, 0, {}},
    {"DEFAULT_ORLANEX", 0, 7, {32, 37, 43, 48, 54, 60, 65}},
    {"DEFAULT_NOORLANEX", 0, 0, {}},
};

const RouteMoviePara cRouteMovieParas_Map[] = {
    {"DEFAULT", 0, 0, {}},
    {"DEFAULT_ORLANEX", 0, 7, {18, 23, 28, 32, 38, 43, 47}},
    {"DEFAULT_NOORLANEX", 0, 0, {}},
};

const int cTypeNum[ANIM_TYPE_COUNT] = {
    int(sizeof(cRouteMovieParas_B1) / sizeof(RouteMoviePara)),
    int(sizeof(cRouteMovieParas_B3) / sizeof(RouteMoviePara)),
    int(sizeof(cRouteMovieParas_Map) / sizeof(RouteMoviePara)),
};

QKimraTopoNodePaintStrategy::QKimraTopoNodePaintStrategy(ANIM_TYPE type, QWidget *widget, const QString &model)
    : mType(type), mWidget(widget), mSize(-1, -1)
{
    QImageNameGengerator generator(model);
    init(&generator);
}

const RouteMoviePara *QKimraTopoNodePaintStrategy::movieTable(ANIM_TYPE type)
{
    switch (type) {
    case ANIM_B1:
        return cRouteMovieParas_B1;
    case ANIM_B3:
        return cRouteMovieParas_B3;
    case ANIM_MAP:
        return cRouteMovieParas_Map;
    }
    return nullptr;
}

void QKimraTopoNodePaintStrategy::init(QImageNameGengerator *generator)
{
    mImgs.clear();
    const int *ids = cTypeImageIds[mType];
    for (int i = 0; i < MAX_TYPE_IMAGE_IDS && ids[i] != -1; ++i) {
        const QString path = generator->getImageName(ids[i]);
        mImgs.append(path);
        if (mImageName.isEmpty())
            mImageName = path;
    }

    const QString lookup = generator->getRouterName();
    const RouteMoviePara *table = movieTable(mType);
    mRowIndex = -1;
    int defaultRow = -1;
    for (int row = 0; row < cTypeNum[mType]; ++row) {
        if (mRowIndex < 0 && lookup == QLatin1String(table[row].name))
            mRowIndex = row;
        if (defaultRow < 0 && qstrcmp(table[row].name, "DEFAULT_ORLANEX") == 0)
            defaultRow = row;
    }
    if (mRowIndex < 0)
        mRowIndex = defaultRow;

    if (!mImgs.isEmpty()) {
        // Reading the header is enough to learn the size; an unreadable
        // picture gives 0 x 0.
        QImageReader reader(mImgs.first());
        const QSize size = reader.size();
        mSize = size.isValid() ? size : QSize(0, 0);
    }
}
