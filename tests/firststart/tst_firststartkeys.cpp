// A first start makes the engine's key pair. The window's thread must not
// wait for it on the way to the launch page: the generation is held up here
// until the test lets it go, and the window has to paint its launch page and
// run its events meanwhile. Once let go, the key files are a whole key pair.
#include "testenv.h"
#include "windowtestfixture.h"

#include "core/installsettings.h"
#include "core/qutils.h"
#include "core/rsakeygen.h"
#include "ui/window/mainwindow.h"

#include <QFileInfo>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <memory>

namespace {

// The held generation: it waits on `letGo` (bounded, so that a generation
// wrongly run on the window's thread ends the wait and the test can say so).
QSemaphore letGo;
std::atomic<bool> generating{false};
std::atomic<bool> generatedOnWindowThread{false};
std::atomic<int> generations{0};
QThread *windowThread = nullptr;

void holdGeneration()
{
    generatedOnWindowThread = QThread::currentThread() == windowThread;
    ++generations;
    generating = true;
    letGo.tryAcquire(1, 5000);
    generating = false;
}

class PaintWatch : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            painted = true;
            paintedWhileGenerating = paintedWhileGenerating || generating;
        }
        return QObject::eventFilter(watched, event);
    }
    bool painted = false;
    bool paintedWhileGenerating = false;
};

bool keyPairComplete(const QString &dir)
{
    FILE *priv = std::fopen(QFile::encodeName(dir + QStringLiteral("/rsa_key.priv")).constData(), "r");
    FILE *pub = std::fopen(QFile::encodeName(dir + QStringLiteral("/rsa_key.pub")).constData(), "r");
    RsaKeyPtr privKey(priv ? rsa_read_pem_private_key(priv) : nullptr);
    RsaKeyPtr pubKey(pub ? rsa_read_pem_public_key(pub) : nullptr);
    if (priv)
        std::fclose(priv);
    if (pub)
        std::fclose(pub);
    return privKey && pubKey && rsa_size(privKey.get()) == 256 && EVP_PKEY_eq(privKey.get(), pubKey.get()) == 1;
}

} // namespace

class TestFirstStartKeys : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        InstallSettings::setFilePath(TestEnv::binDir() + QStringLiteral("/installation.ini"));
        windowThread = QThread::currentThread();
    }

    void cleanup()
    {
        rsa_set_generate_hook(nullptr);
        letGo.release(10);
    }

    void windowRunsWhileKeysAreMade_data()
    {
        QTest::addColumn<bool>("startupChecks");
        QTest::newRow("launch page only") << false;
        QTest::newRow("with the start-up checks") << true;
    }

    void windowRunsWhileKeysAreMade()
    {
        QFETCH(bool, startupChecks);
        WindowTestFixture fixture(QStringLiteral("firststartkeys"));
        fixture.isolate();
        letGo.acquire(letGo.available());
        generations = 0;
        rsa_set_generate_hook(holdGeneration);

        auto window = std::make_unique<MainWindow>(nullptr, WindowTestFixture::quickOptions(startupChecks));
        QVERIFY2(!generatedOnWindowThread, "the key pair was made on the window's thread");
        QTRY_VERIFY(generating.load());

        auto *launch = WindowTestFixture::child<QWidget>(window.get(), "frm_bg");
        QVERIFY(launch);
        PaintWatch watch;
        launch->installEventFilter(&watch);
        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(10);
        QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start();
        window->show();

        // The launch page is painted and the loop keeps turning, all while
        // the generation is still held.
        QTRY_VERIFY(watch.painted);
        QTRY_VERIFY(ticks >= 20);
        QVERIFY2(watch.paintedWhileGenerating, "the launch page was painted only after the key pair was made");
        QVERIFY(generating.load());

        const QString dir = QUtils::getUserDataDir() + QStringLiteral("/zelq");
        QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/rsa_key.priv")));

        // Let go, the generation writes its files, once, as a whole pair.
        letGo.release();
        QTRY_VERIFY(!generating.load());
        QTRY_VERIFY_WITH_TIMEOUT(keyPairComplete(dir), 20000);
        QCOMPARE(generations.load(), 1);
        QVERIFY(!generatedOnWindowThread);
        window.reset();
        QCOMPARE(generations.load(), 1);
    }
};

QTEST_MAIN(TestFirstStartKeys)
#include "tst_firststartkeys.moc"
