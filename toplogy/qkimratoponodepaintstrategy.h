#ifndef QKIMRATOPONODEPAINTSTRATEGY_H
#define QKIMRATOPONODEPAINTSTRATEGY_H

#include <QList>
#include <QSize>
#include <QString>

class QPainter;
class QWidget;
class QImageNameGengerator;

enum ANIM_TYPE { ANIM_B1 = 0, ANIM_B3 = 1, ANIM_MAP = 2 };
constexpr int ANIM_TYPE_COUNT = 3;

constexpr int MAX_LINE_PARA_COUNT = 9;

// How a router picture is cut into strips for its animation: one row per
// model and animation type.
struct RouteMoviePara {
    const char *name;
    qint16 direction; // 1: cut positions are x coordinates, 0: y coordinates
    qint16 linecount;
    qint16 lines[MAX_LINE_PARA_COUNT];
};

// Frame ids of each animation type, ended by -1.
constexpr int MAX_TYPE_IMAGE_IDS = 6;
extern const int cTypeImageIds[ANIM_TYPE_COUNT][MAX_TYPE_IMAGE_IDS + 1];
extern const int cTypeNum[ANIM_TYPE_COUNT];
extern const RouteMoviePara cRouteMovieParas_B1[];
extern const RouteMoviePara cRouteMovieParas_B3[];
extern const RouteMoviePara cRouteMovieParas_Map[];

// The frames of one animation type of a router picture, its movie row and the
// pixel size of its first frame.
class QKimraTopoNodePaintStrategy
{
public:
    QKimraTopoNodePaintStrategy(ANIM_TYPE type, QWidget *widget, const QString &model);
    QKimraTopoNodePaintStrategy(const QKimraTopoNodePaintStrategy &) = delete;
    QKimraTopoNodePaintStrategy &operator=(const QKimraTopoNodePaintStrategy &) = delete;

    void init(QImageNameGengerator *generator);
    const QSize &getSize() const { return mSize; }
    const QString &getImageName() const { return mImageName; }

    const QList<QString> &frames() const { return mImgs; }
    int rowIndex() const { return mRowIndex; }
    ANIM_TYPE animType() const { return mType; }
    QWidget *widget() const { return mWidget; }

    static const RouteMoviePara *movieTable(ANIM_TYPE type);

    // Painting of the router animation widgets: each strip of the picture
    // shows one of two frames, at random.
    void paint(QPainter *painter, bool selected, bool online);
    void paint_B1_B3(QPainter *painter, bool isB1);
    void paint_Map(QPainter *painter, bool selected, bool online);
    // Draws the strips of a movie row at the offset: strip i from frame
    // (bit i of random) | base.
    void paintStrips(QPainter *painter, int offX, int offY, const RouteMoviePara &row, unsigned int random, int base);

private:
    void paintWhole(QPainter *painter, int index, int offX, int offY);

    QList<QString> mImgs;
    int mRowIndex = -1;
    ANIM_TYPE mType;
    QWidget *mWidget;
    QSize mSize;
    QString mImageName;
};

#endif // QKIMRATOPONODEPAINTSTRATEGY_H
