/*
 * Exercises ClientConfig, a key and value store kept in an INI file, through its own calls and
 * through the bytes and mode bits of that file. The program has two roles: main() runs the test
 * class, unless an environment variable names a settings file, in which case the process makes one
 * change there and exits. settingSurvivesAnImmediateExit starts this same executable in that
 * second role and then inspects the file. init() sets the scratch path before each test, and
 * several tests open a second store or a plain INI reader on it to see what really reached the
 * disk.
 */
#include "core/clientconfig.h"
#include "testenv.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QtTest>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The mask keeps the set-id and sticky bits, so a comparison with 0600 also fails on a stray
// special bit. A failed stat gives mode_t(-1), which no masked mode can equal, so a missing file
// fails the comparison as well.
mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

// A file that cannot be opened and an empty file both give an empty array, so callers look for
// expected text rather than for emptiness alone.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Child mode of this program: make one change of the settings and end right
// after it, the way the client's quit paths do (no event loop turn, no
// destructors), so only what that one call wrote is on disk.
const char kChildFileVar[] = "ZELQ_TEST_CHILD_SETTINGS";
const char kChildStepVar[] = "ZELQ_TEST_CHILD_STEP";

// Does not return: the exit code tells the parent whether the step name was known (0) or not (3).
// The store is created with new and left undeleted, so no destructor can write what the single
// call left unwritten.
[[noreturn]] void childChangesAndExits(int argc, char **argv, const QString &path, const QByteArray &step)
{
    QCoreApplication app(argc, argv);
    auto *config = new ClientConfig(path);
    if (step == "set") {
        config->setConfig(QStringLiteral("username"), QStringLiteral("someone@zelqnet.example"));
    } else if (step == "remove") {
        config->remove(QStringLiteral("password"));
    } else if (step == "set after a remove") {
        // The same key is removed and set again, so a removal that is applied late or merged in
        // the wrong order would lose the new value.
        config->remove(QStringLiteral("lanidx"));
        config->setConfig(QStringLiteral("lanidx"), 1);
    } else {
        ::_exit(3);
    }
    ::_exit(0);
}

// Sets the process-wide file creation mask and puts the old one back on scope exit. A failing
// QCOMPARE returns from the test early, and the destructor still restores the mask for the tests
// after it.
struct MaskGuard {
    explicit MaskGuard(mode_t mask) : old(::umask(mask)) {}
    ~MaskGuard() { ::umask(old); }
    mode_t old;
};

} // namespace

class TestClientConfig : public QObject
{
    Q_OBJECT

    QString m_dir;
    QString m_path;

private slots:
    // QtTest calls this before each test function and again before each data row, so one row does
    // not start from another's path setup.
    void init()
    {
        m_dir = TestEnv::scratchDir(QStringLiteral("clientconfig"));
        m_path = m_dir + QStringLiteral("/vpnclient.ini");
    }

    void absentKeys()
    {
        ClientConfig config(m_path);
        // An absent key is told apart from an empty text by isValid() alone: both convert to an
        // empty string and to 0.
        const QVariant v = config.getConfig(QStringLiteral("never_written"));
        QVERIFY(!v.isValid());
        QCOMPARE(v.toString(), QString());
        QCOMPARE(v.toInt(), 0);
        QVERIFY(!config.contains(QStringLiteral("never_written")));
        // Removing an absent key changes nothing.
        config.remove(QStringLiteral("never_written"));
        QVERIFY(!config.contains(QStringLiteral("never_written")));
    }

    // Each row gives a value as the caller passes it and the text the store must hand back, so the
    // integer row expects "1" and not a number.
    void valuesComeBackAsText_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("integer") << "lanidx" << QVariant(1) << "1";
        QTest::newRow("negative integer") << "debug_level" << QVariant(-1) << "-1";
        QTest::newRow("text") << "username" << QVariant(QStringLiteral("someone@zelqnet.example"))
                              << "someone@zelqnet.example";
        QTest::newRow("path with blanks")
            << "conf_dir" << QVariant(QStringLiteral("/Users/a b/Zelq Folder")) << "/Users/a b/Zelq Folder";
        // In an INI file an unquoted comma splits a value into a list and a semicolon starts a
        // comment, so this text survives only if the writer quotes it.
        QTest::newRow("comma, equals, semicolon") << "alias" << QVariant(QStringLiteral("a,b=c;d #e")) << "a,b=c;d #e";
        QTest::newRow("client id") << "client_id" << QVariant(QStringLiteral("mac/811c9dc5")) << "mac/811c9dc5";
        QTest::newRow("empty text") << "password" << QVariant(QString()) << "";
        QTest::newRow("non-Latin text") << "alias" << QVariant(QString::fromUtf8("\xe6\x88\x91\xe7\x9a\x84 Mac"))
                                        << QString::fromUtf8("\xe6\x88\x91\xe7\x9a\x84 Mac");
    }
    void valuesComeBackAsText()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        {
            ClientConfig config(m_path);
            config.setConfig(key, value);
            const QVariant now = config.getConfig(key);
            // The type is checked before any restart too: a store that kept the caller's integer
            // in memory would answer differently before and after a reload.
            QCOMPARE(now.userType(), int(QMetaType::QString));
            QCOMPARE(now.toString(), text);
            QVERIFY(config.contains(key));
        }
        // And after a restart, read by a store of its own.
        ClientConfig again(m_path);
        const QVariant later = again.getConfig(key);
        QCOMPARE(later.userType(), int(QMetaType::QString));
        QCOMPARE(later.toString(), text);
        // Text that is no number converts to 0 on both sides, so this line says something new just
        // for the integer rows, for example "-1" giving -1.
        QCOMPARE(later.toInt(), value.toInt());
    }

    void changesReplaceAndRemove()
    {
        ClientConfig config(m_path);
        config.setConfig(QStringLiteral("new_version"), QStringLiteral("1.1.0.14"));
        config.setConfig(QStringLiteral("new_package"), QStringLiteral("/tmp/Zelqnet-install.pkg"));
        config.setConfig(QStringLiteral("new_version"), QStringLiteral("1.1.0.15"));
        config.remove(QStringLiteral("new_package"));
        QCOMPARE(config.getConfig(QStringLiteral("new_version")).toString(), QStringLiteral("1.1.0.15"));
        QVERIFY(!config.getConfig(QStringLiteral("new_package")).isValid());

        // The file holds plain keys, readable by any INI reader.
        QSettings plain(m_path, QSettings::IniFormat);
        QCOMPARE(plain.value(QStringLiteral("new_version")).toString(), QStringLiteral("1.1.0.15"));
        QVERIFY(!plain.contains(QStringLiteral("new_package")));
        // QSettings treats the keys of the [General] section as top-level and does not list it as
        // a group, so an empty list means that no key was put under another section.
        QVERIFY(plain.childGroups().isEmpty());
    }

    void defaultFileInTheUserDataFolder()
    {
        // The data folder's parents need not exist yet.
        const QString home = TestEnv::isolateDataHome(QStringLiteral("clientconfig")) + QStringLiteral("/a/b");
        // Has to be set before the store is built, because the default path is derived from this
        // variable.
        qputenv("XDG_DATA_HOME", QFile::encodeName(home));
        const QString expected = home + QStringLiteral("/Zelqnet/vpnclient.ini");
        ClientConfig config;
        QCOMPARE(config.filePath(), expected);
        config.setConfig(QStringLiteral("seed_server"), QStringLiteral("api.zelqnet.example"));
        QVERIFY(fileBytes(expected).contains("seed_server=api.zelqnet.example"));
    }

    void fileReadableByItsOwnerOnly()
    {
        // Even with a mask that lets everything through.
        MaskGuard guard{0};
        {
            ClientConfig config(m_path);
            // Checked before the first setConfig, so the constructor itself must already have
            // created the file with the private mode.
            QCOMPARE(int(modeOf(m_path)), 0600);
            // The mode has to hold over repeated writes and a removal, since a store that replaces
            // its file on each change creates new permissions each time.
            for (int i = 0; i < 5; ++i)
                config.setConfig(QStringLiteral("password"), QStringLiteral("%1").arg(i));
            config.remove(QStringLiteral("password"));
            QCOMPARE(int(modeOf(m_path)), 0600);

            // Deleted behind the store's back: made again, private again.
            QVERIFY(QFile::remove(m_path));
            config.setConfig(QStringLiteral("username"), QStringLiteral("x"));
            QCOMPARE(int(modeOf(m_path)), 0600);
            QCOMPARE(config.getConfig(QStringLiteral("username")).toString(), QStringLiteral("x"));
        }
        // A file left readable by others is narrowed when the store opens it.
        QVERIFY(::chmod(QFile::encodeName(m_path).constData(), 0644) == 0);
        // Opening alone must narrow 0644 to 0600 and keep the stored value; nothing is written to
        // the store between here and the mode check.
        ClientConfig config(m_path);
        QCOMPARE(int(modeOf(m_path)), 0600);
        QCOMPARE(config.getConfig(QStringLiteral("username")).toString(), QStringLiteral("x"));
    }

    void settingSurvivesAnImmediateExit_data()
    {
        QTest::addColumn<QByteArray>("step");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        // The first list must be found in the file after the child has ended, the second must not.
        // The password line in this row shows that a change keeps the keys it does not touch.
        QTest::newRow("a set") << QByteArray("set") << QByteArray("password=00ff\n")
                               << QStringList{"username=someone@zelqnet.example", "password=00ff"} << QStringList();
        QTest::newRow("a remove") << QByteArray("remove") << QByteArray("password=00ff\nusername=a\n")
                                  << QStringList{"username=a"} << QStringList{"password"};
        QTest::newRow("a set after a remove") << QByteArray("set after a remove") << QByteArray("lanidx=0\n")
                                              << QStringList{"lanidx=1"} << QStringList{"lanidx=0"};
    }

    void settingSurvivesAnImmediateExit()
    {
        QFETCH(QByteArray, step);
        QFETCH(QByteArray, before);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        {
            QFile f(m_path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // The file is written by hand and closed before the child starts, so the child opens
            // existing settings instead of creating them.
            f.write("[General]\n" + before);
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // These two variables switch the child to its other role in main(); without the first one
        // it would run the whole test suite again.
        env.insert(QLatin1String(kChildFileVar), m_path);
        env.insert(QLatin1String(kChildStepVar), QString::fromLatin1(step));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForFinished(30000));
        // A crash is told apart from an exit first, because the exit code means nothing after a
        // crash.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);

        const QByteArray text = fileBytes(m_path);
        for (const QString &line : present)
            QVERIFY2(text.contains(line.toUtf8()), text.constData());
        for (const QString &part : absent)
            QVERIFY2(!text.contains(part.toUtf8()), text.constData());
    }

    void usedFromThreeThreadsAtOnce()
    {
        ClientConfig config(m_path);
        constexpr int kRounds = 40;
        std::atomic<int> torn{0};
        std::atomic<int> missing{0};
        // Each thread writes its own key with values that carry their own
        // check ("n:n"), a shared key, and reads the others' keys.
        auto work = [&](int self) {
            // Rounds start at 1 and end at kRounds, so the last value each thread stores under its
            // own key is "40:40".
            for (int i = 1; i <= kRounds; ++i) {
                config.setConfig(QStringLiteral("t%1").arg(self), QStringLiteral("%1:%1").arg(i));
                config.setConfig(QStringLiteral("shared"), QStringLiteral("%1-%2").arg(self).arg(i));
                // No other thread writes this key, so the value read back must be the one just
                // set, whatever the others do meanwhile.
                if (config.getConfig(QStringLiteral("t%1").arg(self)).toString() != QStringLiteral("%1:%1").arg(i))
                    ++missing;
                for (int other = 0; other < 3; ++other) {
                    const QString v = config.getConfig(QStringLiteral("t%1").arg(other)).toString();
                    const QStringList halves = v.split(QLatin1Char(':'));
                    // An empty text is allowed, as the other thread may not have written yet.
                    // "7:7" passes, while "7:8" or a cut "7" counts as torn.
                    if (!v.isEmpty() && (halves.size() != 2 || halves.at(0) != halves.at(1)))
                        ++torn;
                }
                if (i % 10 == 0)
                    config.remove(QStringLiteral("gone%1").arg(self));
                (void)config.contains(QStringLiteral("conf_dir"));
            }
        };
        // Plain threads: the thread checker sees their start and join.
        std::thread threads[3];
        for (int t = 0; t < 3; ++t)
            threads[t] = std::thread(work, t);
        for (auto &t : threads)
            t.join();
        QCOMPARE(torn.load(), 0);
        QCOMPARE(missing.load(), 0);

        ClientConfig reread(m_path);
        for (int t = 0; t < 3; ++t)
            QCOMPARE(reread.getConfig(QStringLiteral("t%1").arg(t)).toString(), QStringLiteral("%1:%1").arg(kRounds));
        const QString shared = reread.getConfig(QStringLiteral("shared")).toString();
        // The last write to the shared key is some thread's last round, so "0-40", "1-40" and
        // "2-40" are the possible results; an earlier round here would mean that a newer value was
        // overwritten by an older one.
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-2]-%1$").arg(kRounds)).match(shared).hasMatch(),
                 qPrintable(shared));
    }

    void unwritableFileIsSurvived()
    {
        // A folder where the file should be: reported in the log, and the
        // calls return.
        QVERIFY(QDir().mkpath(m_path));
        ClientConfig config(m_path);
        config.setConfig(QStringLiteral("username"), QStringLiteral("x"));
        config.remove(QStringLiteral("username"));
        QVERIFY(!config.getConfig(QStringLiteral("username")).isValid());
        QVERIFY(QFileInfo(m_path).isDir());
    }

    void singletonPointer()
    {
        // Holds only while the earlier tests leave no store alive, so a test that leaks a
        // ClientConfig in this process breaks this line.
        QCOMPARE(Singleton<ClientConfig>::msSingleton, static_cast<ClientConfig *>(nullptr));
        auto *first = new ClientConfig(m_path);
        QCOMPARE(Singleton<ClientConfig>::msSingleton, first);
        auto *second = new ClientConfig(m_dir + QStringLiteral("/other.ini"));
        // The pointer follows the object constructed last.
        QCOMPARE(Singleton<ClientConfig>::msSingleton, second);
        // Destroying the older object leaves the newer one reachable.
        delete first;
        QCOMPARE(Singleton<ClientConfig>::msSingleton, second);
        Singleton<ClientConfig>::msSingleton->setConfig(QStringLiteral("k"), 1);
        delete second;
        QCOMPARE(Singleton<ClientConfig>::msSingleton, static_cast<ClientConfig *>(nullptr));
    }
};

int main(int argc, char **argv)
{
    // Decided before any application object exists, because the child branch creates its own
    // QCoreApplication and a process may hold just one.
    const QByteArray childFile = qgetenv(kChildFileVar);
    if (!childFile.isEmpty())
        childChangesAndExits(argc, argv, QFile::decodeName(childFile), qgetenv(kChildStepVar));
    QCoreApplication app(argc, argv);
    TestClientConfig test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_clientconfig.moc"
