// The map's pictures in the program's resources: every path the map can ask
// for exists with the size the drawing relies on, and the paths whose absence
// the map relies on (fallbacks, "no icon") do not exist.
#include "device.h"
#include "imagepath.h"

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QImageReader>
#include <QtTest>

namespace {

// The role goes into the file name exactly as spelled here, and resource paths are case-sensitive:
// device pictures say "Offline" while the router frames below say "OffLine", so the two spellings
// cannot be shared.
const char *const kRoles[] = {"Normal", "Selected", "Offline", "Details"};

// Asks the image reader for the size instead of loading the picture. A path that does not exist or
// holds no readable image gives the invalid size (-1, -1), so isValid() on the result doubles as
// an existence check.
QSize sizeOf(const QString &path)
{
    return QImageReader(path).size();
}

} // namespace

// Holds no state: the slots look at the resources linked into the program, through paths that
// begin with ":/". Some slots demand that a path exists and others that it does not, so adding a
// picture can break a test just as removing one can.
class TstMapResources : public QObject
{
    Q_OBJECT
private slots:
    void deviceImagesOfEveryType()
    {
        for (int type = 0; type < DEVICE_TYPE_COUNT; ++type) {
            // simplified() turns tabs and runs of blanks into single blanks and remove() then
            // takes those out, so a type called "a  b" or "a b" asks for files that begin with
            // "ab".
            const QString name = QString(devicetypes[type]).simplified().remove(' ');
            for (const char *role : kRoles) {
                const QString path = ":/map/devices/" + name + role + ".png";
                const bool internetHoverOrLogo =
                    type == 0 && (qstrcmp(role, "Selected") == 0 || qstrcmp(role, "Details") == 0);
                // On two booleans != is an exclusive or: the picture has to exist when the flag is
                // false and has to be absent when it is true. Type 0 therefore passes with its
                // Normal and Offline pictures alone.
                QVERIFY2(QFile::exists(path) != internetHoverOrLogo, qPrintable(path));
            }
        }
    }

    void namedDevicePictures_data()
    {
        // The name is a pattern because the role is not the last part in each set: with "Normal",
        // "LocalHost%1_Mac" gives LocalHostNormal_Mac.png and "Repeater%1" gives
        // RepeaterNormal.png.
        QTest::addColumn<QString>("name");
        QTest::newRow("local host") << "LocalHost%1_Mac";
        QTest::newRow("local host, unreferenced set") << "LocalHost%1";
        QTest::newRow("central router") << "CentralRouter%1";
        QTest::newRow("repeater") << "Repeater%1";
        for (const char *model : extenderModels)
            QTest::newRow(model) << QString(model) + "%1";
    }
    void namedDevicePictures()
    {
        QFETCH(QString, name);
        for (const char *role : kRoles) {
            const QString path = ":/map/devices/" + name.arg(role) + ".png";
            QVERIFY2(QFile::exists(path), qPrintable(path));
        }
    }

    void devicesFolderHoldsExactlyTheNamedPictures()
    {
        const QStringList files = QDir(":/map/devices").entryList(QDir::Files);
        // The exact count catches a stray picture that none of the path tests asks for, so the
        // number has to change together with the folder's contents.
        QCOMPARE(files.size(), 250);
        for (const QString &file : files)
            QVERIFY2(file.endsWith(".png"), qPrintable(file));
    }

    void mapPicturesOfOneTypeShareOneSize()
    {
        // Bounds come from the Normal or Offline picture while painting may
        // draw the Selected one at the same corner; the shape comes from the
        // unscaled Normal one.
        for (int type = 0; type < DEVICE_TYPE_COUNT; ++type) {
            const QSize normal = sizeOf(getDeviceTypeImagePath(type, 0, "png"));
            // This has to come before the comparisons: two absent files both give the invalid
            // size, and two invalid sizes compare as equal.
            QVERIFY(normal.isValid());
            QVERIFY(normal.height() <= 68);
            QCOMPARE(sizeOf(getDeviceTypeImagePath(type, 2, "png")), normal);
            // State 1 is left out for type 0, whose Selected picture must not exist.
            if (type != 0)
                QCOMPARE(sizeOf(getDeviceTypeImagePath(type, 1, "png")), normal);
        }
        QCOMPARE(sizeOf(getLocalHostImagePath(1, "png")), sizeOf(getLocalHostImagePath(0, "png")));
        for (const char *model : extenderModels)
            QCOMPARE(sizeOf(getExtenderImagePath(model, 1, "png")), sizeOf(getExtenderImagePath(model, 0, "png")));
    }

    void hitShapeNeedsTransparentBackground()
    {
        const QImage image(getDeviceTypeImagePath(38, 0, "png"));
        // With opaque corners a shape taken from the alpha channel would be the whole rectangle.
        // The last pixel is at width - 1 and height - 1 because pixels count from zero; the point
        // that must be visible lies at half the width and a third of the height, (30, 20) in a 60
        // by 60 picture.
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(image.width() - 1, image.height() - 1)), 0);
        QVERIFY(qAlpha(image.pixel(image.width() / 2, image.height() / 3)) > 0);
    }

    void others()
    {
        for (const char *icon : {"VmFlag", "BlockFlag", "TurboFlag", "DeviceCount"}) {
            const QString path = QString(":/map/others/%1.png").arg(icon);
            QVERIFY2(sizeOf(path).isValid(), qPrintable(path));
        }
        for (int level = 0; level <= 4; ++level) {
            const QString path = QString(":/map/others/WirelessSignal_%1.png").arg(level);
            QVERIFY2(sizeOf(path).isValid(), qPrintable(path));
        }
    }

    void routerFrames_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QSize>("size");
        // Nine suffixes, tried with three stems each, make the 27 files that
        // routeFolderHoldsOnlyTheDefaultStems() counts.
        for (const char *suffix : {"Normal_1", "Normal_2", "Selected_1", "Selected_2", "OffLine_1"})
            QTest::newRow(suffix) << QString(suffix) << QSize(91, 68);
        QTest::newRow("big_1_1") << "big_1_1" << QSize(100, 100);
        for (const char *suffix : {"big_2_1", "big_3_1", "big_3_2"})
            QTest::newRow(suffix) << QString(suffix) << QSize(60, 100);
    }
    void routerFrames()
    {
        QFETCH(QString, suffix);
        QFETCH(QSize, size);
        for (const char *stem : {"DEFAULT_ORLANEX", "DEFAULT_NOORLANEX", "DEFAULT_REPEATER"}) {
            const QString path = QString(":/images/route/%1%2.png").arg(stem, suffix);
            QCOMPARE(sizeOf(path), size);
        }
    }

    void pathsThatMustNotExist_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("internet hovered") << ":/map/devices/InternetSelected.png";
        QTest::newRow("internet logo") << ":/map/devices/InternetDetails.png";
        QTest::newRow("signal level 5") << ":/map/others/WirelessSignal_5.png";
        QTest::newRow("refresh mark") << ":/map/others/KeepRefresh.png";
        QTest::newRow("powerline folder") << ":/PowerLineImage";
        for (const char *stem : {"DEFAULT_ORLANEX", "DEFAULT_NOORLANEX", "DEFAULT_REPEATER"})
            QTest::newRow(qPrintable(QString(stem) + " big_1_2")) << QString(":/images/route/%1big_1_2.png").arg(stem);
        // The frame lookup falls back to the default stems because the stem
        // every router gets has no pictures of its own.
        for (const char *suffix : {"big_1_1", "big_3_1", "big_3_2", "Normal_1", "Normal_2", "Selected_1", "Selected_2",
                                   "OffLine_1", "big_2_1"})
            QTest::newRow(qPrintable(QString("DEFAULT") + suffix))
                << QString(":/images/route/DEFAULT%1.png").arg(suffix);
    }
    void pathsThatMustNotExist()
    {
        QFETCH(QString, path);
        QVERIFY2(!QFile::exists(path), qPrintable(path));
    }

    void routeFolderHoldsOnlyTheDefaultStems()
    {
        QDirIterator it(":/images/route", QDir::Files);
        int count = 0;
        while (it.hasNext()) {
            const QString name = QFileInfo(it.next()).fileName();
            QVERIFY2(name.startsWith("DEFAULT_ORLANEX") || name.startsWith("DEFAULT_NOORLANEX") ||
                         name.startsWith("DEFAULT_REPEATER"),
                     qPrintable(name));
            ++count;
        }
        // The prefix check alone would accept an extra suffix and the count alone a foreign stem,
        // so both are needed.
        QCOMPARE(count, 27);
    }
};

QTEST_MAIN(TstMapResources)
#include "tst_mapresources.moc"
