// Engine packages as the update reads them: what is taken from an archive,
// what makes the whole package refused, and that a refused package leaves
// nothing behind.
#include "engine/enginepackage.h"
#include "testenv.h"
#include "zipwriter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

namespace {

// 200 copies of a 22-byte text make 4400 bytes, and kCli has 50 of 19 bytes, 950 in all. The
// repeats give deflate something to shrink, and the different texts would show two programs
// written under each other's names.
const QByteArray kEngine = QByteArray("#!/bin/sh\necho engine\n").repeated(200);
const QByteArray kCli = QByteArray("#!/bin/sh\necho cli\n").repeated(50);

// The names each unpack call is given as the whole content of a package: a member outside this
// list is refused as unexpected, a listed one that is absent as missing.
QStringList programs()
{
    return {QStringLiteral("zelqd"), QStringLiteral("zelqcli")};
}

// Gives lowercase hex, the form in which unpack fills its map of hashes.
QByteArray sha(const QByteArray &b)
{
    return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex();
}

// QDir::System is needed because Qt leaves out a link whose target does not exist without it, and
// neverWritesThroughWhatIsThere leaves just such a link. Hidden entries count too, so a leftover
// dot file would be noticed.
QStringList folderContent(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

// The good cases check content, modes and hashes; the refusal cases share one body that checks the
// error text and the empty folder. Each takes its target from freshFolder, so the cases do not
// depend on each other's files.
class TestEnginePackage : public QObject
{
    Q_OBJECT

    QString m_scratch;
    // The rows of one test use the same name, so the folder is emptied first; otherwise files from
    // one row would be found by the next.
    QString freshFolder(const QString &name)
    {
        const QString dir = m_scratch + QLatin1Char('/') + name;
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        return dir;
    }

private slots:
    void initTestCase() { m_scratch = TestEnv::scratchDir(QStringLiteral("enginepackage")); }

    void unpacksTheProgramsAsVerified_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::newRow("deflated") << false;
        QTest::newRow("stored") << true;
    }
    void unpacksTheProgramsAsVerified()
    {
        QFETCH(bool, stored);
        // Neither 0644 nor 0700 is the expected 0755, so the right mode cannot have come from the
        // archive. The permission check masks with 0x7077 to drop Qt's 0x0700 bits, which tell
        // what the current user may do.
        const QByteArray zip =
            ZipWriter().file("zelqd", kEngine, 0644, stored).file("zelqcli", kCli, 0700, stored).bytes();
        const QString dir = freshFolder(QStringLiteral("ok"));
        QMap<QString, QByteArray> hashes;
        QString error;
        QVERIFY2(EnginePackage::unpack(zip, programs(), dir, &hashes, &error), qPrintable(error));
        // The listing is sorted by name, so zelqcli comes first. It is compared whole, which also
        // rules out temporary files left beside the programs.
        QCOMPARE(folderContent(dir), (QStringList{"zelqcli", "zelqd"}));
        QFile engine(dir + QStringLiteral("/zelqd"));
        QVERIFY(engine.open(QIODevice::ReadOnly));
        QCOMPARE(engine.readAll(), kEngine);
        // The archive's own modes do not count: every program is 0755.
        for (const QString &p : programs())
            QCOMPARE(QFileInfo(dir + QLatin1Char('/') + p).permissions() & QFileDevice::Permissions(0x7077),
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                         QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
        QCOMPARE(hashes.value(QStringLiteral("zelqd")), sha(kEngine));
        QCOMPARE(hashes.value(QStringLiteral("zelqcli")), sha(kCli));
    }

    // An archive made by the common zip tool reads the same way.
    void readsArchivesOfTheZipTool()
    {
        const QString zipTool = QStandardPaths::findExecutable(QStringLiteral("zip"));
        if (zipTool.isEmpty())
            QSKIP("no zip tool");
        const QString src = freshFolder(QStringLiteral("zip-src"));
        for (const auto &p :
             {qMakePair(QStringLiteral("zelqd"), kEngine), qMakePair(QStringLiteral("zelqcli"), kCli)}) {
            // The file object ends with each turn of the loop, which flushes and closes the file
            // before the zip tool reads it.
            QFile f(src + QLatin1Char('/') + p.first);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(p.second);
        }
        const QString archive = m_scratch + QStringLiteral("/tool.zip");
        // The zip tool adds to an archive that already exists, so one from an earlier run has to
        // go first.
        QFile::remove(archive);
        QProcess zip;
        // Running inside the source folder stores the members as plain names; with a folder part
        // they would be refused as unexpected.
        zip.setWorkingDirectory(src);
        zip.start(zipTool, {QStringLiteral("-q"), QStringLiteral("-X"), archive, QStringLiteral("zelqd"),
                            QStringLiteral("zelqcli")});
        QVERIFY(zip.waitForFinished(30000));
        QCOMPARE(zip.exitCode(), 0);
        QFile f(archive);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString dir = freshFolder(QStringLiteral("tool"));
        QString error;
        QVERIFY2(EnginePackage::unpack(f.readAll(), programs(), dir, nullptr, &error), qPrintable(error));
        QFile engine(dir + QStringLiteral("/zelqd"));
        QVERIFY(engine.open(QIODevice::ReadOnly));
        QCOMPARE(engine.readAll(), kEngine);
    }

    void refusesThePackage_data()
    {
        QTest::addColumn<QByteArray>("zip");
        QTest::addColumn<QString>("reason");
        // A complete, valid package to which a row adds one bad member, so that member alone must
        // be what gets the package refused.
        const auto both = [] { return ZipWriter().file("zelqd", kEngine).file("zelqcli", kCli); };
        QTest::newRow("link member") << ZipWriter().link("zelqd", "/bin/sh").file("zelqcli", kCli).bytes()
                                     << "is a link";
        QTest::newRow("link beside") << both().link("zelq-up", "/etc/passwd").bytes() << "is a link";
        QTest::newRow("unexpected member") << both().file("ZelqDaemon", "evil").bytes() << "unexpected member";
        QTest::newRow("dot dot") << ZipWriter().file("../zelqd", kEngine).file("zelqcli", kCli).bytes() << "leads out";
        // a/.. cancels out and the second .. then climbs above the folder, so looking at the start
        // of the name is not enough.
        QTest::newRow("dot dot inside") << both().file("a/../../x", "x").bytes() << "leads out";
        QTest::newRow("absolute") << both().file("/usr/local/bin/zelqd", kEngine).bytes() << "absolute";
        QTest::newRow("folder part") << ZipWriter().file("bin/zelqd", kEngine).file("zelqcli", kCli).bytes()
                                     << "unexpected member";
        QTest::newRow("folder") << both().folder("zelqd.d").bytes() << "is a folder";
        QTest::newRow("twice") << both().file("zelqd", "again").bytes() << "appears twice";
        QTest::newRow("missing") << ZipWriter().file("zelqd", kEngine).bytes() << "is missing";
        QByteArray badCrc = both().bytes();
        // A ZIP local header has 30 bytes and the name zelqd 5, so without an extra field the data
        // begins at offset 35. XOR with a value other than zero is certain to change the byte.
        badCrc[40] = char(badCrc[40] ^ 0x55); // inside the first member's data
        QTest::newRow("damaged data") << badCrc << "zelqd";
        // The end record closes a ZIP archive, so the first 100 bytes cannot contain it.
        QTest::newRow("cut short") << both().bytes().left(100) << "end record";
        QTest::newRow("no zip") << QByteArray("<html>not found</html>") << "end record";
        // The directory names the program, the member's own header a path out
        // of the folder: a reader that goes by the local header would write
        // there.
        QTest::newRow("local name leads out")
            << ZipWriter().file("zelqd", kEngine).localName("../zelqd").file("zelqcli", kCli).bytes() << "differs";
        QTest::newRow("local name of another program")
            << ZipWriter().file("zelqd", kEngine).file("zelqcli", kCli).localName("zelqd").bytes() << "differs";
    }
    void refusesThePackage()
    {
        QFETCH(QByteArray, zip);
        QFETCH(QString, reason);
        const QString dir = freshFolder(QStringLiteral("refused"));
        QString error;
        QVERIFY(!EnginePackage::unpack(zip, programs(), dir, nullptr, &error));
        // The text is checked as well, since a package refused for some other reason would
        // otherwise pass for the right result.
        QVERIFY2(error.contains(reason), qPrintable(error));
        // Holds also where a good member comes before the bad one, as in the missing and twice
        // rows: no program from a refused package may stay.
        QCOMPARE(folderContent(dir), QStringList());
    }

    // A file (or a link) already in the staging folder is never written
    // through; the package is refused and the folder keeps only it.
    void neverWritesThroughWhatIsThere()
    {
        const QString dir = freshFolder(QStringLiteral("occupied"));
        const QString outside = m_scratch + QStringLiteral("/outside");
        QFile::remove(outside);
        // The link points to a file that was just removed. Opening zelqcli for writing through the
        // link would create that file, which is what the check on outside looks for.
        QVERIFY(QFile::link(outside, dir + QStringLiteral("/zelqcli")));
        QString error;
        // zelqd comes first and its name is free, so it could be written before zelqcli clashes;
        // the final listing shows that it does not stay.
        QVERIFY(!EnginePackage::unpack(ZipWriter().file("zelqd", kEngine).file("zelqcli", kCli).bytes(), programs(),
                                       dir, nullptr, &error));
        QVERIFY(!QFileInfo::exists(outside));
        QCOMPARE(folderContent(dir), QStringList{"zelqcli"});
    }
};

QTEST_GUILESS_MAIN(TestEnginePackage)
#include "tst_enginepackage.moc"
