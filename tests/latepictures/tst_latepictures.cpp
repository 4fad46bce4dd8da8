#include "ui/widgets/latepictures.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

// A widget's picture arrives with its first show and looks as if its form had
// given it directly; until then the widget holds no picture at all.
class TestLatePictures : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString red, blue;

    static QString write(const QString &path, const QColor &color)
    {
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(color);
        image.save(path, "PNG");
        return path;
    }

    static QColor centre(QWidget *widget)
    {
        const QImage shot = widget->grab().toImage();
        return shot.pixelColor(shot.width() / 2, shot.height() / 2);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        red = write(dir.filePath(QStringLiteral("red.png")), Qt::red);
        blue = write(dir.filePath(QStringLiteral("blue.png")), Qt::blue);
    }

    // Each kind of picture, on a widget shown directly or inside a page of
    // a window shown later.
    void pictureWaitsForFirstShow_data()
    {
        QTest::addColumn<bool>("sheet");
        QTest::addColumn<bool>("nested");
        QTest::newRow("style rule") << true << false;
        QTest::newRow("style rule, in a hidden page") << true << true;
        QTest::newRow("label pixmap") << false << false;
        QTest::newRow("label pixmap, in a hidden page") << false << true;
    }
    void pictureWaitsForFirstShow()
    {
        QFETCH(bool, sheet);
        QFETCH(bool, nested);
        QWidget window;
        window.resize(100, 100);
        auto *page = new QWidget(&window);
        page->setGeometry(0, 0, 100, 100);
        page->setVisible(!nested);
        QWidget *widget = nullptr;
        if (sheet) {
            auto *button = new QPushButton(page);
            button->setStyleSheet(QStringLiteral("QPushButton{border: none;}"));
            button->setProperty(LatePictures::kSheetProperty,
                                QStringLiteral("QPushButton{border-image: url(%1);}").arg(red));
            widget = button;
        } else {
            auto *label = new QLabel(page);
            label->setScaledContents(true);
            label->setProperty(LatePictures::kPixmapProperty, red);
            widget = label;
        }
        widget->setGeometry(10, 10, 16, 16);

        LatePictures::install(&window);
        QCOMPARE(widget->styleSheet(), sheet ? QStringLiteral("QPushButton{border: none;}") : QString());
        if (!sheet)
            QVERIFY(qobject_cast<QLabel *>(widget)->pixmap(Qt::ReturnByValue).isNull());

        window.show();
        if (nested) {
            // The window shows, the page does not: still no picture.
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QVERIFY(!widget->property(sheet ? LatePictures::kSheetProperty : LatePictures::kPixmapProperty)
                         .toString()
                         .isEmpty());
            page->show();
        }
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (sheet) {
            QCOMPARE(widget->styleSheet(),
                     QStringLiteral("QPushButton{border: none;}QPushButton{border-image: url(%1);}").arg(red));
        } else {
            auto *label = qobject_cast<QLabel *>(widget);
            QCOMPARE(label->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_RGB32),
                     QImage(red).convertToFormat(QImage::Format_RGB32));
        }
        QCOMPARE(centre(widget), QColor(Qt::red));

        // Given once: hiding and showing again adds nothing.
        const QString given = widget->styleSheet();
        widget->hide();
        widget->show();
        QCOMPARE(widget->styleSheet(), given);
        QCOMPARE(centre(widget), QColor(Qt::red));
    }

    // A widget already on screen gets its picture at once.
    void visibleWidgetAtOnce()
    {
        QWidget window;
        auto *label = new QLabel(&window);
        label->setScaledContents(true);
        label->setGeometry(0, 0, 16, 16);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        label->setProperty(LatePictures::kPixmapProperty, blue);
        LatePictures::install(&window);
        QVERIFY(!label->pixmap(Qt::ReturnByValue).isNull());
        QCOMPARE(centre(label), QColor(Qt::blue));
    }

    // The picture is there by the widget's first paint, not a frame later.
    void firstPaintHasThePicture()
    {
        QWidget window;
        window.resize(40, 40);
        auto *button = new QPushButton(&window);
        button->setGeometry(0, 0, 16, 16);
        const QString rule = QStringLiteral("QPushButton{border: none; border-image: url(%1);}").arg(blue);
        button->setProperty(LatePictures::kSheetProperty, rule);
        button->hide();
        LatePictures::install(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        struct FirstPaint : QObject {
            bool painted = false;
            QString sheet;
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                if (event->type() == QEvent::Paint && !painted) {
                    painted = true;
                    sheet = static_cast<QWidget *>(watched)->styleSheet();
                }
                return false;
            }
        } watch;
        button->installEventFilter(&watch);
        button->show();
        QTRY_VERIFY(watch.painted);
        QCOMPARE(watch.sheet, rule);
        QCOMPARE(centre(button), QColor(Qt::blue));
    }
};

QTEST_MAIN(TestLatePictures)
#include "tst_latepictures.moc"
