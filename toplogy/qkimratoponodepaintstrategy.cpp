/*
 * Chooses the frame paths and the movie row of a router picture in init() and draws from them on
 * each paint call. The constructor's generator lives only for that call, so what it yields is
 * stored in the object. The paint methods load the pixmaps from the stored paths each time. With a
 * movie row they draw strips; without one, or for an offline map node, they draw one whole frame.
 */
#include "qkimratoponodepaintstrategy.h"

#include "qimagenamegengerator.h"

#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <cmath>
#include <cstdlib>

// The numbers index cImageNamePatterns. paint_Map() relies on the order of the last row: positions
// 0 and 1 are the normal frames, 2 and 3 the selected ones, 4 the offline one.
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

// Counted here, where the array sizes are known; the header declares the tables without one.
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
        // The first row with the stem's name wins, then the "DEFAULT_ORLANEX" row. The stem
        // "DEFAULT" finds row 0 in the B3 and map tables; the B1 table has neither name, so the
        // index stays -1 and whole frames are drawn.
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

void QKimraTopoNodePaintStrategy::paint(QPainter *painter, bool selected, bool online)
{
    switch (mType) {
    case ANIM_B1:
        paint_B1_B3(painter, true);
        break;
    case ANIM_B3:
        paint_B1_B3(painter, false);
        break;
    case ANIM_MAP:
        paint_Map(painter, selected, online);
        break;
    }
}

void QKimraTopoNodePaintStrategy::paintWhole(QPainter *painter, int index, int offX, int offY)
{
    if (index >= 0 && index < mImgs.count())
        painter->drawPixmap(offX, offY, QPixmap(mImgs.at(index)));
}

void QKimraTopoNodePaintStrategy::paintStrips(QPainter *painter, int offX, int offY, const RouteMoviePara &row,
                                              unsigned int random, int base)
{
    Q_ASSERT_X(row.linecount < MAX_LINE_PARA_COUNT, "toplogy/QKimraTopoNodePaintStrategy",
               "moviepara.linecount < MAX_LINE_PARA_COUNT");
    // Tested again because the assertion does nothing in builds without debug checks.
    if (mImgs.isEmpty() || row.linecount < 0 || row.linecount >= MAX_LINE_PARA_COUNT)
        return;
    const QPixmap first(mImgs.first());
    const bool xCuts = row.direction == 1;
    const int extent = xCuts ? first.width() : first.height();
    if (extent <= 0)
        return;
    int start = 0;
    for (int i = 0; i <= row.linecount; ++i) {
        // The cuts must rise, and n cuts make up to n + 1 strips, the last one reaching the
        // picture's edge. With no cuts the whole picture is one strip. With the cuts 18 to 47, a
        // picture 40 high ends after the strip that starts at 38.
        const int end = i == row.linecount ? extent : row.lines[i];
        // With random 5 (binary 101) and base 2, strips 0 and 2 come from frame 3 and strip 1 from
        // frame 2. The base must be even, or its lowest bit would hide the random one. The
        // remainder keeps the shift below the 32 bits of the number.
        const int k = int((random >> (i % 32)) & 1u) | base;
        Q_ASSERT_X(0 <= k && k < mImgs.count(), "toplogy/QKimraTopoNodePaintStrategy",
                   "0<=tempidx && tempidx <mImgs.count()");
        if (k >= 0 && k < mImgs.count()) {
            const QPixmap frame(mImgs.at(k));
            if (xCuts)
                painter->drawPixmap(offX + start, offY, frame, start, 0, end - start, frame.height());
            else
                painter->drawPixmap(offX, offY + start, frame, 0, start, frame.width(), end - start);
        }
        if (end >= extent)
            break;
        start = end;
    }
}

void QKimraTopoNodePaintStrategy::paint_B1_B3(QPainter *painter, bool isB1)
{
    static int si = 0;
    si = (si + 1) % 2;
    int offX = 0;
    int offY = 0;
    if (mWidget && !mImgs.isEmpty()) {
        const QPixmap first(mImgs.first());
        // floor() rounds the same way for a picture larger than the widget: widths 100 and 105
        // give -3, where integer division would give -2.
        offX = int(std::floor((mWidget->width() - first.width()) / 2.0));
        offY = int(std::floor((mWidget->height() - first.height()) / 2.0));
    }
    if (mRowIndex < 0) {
        paintWhole(painter, si, offX, offY);
        return;
    }
    const RouteMoviePara *table = isB1 ? cRouteMovieParas_B1 : cRouteMovieParas_B3;
    const int rows = isB1 ? cTypeNum[ANIM_B1] : cTypeNum[ANIM_B3];
    if (mRowIndex >= rows)
        return;
    paintStrips(painter, offX, offY, table[mRowIndex], unsigned(std::rand()), 0);
}

void QKimraTopoNodePaintStrategy::paint_Map(QPainter *painter, bool selected, bool online)
{
    static int si = 0;
    int offX = 0;
    int offY = 0;
    if (!mImgs.isEmpty()) {
        const QPixmap first(mImgs.first());
        // Centres the picture on the painter's origin, not in a widget: 80 x 60 pixels start at
        // -40, -30.
        offX = -(first.width() / 2);
        offY = -(first.height() / 2);
    }
    if (mRowIndex < 0 || !online) {
        si = (si + 1) % 2;
        // Online nodes alternate between 0 and 1, or 2 and 3 when selected; offline ones stay on
        // 4.
        const int index = online ? (selected ? si + 2 : si) : 4;
        Q_ASSERT_X(0 <= index && index < mImgs.count(), "toplogy/QKimraTopoNodePaintStrategy",
                   "0<=tempidx2 && tempidx2 <mImgs.count()");
        paintWhole(painter, index, offX, offY);
        return;
    }
    if (mRowIndex >= cTypeNum[ANIM_MAP])
        return;
    paintStrips(painter, offX, offY, cRouteMovieParas_Map[mRowIndex], unsigned(std::rand()), selected ? 2 : 0);
}
