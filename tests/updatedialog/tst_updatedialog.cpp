// UpdateDialog on its own: the release answers and what they decide, the
// texts a person sees, and the installer road end to end against the test
// cloud (download, checksums, the kept installer, the opener). The engine
// road with the helper daemon is in the engine end-to-end test.
#include "cloud/cloudapi.h"
#include "cloud/qhttpclient.h"
#include "core/clientconfig.h"
#include "core/installsettings.h"
#include "core/platform.h"
#include "core/qutils.h"
#include "engine/zelqcontrol.h"
#include "logcapture.h"
#include "stuckprocessentry.h"
#include "testcloudfixture.h"
#include "testenv.h"
#include "ui/dialogs/updatedialog.h"
#include "zipwriter.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSslConfiguration>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

namespace {

// The cloud offers the package under this name, while the dialog keeps its copy as
// Zelqnet-install.pkg. Paths built from this constant therefore speak of the cloud's side, those
// built with dataFile() of the kept side.
const char kPackage[] = "Zelqnet-install-1.1.0.15.pkg";

QByteArray packageBytes()
{
    return QByteArray("xar!installer of 1.1.0.15\n").repeated(4000);
}

// Gives lower-case hex, as toHex() does. Cases that want to show that letter case does not matter
// convert it themselves before they put it into a release.
QString md5(const QByteArray &b)
{
    return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Md5).toHex());
}

// Wraps the data in the cloud's envelope. The code here stands inside the JSON body and is
// separate from the success flag that slot_http_finish() takes, so answer(x, 500) passed with true
// means an exchange that worked but carried a refusal.
QString answer(const QJsonObject &data, int code = 200)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"code", code}, {"data", data}}).toJson());
}

// An installer release (kind 0) for answers handed straight to slot_http_finish(). Its location
// and checksum are fillers, so it suits cases about the answer itself; a case that needs the file
// to arrive uses installerRelease() with setReleases().
QJsonObject installer(const QString &version, const QString &note = QString())
{
    return QJsonObject{{"version", version},
                       {"location", "https://127.0.0.1:1/p.pkg"},
                       {"checksum", "00"},
                       {"kind", 0},
                       {"releaseNote", note}};
}

QJsonObject engine(const QString &version, const QString &depend)
{
    return QJsonObject{{"version", version},
                       {"location", "https://127.0.0.1:1/e.zip"},
                       {"checksum", "00"},
                       {"kind", 1},
                       {"dependVersion", depend}};
}

} // namespace

// The cloud, the settings and the client objects are created once and shared by all cases, while
// init() makes a new dialog for each case and each data row. What a case leaves in the shared
// objects reaches the next one unless init() or the case itself takes it back.
class TestUpdateDialog : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestCloudFixture> fixture;
    // Cases seed what the dialog should find, such as zelqd_version, and read back through the
    // same object what the dialog recorded, such as new_version. It lives for the whole run, hence
    // the removal of keys in init().
    std::unique_ptr<ClientConfig> config;
    // The cases use it directly for one purpose: to let waitForQueuedRequests() settle the traffic
    // before requests are counted.
    std::unique_ptr<QHttpClient> http;
    // The engine case sets the sign-in state here and must set it back to false, because the
    // object outlives the case.
    std::unique_ptr<CloudApi> api;
    std::unique_ptr<UpdateDialog> dialog;
    // Folder whose files the test cloud serves below /packages/. A case publishes a file of its
    // own by writing it here and naming it in the release's "file".
    QString packages;
    // Stands in for the system's process table: one folder per process, named by its pid, with a
    // cmdline file and, for the engine, an exe link. Removing the folder makes all listed
    // processes end at once.
    QString procView;
    // Paths handed to the opener that initTestCase() installs, in order. Its size tells how often
    // an installer was opened, its content which file.
    QStringList opened;

    // Looks a widget up by its object name in the form. A name the form does not have gives a null
    // pointer, which the callers use at once, so a widget renamed in the form must be renamed here
    // too.
    template <typename T> T *child(const char *name) { return dialog->findChild<T *>(QLatin1String(name)); }
    QString text(const char *label) { return child<QLabel>(label)->text(); }

    // The cloud's releases: the installer package file with its real MD5
    // unless another is given.
    void setReleases(const QJsonArray &releases)
    {
        // Reads the whole world, changes two entries and writes it back, so the rest of the demo
        // world stays as it was. The releases array replaces the previous one, and a second call
        // within a case republishes.
        QJsonObject world = fixture->cloud().world();
        world.insert(QStringLiteral("releases"), releases);
        world.insert(QStringLiteral("packagesDir"), packages);
        fixture->cloud().setWorld(world);
    }
    // The release as the cloud holds it, with a "file" instead of a location. Cases take this as
    // the good release and then insert one key, such as sha256, signature or location, to make
    // exactly that property differ.
    QJsonObject installerRelease(const QString &checksum = QString())
    {
        return QJsonObject{{"kind", 0},           {"version", "1.1.0.15"}, {"file", kPackage}, {"checksum", checksum},
                           {"dependVersion", ""}, {"releaseNote", "Fixes"}};
    }
    // The query is compared as a whole string, so "type=4" counts the plain checks and leaves out
    // the follow-ups "type=4&kind=0". An empty argument counts both: two checks with one follow-up
    // each give 4.
    int releaseRequests(const QString &query = QString())
    {
        int n = 0;
        for (const TestCloudRequest &r : fixture->cloud().requestsTo(QStringLiteral("/zelq/release/get")))
            if (query.isEmpty() || r.query == query)
                ++n;
        return n;
    }
    // Counts fetches of the package itself. The signature has its own path with ".sig" at the end
    // and is counted apart from it.
    int packageRequests() { return fixture->cloud().requestsTo(QStringLiteral("/packages/") + kPackage).size(); }
    // A path in the user data folder, where the dialog keeps its downloads.
    // TestEnv::isolateDataHome() must have run before, or this would be the real user's folder.
    QString dataFile(const char *name) { return QUtils::getUserDataDir() + QLatin1Char('/') + QLatin1String(name); }
    // A missing key and an empty value both read as an empty string here. Where the difference
    // matters, the cases ask getConfig() for isValid() instead.
    QString setting(const char *key) { return config->getConfig(QLatin1String(key)).toString(); }
    // A check as the main window makes it after sign-in: the dialog checks,
    // and a newer installer is downloaded at once.
    bool checkAsMainWindow(int answersBefore)
    {
        dialog->slot_checkUpdate();
        return QTest::qWaitFor(
            [&] {
                return answersBefore < releaseRequests() &&
                       !child<QStackedWidget>("stackedWidget")->currentWidget()->objectName().contains("check");
            },
            10000);
    }
    // Adds one process to the table, with its arguments separated by NUL bytes as in /proc.
    // Callers give literals with an explicit length, since a QByteArray made from a plain C string
    // would end at the first NUL.
    void listProcess(const QString &pid, const QByteArray &cmdline)
    {
        QDir().mkpath(procView + QLatin1Char('/') + pid);
        QFile f(procView + QLatin1Char('/') + pid + QStringLiteral("/cmdline"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(cmdline);
        // The engine counts as this installation's (root's, its program the
        // program folder's) only through its executable, not its name.
        const QByteArray argv0 = cmdline.left(cmdline.indexOf('\0'));
        // A symbolic link can be made without its target being there, so no engine has to exist in
        // the program folder for the process to count as this installation's.
        if (argv0 == "zelqd")
            QFile::link(Platform::programFolder() + QStringLiteral("/zelqd"),
                        procView + QLatin1Char('/') + pid + QStringLiteral("/exe"));
    }

private slots:
    // QtTest runs this once before all cases and skips them if a check in it fails, so the cases
    // may rely on the package, the cloud and the client objects being there.
    void initTestCase()
    {
        // Has to come first: the settings and the data folder used below must already point into
        // the isolated home when they are first touched.
        TestEnv::isolateDataHome(QStringLiteral("updatedialog"));
        const QString scratch = TestEnv::scratchDir(QStringLiteral("updatedialog-files"));
        packages = scratch + QStringLiteral("/packages");
        procView = scratch + QStringLiteral("/proc");
        QDir().mkpath(packages);
        QFile pkg(packages + QLatin1Char('/') + QLatin1String(kPackage));
        QVERIFY(pkg.open(QIODevice::WriteOnly));
        pkg.write(packageBytes());
        // Closed before the cloud starts, so that the buffered bytes are on disk when the package
        // is first served or hashed.
        pkg.close();

        fixture = std::make_unique<TestCloudFixture>(QStringLiteral("updatedialog"));
        QString error;
        QVERIFY2(fixture->start(TestCloudFixture::demoWorld(), TestCloudFixture::Certificate::Trusted, &error),
                 qPrintable(error));
        config = std::make_unique<ClientConfig>();
        // The client learns the test cloud's address from this setting. It is taken from the
        // running fixture, so start() comes before it, and the client objects are created after
        // it.
        config->setConfig(QStringLiteral("seed_server"), fixture->hostAndPort());
        http = std::make_unique<QHttpClient>();
        api = std::make_unique<CloudApi>();
        // Nothing really opens; the process checks see only the test's table.
        Platform::setFileOpener([this](const QString &path) {
            // Recording the path is all that happens, so the cases can check both the number of
            // openings and which file was meant.
            opened << path;
            return true;
        });
        // From here on the checks for a running engine or an open installer read the folders made
        // by listProcess(). A process of the machine that happens to run the tests cannot change a
        // result.
        Platform::setProcRoot(procView);
    }

    // Runs before each case and each data row. It takes back what the previous one may have left
    // in the shared objects first and creates the dialog last, so the new dialog meets the clean
    // state from its constructor on.
    void init()
    {
        // A process left over would change the next case: a listed engine makes an installation
        // wait, and a listed installer keeps the package from being opened.
        QDir(procView).removeRecursively();
        QDir().mkpath(procView);
        opened.clear();
        for (const char *key :
             {"new_version", "new_package", "zelqd_version", "update_failed_release", "update_opened_installer"})
            config->remove(QLatin1String(key));
        // With a kept installer still in place the dialog could open that one instead of
        // downloading, and the counts of package requests would be off by one.
        QFile::remove(dataFile("Zelqnet-install.pkg"));
        // A delay set for one case would otherwise slow the downloads of the following ones.
        fixture->cloud().clearRules();
        fixture->cloud().clearRequests();
        dialog = std::make_unique<UpdateDialog>();
        // Plain default timings. The engine cases replace them with short ones, because their
        // steps would otherwise take too long for a test.
        UpdateDialog::Timings t;
        dialog->setTimings(t);
    }
    // QtTest calls this after a failed row too, so a dialog with a download or timer under way
    // does not live on into the next row.
    void cleanup() { dialog.reset(); }
    // The opener's function refers to this test object and is taken back first. The fixture goes
    // last, after the client objects that talk to it.
    void cleanupTestCase()
    {
        Platform::setFileOpener(nullptr);
        Platform::setProcRoot(QString());
        api.reset();
        http.reset();
        config.reset();
        fixture.reset();
    }

    // The rows sit on both sides of each change of unit. Units step by 1024, and the larger one
    // starts at exactly its own size: 1023 is still bytes, 1024 is "1.00 KB".
    void formatsRatesAndSizes_data()
    {
        QTest::addColumn<bool>("rate");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("rate 0") << true << 0.0 << "0.00 Bytes/S";
        // A negative rate is shown as zero, not with a minus sign.
        QTest::newRow("rate negative") << true << -5.0 << "0.00 Bytes/S";
        QTest::newRow("rate 1023") << true << 1023.0 << "1023.00 Bytes/S";
        QTest::newRow("rate 1024") << true << 1024.0 << "1.00 KB/S";
        // The unit is chosen before the number is rounded. 1048575 is one below a megabyte, so it
        // stays in KB, and 1048575 / 1024 = 1023.999 is then rounded to "1024.00".
        QTest::newRow("rate 1048575") << true << 1048575.0 << "1024.00 KB/S";
        QTest::newRow("rate 1048576") << true << 1048576.0 << "1.00 MB/S";
        // 1500000 / 1048576 = 1.4305, shown as 1.43; a division by one million would give 1.50.
        QTest::newRow("rate 1.5 million") << true << 1500000.0 << "1.43 MB/S";
        QTest::newRow("rate 1 GiB") << true << 1073741824.0 << "1.00 GB/S";
        // Unlike a rate, a size of zero or less carries no unit, but the blank before the unit
        // stays. The expected text therefore ends in a space that must not be trimmed away.
        QTest::newRow("size 0") << false << 0.0 << "0.00 ";
        QTest::newRow("size -1") << false << -1.0 << "0.00 ";
        QTest::newRow("size 1023") << false << 1023.0 << "1023.00 Bytes";
        QTest::newRow("size 1024") << false << 1024.0 << "1.00 KB";
        // The same rounding as for rates: one byte below a gigabyte is 1023.999999 MB and reads
        // "1024.00 MB".
        QTest::newRow("size 1073741823") << false << 1073741823.0 << "1024.00 MB";
        QTest::newRow("size 1073741824") << false << 1073741824.0 << "1.00 GB";
    }
    void formatsRatesAndSizes()
    {
        QFETCH(bool, rate);
        QFETCH(double, value);
        QFETCH(QString, expected);
        // Sizes go through double because the rows share one column for both functions. The whole
        // numbers used here are far below 2^53, so the conversion to qint64 loses nothing.
        QCOMPARE(rate ? dialog->calculateSpeed(value) : dialog->bytesToString(qint64(value)), expected);
    }

    void handlesReleaseAnswers_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("installed"); // zelqd_version
        QTest::addColumn<QString>("newVersion");
        QTest::addColumn<QString>("info");
        QTest::addColumn<bool>("isNew");
        QTest::addColumn<bool>("download");
        const QString latest = QStringLiteral("You already have the latest version.");
        // 15 is greater than 14 in the last part, so this is new. Still no download: the dialog
        // announces an installer and leaves the start to whoever listens to sig_updateVersion, as
        // the cases further down do.
        QTest::newRow("newer installer") << answer(installer("1.1.0.15", "Fixes")) << ""
                                         << "1.1.0.15"
                                         << "Fixes" << true << false;
        QTest::newRow("same installer") << answer(installer("1.1.0.14", "x")) << ""
                                        << "1.1.0.14" << latest << false << false;
        // Parts are compared as numbers. As text "9" would come after "14", and this older release
        // would be offered as an update.
        QTest::newRow("older by number") << answer(installer("1.1.0.9", "x")) << ""
                                         << "1.1.0.9" << latest << false << false;
        QTest::newRow("fewer parts") << answer(installer("1.2", "x")) << ""
                                     << "1.2" << latest << false << false;
        QTest::newRow("more parts") << answer(installer("1.1.0.14.1", "x")) << ""
                                    << "1.1.0.14.1" << latest << false << false;
        QTest::newRow("engine as assumed") << answer(engine("133_g08c40084", "1.1.0.10")) << ""
                                           << "1.1.0.10" << latest << false << false;
        // 133 is above the recorded 130, so the download starts within the slot itself. The user
        // is not asked, which is why isNew stays false and the update button stays hidden.
        QTest::newRow("engine differs") << answer(engine("133_g08c40084", "1.1.0.10")) << "130_g11111111"
                                        << "1.1.0.10" << latest << false << true;
        // Never backwards, and a build number decides, as a number.
        QTest::newRow("older engine") << answer(engine("132_gabcdef12", "1.1.0.10")) << ""
                                      << "1.1.0.10" << latest << false << false;
        // Build 133 equals the assumed 133. The hash after the underscore does not make a release
        // newer.
        QTest::newRow("same build, other hash") << answer(engine("133_gabcdef12", "1.1.0.10")) << ""
                                                << "1.1.0.10" << latest << false << false;
        // 1000 is above 999 as a number, though it would sort before it as text. The row below
        // turns the two around and expects no download.
        QTest::newRow("newer by a digit more") << answer(engine("1000_gabcdef12", "1.1.0.10")) << "999_g11111111"
                                               << "1.1.0.10" << latest << false << true;
        QTest::newRow("older by a digit less") << answer(engine("999_gabcdef12", "1.1.0.10")) << "1000_g11111111"
                                               << "1.1.0.10" << latest << false << false;
        // A recorded version of no known form counts as the one assumed.
        QTest::newRow("recorded version of no form") << answer(engine("132_gabcdef12", "1.1.0.10")) << "junk"
                                                     << "1.1.0.10" << latest << false << false;
        // Without a build marker of its own, an install could never be told
        // from a failed one.
        QTest::newRow("engine without marker") << answer(engine("133_", "1.1.0.10")) << "130_g11111111"
                                               << "1.1.0.10" << latest << false << false;
        // An empty version cannot be compared, so nothing is fetched even though an older engine
        // is recorded.
        QTest::newRow("engine of no form") << answer(engine("", "1.1.0.10")) << "130_g11111111"
                                           << "1.1.0.10" << latest << false << false;
        QTest::newRow("engine needs newer app") << answer(engine("134_gabcdef12", "1.1.0.20")) << "130_g11111111"
                                                << "N/A"
                                                << "" << false << false;
        // "1.1.1" cannot be compared with "1.1.0.14": not met, so not installed.
        QTest::newRow("engine depends on other parts") << answer(engine("134_gabcdef12", "1.1.1")) << "130_g11111111"
                                                       << "N/A"
                                                       << "" << false << false;
        // A successful answer without data means that there is no release to offer. It reads as up
        // to date and is still announced once, unlike the failures in ignoresOtherAnswers().
        QTest::newRow("no data") << QStringLiteral("{\"code\":200}") << ""
                                 << "" << latest << false << false;
    }
    // Calls the slot with a ready answer, so the result does not depend on the cloud. The checks
    // follow at once, without running events, which shows that the dialog has decided by the time
    // the slot returns.
    void handlesReleaseAnswers()
    {
        QFETCH(QString, data);
        QFETCH(QString, installed);
        QFETCH(QString, newVersion);
        QFETCH(QString, info);
        QFETCH(bool, isNew);
        QFETCH(bool, download);
        // An empty column must leave the key absent rather than store an empty string, because the
        // rows with it are about the version assumed when none is recorded.
        if (!installed.isEmpty())
            config->setConfig(QStringLiteral("zelqd_version"), installed);
        QSignalSpy updates(dialog.get(), &UpdateDialog::sig_updateVersion);
        dialog->slot_http_finish(data, true, QStringLiteral("getAppRelease"));
        QCOMPARE(child<QStackedWidget>("stackedWidget")->currentWidget()->objectName(), QStringLiteral("page_info"));
        QCOMPARE(text("lab_newVersion"), newVersion);
        QCOMPARE(text("lab_versionInfo"), info);
        QCOMPARE(updates.count(), 1);
        QCOMPARE(updates.at(0).at(0).toBool(), isNew);
        // The dialog is not shown in this case, so isVisible() would be false whatever the dialog
        // did. isVisibleTo() tells whether the button would show if the dialog did.
        QCOMPARE(child<QPushButton>("btn_update")->isVisibleTo(dialog.get()), isNew);
        QCOMPARE(dialog->isDownloading(), download);
        QCOMPARE(text("lab_currentVersion"), QStringLiteral("1.1.0.14"));
    }

    void ignoresOtherAnswers()
    {
        QSignalSpy updates(dialog.get(), &UpdateDialog::sig_updateVersion);
        // The third argument names the request that was answered. An answer to another request
        // must leave the page as it is, even when its body looks like a release.
        dialog->slot_http_finish(answer(installer("1.1.0.15")), true, QStringLiteral("searchTeam"));
        QCOMPARE(child<QStackedWidget>("stackedWidget")->currentWidget()->objectName(), QStringLiteral("page_check"));
        // Two ways to fail: an exchange that worked with a refusing code in the body, and one that
        // failed with a body that is no JSON.
        dialog->slot_http_finish(answer(installer("1.1.0.15"), 500), true, QStringLiteral("getAppRelease"));
        dialog->slot_http_finish(QStringLiteral("not json"), false, QStringLiteral("getAppRelease"));
        QCOMPARE(child<QStackedWidget>("stackedWidget")->currentWidget()->objectName(), QStringLiteral("page_info"));
        QCOMPARE(text("lab_newVersion"), QStringLiteral("N/A"));
        // A failed check announces nothing, so a listener can tell "no newer version" from "not
        // known".
        QCOMPARE(updates.count(), 0);
    }

    // A language change sets the form's texts again, which empties the note.
    void languageChangeEmptiesTheNote()
    {
        dialog->slot_http_finish(answer(installer("1.1.0.15", "Fixes")), true, QStringLiteral("getAppRelease"));
        QCOMPARE(text("lab_versionInfo"), QStringLiteral("Fixes"));
        QEvent change(QEvent::LanguageChange);
        // sendEvent() delivers the event before it returns and does not take it over, so an event
        // on the stack is right and the labels can be checked immediately.
        QApplication::sendEvent(dialog.get(), &change);
        QCOMPARE(text("lab_versionInfo"), QString());
        // The version label has to survive the language change with the answer's value; the form's
        // own text for it must not come back.
        QCOMPARE(text("lab_newVersion"), QStringLiteral("1.1.0.15"));
    }

    // However often the answer asks for a newer application, one check asks
    // the cloud for the installer once; the next check may ask again.
    void asksForTheInstallerOncePerCheck()
    {
        // The cloud offers a newer installer for the real answers that arrive. Nothing in this
        // case listens to sig_updateVersion, so that does not start a download.
        setReleases({installerRelease()});
        // Requests of earlier cases may still be on their way.
        QVERIFY(fixture->waitForQueuedRequests(http.get()));
        fixture->cloud().clearRequests();
        const QString needsNewer = answer(engine(QStringLiteral("134_gabcdef12"), QStringLiteral("1.1.0.20")));
        const QString followUp = QStringLiteral("type=4&kind=0");
        // The check itself sends one plain request. The answers below are handed in directly, so
        // the case does not depend on when the real one arrives.
        dialog->slot_checkUpdate();
        dialog->slot_http_finish(needsNewer, true, QStringLiteral("getAppRelease"));
        // The follow-up's answer is the same engine package again.
        dialog->slot_http_finish(needsNewer, true, QStringLiteral("getAppRelease"));
        dialog->slot_http_finish(needsNewer, true, QStringLiteral("getAppRelease"));
        QTRY_COMPARE_WITH_TIMEOUT(releaseRequests(followUp), 1, 30000);
        // The periodic check may ask again, once.
        dialog->slot_checkUpdateTimeout();
        // The new check allows one more follow-up, and the second of these two answers must not
        // add another.
        dialog->slot_http_finish(needsNewer, true, QStringLiteral("getAppRelease"));
        dialog->slot_http_finish(needsNewer, true, QStringLiteral("getAppRelease"));
        QTRY_COMPARE_WITH_TIMEOUT(releaseRequests(followUp), 2, 30000);
        // Every request sent so far has reached the cloud and its answer the
        // dialog; so have the requests those answers made it send.
        QVERIFY(fixture->waitForQueuedRequests(http.get()));
        QVERIFY(fixture->waitForQueuedRequests(http.get()));
        QCOMPARE(releaseRequests(followUp), 2);
        // Two checks and two follow-ups. The total would also show a request with some other
        // query, which the count above could not.
        QCOMPARE(releaseRequests(), 4);
        // The periodic slot must leave the timer running for the next period; without it a long
        // session would check once more and then stop.
        QVERIFY(dialog->checkUpdateTimer()->isActive());
        QCOMPARE(dialog->checkUpdateTimer()->interval(), UpdateDialog::kCheckIntervalMs);
    }

    // Each check sends its request and restarts the 8-hour period; each
    // answer is handled in full.
    void everyCheckIsAnsweredInFull()
    {
        // Offers the version that is already running, so both answers end in "up to date" and no
        // download mixes with the count.
        QJsonObject same = installerRelease();
        same.insert(QStringLiteral("version"), QStringLiteral("1.1.0.14"));
        setReleases({same});
        QVERIFY(fixture->waitForQueuedRequests(http.get()));
        fixture->cloud().clearRequests();
        // A new dialog does not check on its own; the first check starts the period.
        QVERIFY(!dialog->checkUpdateTimer()->isActive());
        QSignalSpy updates(dialog.get(), &UpdateDialog::sig_updateVersion);
        dialog->slot_checkUpdate();
        dialog->slot_checkUpdate();
        // Two checks made back to back are not merged into one: each gives its own announcement
        // and its own request.
        QTRY_COMPARE_WITH_TIMEOUT(updates.count(), 2, 30000);
        QCOMPARE(releaseRequests(QStringLiteral("type=4")), 2);
        QCOMPARE(updates.at(1).at(0).toBool(), false);
        QCOMPARE(text("lab_versionInfo"), QStringLiteral("You already have the latest version."));
        QVERIFY(dialog->checkUpdateTimer()->isActive());
        // The period starts again with the check, so nearly all of it must be left. One minute of
        // slack covers the time the answers may take on a slow machine.
        QCOMPARE(dialog->checkUpdateTimer()->remainingTime() > UpdateDialog::kCheckIntervalMs - 60000, true);
    }

    // The speed is shown once the whole-second clock has moved on by two
    // since the download began, however little time that was; the size as
    // soon as the bar shows a share of it.
    void speedShowsOnTheWholeSecondClock()
    {
        // Starts late in a second on purpose, at 12:00:00.900, so that whole seconds and elapsed
        // time differ clearly in the steps below.
        QTime now(12, 0, 0, 900);
        // The clock refers to the local variable, so the case moves time by assigning to it and no
        // real waiting is needed.
        dialog->setTimeOfDay([&now] { return now; });
        setReleases({installerRelease()});
        fixture->cloud().addRule(TestCloudRule::delay(QStringLiteral("/packages/") + kPackage, 1000));
        dialog->slot_http_finish(answer(installer(QStringLiteral("1.1.0.15"))), true, QStringLiteral("getAppRelease"));
        QSignalSpy finished(dialog.get(), &UpdateDialog::sig_downloadFinished);
        dialog->downloadUpdate();
        QVERIFY(dialog->isDownloading());
        // 1.099 s have passed, but the seconds went from 0 to 1, a step of one: no speed yet.
        now = QTime(12, 0, 1, 999);
        // A total of -1 means an unknown length in Qt's progress signals. No size can be shown for
        // it.
        dialog->updateDataReadProgress(0, -1);
        QCOMPARE(text("lab_fileSize"), QStringLiteral("N/A"));
        // The bar takes the byte counts as they are, hence the value 512, and the size label shows
        // the total of 1024 bytes as "1.00 KB".
        dialog->updateDataReadProgress(512, 1024);
        QCOMPARE(child<QProgressBar>("progressBar")->value(), 512);
        QCOMPARE(text("lab_fileSize"), QStringLiteral("1.00 KB"));
        QCOMPARE(text("lab_speed"), QStringLiteral("N/A"));
        // One millisecond later the seconds have gone from 0 to 2, and the speed shows although
        // just 1.1 s have passed.
        now = QTime(12, 0, 2, 0);
        dialog->updateDataReadProgress(1024, 1024);
        QCOMPARE(text("lab_fileSize"), QStringLiteral("1.00 KB"));
        // Just the ending is checked; the number before it is not what this case is about.
        QVERIFY(text("lab_speed").endsWith(QLatin1String("/S")));
        // Lets the download end, with either result, while the local clock still exists. The
        // dialog keeps the function that refers to it.
        QVERIFY(finished.wait(30000));
    }

    // A newer installer is downloaded, verified and opened once; the next
    // check opens the kept file again without downloading.
    void downloadsVerifiesAndOpensTheInstaller()
    {
        // The digest is given in upper case, so the case also shows that it is compared without
        // regard to case.
        setReleases({installerRelease(md5(packageBytes()).toUpper())});
        // Plays the main window's part: a newer installer is downloaded as soon as it is
        // announced. The connection has the dialog as its context and ends with it.
        connect(dialog.get(), &UpdateDialog::sig_updateVersion, dialog.get(), [this](bool isNew) {
            if (isNew)
                dialog->downloadUpdate();
        });
        // Made before the check, so the signal cannot come before the spy listens.
        QSignalSpy finished(dialog.get(), &UpdateDialog::sig_downloadFinished);
        dialog->slot_checkUpdate();
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QCOMPARE(text("lab_error"), QStringLiteral("Download finished!"));
        QVERIFY(child<QWidget>("frm_downloadInfo")->isVisibleTo(dialog.get()));
        // The button must be usable again after the download, since a click on it later is how the
        // user opens the installer a second time.
        QVERIFY(child<QPushButton>("btn_update")->isEnabled());
        QCOMPARE(opened, QStringList{dataFile("Zelqnet-install.pkg")});
        QCOMPARE(setting("new_version"), QStringLiteral("1.1.0.15"));
        QCOMPARE(setting("new_package"), dataFile("Zelqnet-install.pkg"));
        QFile kept(dataFile("Zelqnet-install.pkg"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), packageBytes());
        QCOMPARE(packageRequests(), 1);
        const TestCloudRequest get = fixture->cloud().requestsTo(QStringLiteral("/packages/") + kPackage).first();
        // The header is expected on the package request although a GET carries no body.
        QCOMPARE(get.header("content-type"), QByteArray("application/zip"));
        // The download is a request of its own and must not carry the key that the client's API
        // requests use.
        QVERIFY(!get.hasHeader("apikey"));

        // The next check finds the kept, verified installer and opens it no
        // more: once per release. The user's Update opens it again.
        const int before = releaseRequests();
        dialog->slot_checkUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(releaseRequests(), before + 1, 30000);
        // That something does not happen can be shown only by giving it time. The answer has
        // reached the cloud's log by now, and half a second leaves room for handling it.
        QTest::qWait(500);
        QCOMPARE(opened.size(), 1);
        // A click is the user's own wish and opens the kept file again, with no new request and no
        // second sig_downloadFinished.
        dialog->on_btn_update_clicked();
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 2, 30000);
        QCOMPARE(packageRequests(), 1);
        QCOMPARE(finished.count(), 1);
        // Its signature was kept beside it, as fetched: the raw 64 bytes.
        QFile sig(dataFile("Zelqnet-install.pkg.sig"));
        QVERIFY(sig.open(QIODevice::ReadOnly));
        const QByteArray keptSignature = sig.readAll();
        sig.close();
        QCOMPARE(keptSignature.size(), 64);
        QCOMPARE(fixture->cloud().requestsTo(QStringLiteral("/packages/") + kPackage + QStringLiteral(".sig")).size(),
                 1);
        // A kept signature that changed no longer vouches for the file: it is
        // downloaded again rather than opened.
        QVERIFY(sig.open(QIODevice::WriteOnly | QIODevice::Truncate));
        sig.write(QByteArray(keptSignature).replace(0, 1, QByteArray(1, char(keptSignature.at(0) ^ 1))));
        sig.close();
        dialog->on_btn_update_clicked();
        QVERIFY(finished.wait(30000));
        QCOMPARE(packageRequests(), 2);
        // Three openings so far: after the first download, after the click, and after this renewed
        // download.
        QCOMPARE(opened.size(), 3);

        // While the installer runs (a process opened with the package), it
        // is not opened once more.
        listProcess(QStringLiteral("4242"),
                    QByteArray("/System/Installer\0", 18) + dataFile("Zelqnet-install.pkg").toUtf8() + '\0');
        // The click finds a process whose arguments include the kept package and leaves it at
        // that, so the count below stays at 3.
        dialog->on_btn_update_clicked();
        QTest::qWait(500);
        QCOMPARE(opened.size(), 3);
        // A kept file that changed is no longer the release: it is replaced.
        QFile changed(dataFile("Zelqnet-install.pkg"));
        // Appending keeps the original bytes in front, so a check that looked at the beginning of
        // the file alone would not notice the change.
        QVERIFY(changed.open(QIODevice::Append));
        changed.write("tampered");
        changed.close();
        // The installer process has to go first, or the click would stop at the running installer
        // as it did just before.
        QDir(procView).removeRecursively();
        dialog->on_btn_update_clicked();
        QVERIFY(finished.wait(30000));
        QCOMPARE(packageRequests(), 3);
        QCOMPARE(opened.size(), 4);
    }

    // A download is a network access of its own: when the trust was asked
    // to be read again since the last exchange, it is applied before the
    // download, as before an exchange of the HTTP client.
    void downloadAppliesTheTrust()
    {
        setReleases({installerRelease(md5(packageBytes()).toUpper())});
        // The first check is an exchange of the HTTP client and settles the trust once. What
        // follows asks for it anew, so the download cannot profit from that earlier state.
        QSignalSpy version(dialog.get(), &UpdateDialog::sig_updateVersion);
        dialog->slot_checkUpdate();
        QVERIFY(version.wait(30000));
        QCOMPARE(version.at(0).at(0).toBool(), true);

        // Leaves the system's certificates alone in the default configuration, with which the test
        // cloud would not be accepted. The download below can succeed only if the trust is applied
        // again first.
        QSslConfiguration untrusting = QSslConfiguration::defaultConfiguration();
        untrusting.setCaCertificates(QSslConfiguration::systemCaCertificates());
        QSslConfiguration::setDefaultConfiguration(untrusting);
        InstallSettings::applyTlsTrustLater();

        QSignalSpy finished(dialog.get(), &UpdateDialog::sig_downloadFinished);
        // Called directly, with no check in between: an exchange of the HTTP client would apply
        // the trust itself and hide what this case is about.
        dialog->downloadUpdate();
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QCOMPARE(packageRequests(), 1);
    }

    void failedDownloadStoresNothing_data()
    {
        QTest::addColumn<QJsonObject>("release");
        // 1 where the package was fetched and then refused, 0 where it was not asked for, because
        // the location was refused beforehand or named another path.
        QTest::addColumn<int>("packageGets");
        QTest::addColumn<QString>("logged"); // part of the line that says which check failed
        QTest::addColumn<QString>("shown");  // the dialog's message, with the advice that fits
        // Three messages for three kinds of failure: one worth trying again, one for a missing or
        // wrong signature, and one for a location without HTTPS.
        const QString later = QStringLiteral("Download failed, try again later!");
        const QString refused = QStringLiteral("Refused: not signed by its publisher. Keep this version.");
        const QString notHttps = QStringLiteral("Refused: not offered over HTTPS. Keep this version.");
        QJsonObject badMd5 = installerRelease(QStringLiteral("0123456789abcdef0123456789abcdef"));
        QTest::newRow("bad MD5") << badMd5 << 1 << "MD5" << later;
        QJsonObject badSha = installerRelease();
        // 64 hex digits, the right length for SHA-256, so the value itself is what fails. The MD5
        // left empty is filled in correctly by the cloud, and the log must name the other check.
        badSha.insert(QStringLiteral("sha256"), QString(64, QLatin1Char('a')));
        QTest::newRow("bad SHA-256") << badSha << 1 << "SHA-256" << later;
        QJsonObject http = installerRelease();
        // Nothing needs to listen at this address: the scheme alone decides, and the request count
        // must stay 0.
        http.insert(QStringLiteral("location"), QStringLiteral("http://127.0.0.1:9/packages/") + kPackage);
        QTest::newRow("plain http") << http << 0 << "only https" << notHttps;
        // The right package, but not over HTTPS.
        QJsonObject file = installerRelease();
        file.insert(QStringLiteral("location"), QUrl::fromLocalFile(packages + QLatin1Char('/') + kPackage).toString());
        QTest::newRow("file location") << file << 0 << "only https" << notHttps;
        QJsonObject missing = installerRelease();
        // An HTTPS location that the cloud has no file for. The request goes to none.pkg and so
        // does not count among the package requests.
        missing.insert(QStringLiteral("location"), fixture->url(QStringLiteral("/packages/none.pkg")));
        QTest::newRow("not found") << missing << 0 << "Error:" << later;
        // The right bytes with their right digests, but not the publisher's.
        const struct {
            const char *row;
            // Goes into the release's "signature" entry and tells the test cloud how to spoil the
            // signature it serves.
            const char *how;
            // The malformed rows name the size received. A signature has 64 bytes; as base64 that
            // is 22 groups of 4 characters, so 88.
            const char *logged;
        } signatures[] = {{"unsigned", "missing", "could not be fetched"},
                          {"wrong signature", "wrong", "not valid for any trusted"},
                          {"foreign key", "foreign", "not valid for any trusted"},
                          {"truncated signature", "truncated", "malformed: 40 bytes"},
                          {"signature in base64", "base64", "malformed: 88 bytes"}};
        for (const auto &c : signatures) {
            QJsonObject r = installerRelease();
            r.insert(QStringLiteral("signature"), QLatin1String(c.how));
            // All of these expect one package request: the bytes arrive complete with matching
            // digests, and it is the signature that turns them down.
            QTest::newRow(c.row) << r << 1 << c.logged << refused;
        }
    }
    void failedDownloadStoresNothing()
    {
        QFETCH(QJsonObject, release);
        QFETCH(int, packageGets);
        QFETCH(QString, logged);
        QFETCH(QString, shown);
        // Set up before the check, so that the line naming the failed check is caught.
        LogCapture log;
        setReleases({release});
        // A version recorded earlier. It must be gone after the failure, so the check below for an
        // invalid value tests a removal and not just that nothing was written.
        config->setConfig(QStringLiteral("new_version"), QStringLiteral("1.1.0.13"));
        QSignalSpy finished(dialog.get(), &UpdateDialog::sig_downloadFinished);
        connect(dialog.get(), &UpdateDialog::sig_updateVersion, dialog.get(), [this](bool isNew) {
            if (isNew)
                dialog->downloadUpdate();
        });
        dialog->slot_checkUpdate();
        // wait() looks for a further signal and would time out if the one expected had already
        // come, hence the count first.
        QVERIFY(finished.count() || finished.wait(30000));
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        // The bar and the size claim no finished download.
        QCOMPARE(text("lab_error"), shown);
        QVERIFY2(!child<QProgressBar>("progressBar")->text().contains(QLatin1String("100")),
                 qPrintable(child<QProgressBar>("progressBar")->text()));
        QCOMPARE(text("lab_fileSize"), QStringLiteral("N/A"));
        QVERIFY(!config->getConfig(QStringLiteral("new_version")).isValid());
        QVERIFY(!config->getConfig(QStringLiteral("new_package")).isValid());
        QVERIFY(!QFile::exists(dataFile("Zelqnet-install.pkg")));
        QCOMPARE(opened, QStringList());
        QCOMPARE(packageRequests(), packageGets);
        QVERIFY(!QFile::exists(dataFile("Zelqnet-install.pkg.sig")));
        // The log is polled because its line may arrive after the signal that ended the wait.
        QTRY_VERIFY2_WITH_TIMEOUT(log.text().contains(logged), qPrintable(log.text()), 30000);
    }

    // A release refused for its signature is not fetched again by the
    // checks; the same version republished with another package (its
    // publisher mended it) is a release of its own and is fetched.
    void republishedReleaseIsTriedAgain()
    {
        QJsonObject refused = installerRelease();
        // The bytes and digests stay right, so the refusal comes from the signature and is held
        // against this release.
        refused.insert(QStringLiteral("signature"), QStringLiteral("wrong"));
        setReleases({refused});
        connect(dialog.get(), &UpdateDialog::sig_updateVersion, dialog.get(), [this](bool isNew) {
            if (isNew)
                dialog->downloadUpdate();
        });
        QSignalSpy finished(dialog.get(), &UpdateDialog::sig_downloadFinished);
        // The second check downloads nothing and gives no sig_downloadFinished, so its end is
        // recognised by the announcement.
        QSignalSpy checked(dialog.get(), &UpdateDialog::sig_updateVersion);
        dialog->slot_checkUpdate();
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(packageRequests(), 1);

        // The same release again: not fetched (the check's answer decides at
        // once, so nothing is under way once it is handled).
        checked.clear();
        dialog->slot_checkUpdate();
        QVERIFY(checked.wait(30000));
        // Asked directly after the announcement, when a download that the listener had started
        // would already show as busy.
        QVERIFY(!dialog->isBusy());

        const QString fixed = QStringLiteral("Zelqnet-install-1.1.0.15-fixed.pkg");
        QFile f(packages + QLatin1Char('/') + fixed);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(packageBytes() + "mended\n");
        f.close();
        QJsonObject republished = installerRelease();
        republished.insert(QStringLiteral("file"), fixed);
        setReleases({republished});
        finished.clear();
        dialog->slot_checkUpdate();
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QCOMPARE(opened, QStringList{dataFile("Zelqnet-install.pkg")});
        // Still the one request from the refused attempt: neither later check went back to the
        // first package.
        QCOMPARE(packageRequests(), 1);
        QCOMPARE(fixture->cloud().requestsTo(QStringLiteral("/packages/") + fixed).size(), 1);
    }

    // A download or installation that this machine could not write or read
    // says nothing against the release: the next check fetches it again.
    void localFailureIsTriedAgain_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("installer not written") << 0;
        QTest::newRow("engine package not read") << 1;
    }
    void localFailureIsTriedAgain()
    {
        QFETCH(int, kind);
        // The file that the failure is about: for an installer the kept package that cannot be
        // written, for an engine the downloaded archive that cannot be read.
        const QString target = dataFile(kind == 0 ? "Zelqnet-install.pkg" : "zelqd_install.zip");
        const QString requests = QStringLiteral("/packages/") + (kind == 0 ? QString(kPackage) : "engine.zip");
        // A folder where the file belongs: neither written nor read, by root
        // either.
        QDir().rmdir(target);
        // A folder or file left under this name would disturb the set-up. rmdir() takes an empty
        // folder and remove() takes a file, and whichever does not apply just fails.
        QFile::remove(target);
        if (kind == 0) {
            setReleases({installerRelease()});
            // The obstacle is in place before the check, so the download itself cannot store its
            // file.
            QVERIFY(QDir().mkpath(target));
            connect(dialog.get(), &UpdateDialog::sig_updateVersion, dialog.get(), [this](bool isNew) {
                if (isNew)
                    dialog->downloadUpdate();
            });
        } else {
            QVERIFY(ZipWriter()
                        .file(QStringLiteral("zelqd"), "#!/bin/sh\necho 134_g5e1f2a3b\n")
                        .file(QStringLiteral("zelqcli"), "cli")
                        .write(packages + QStringLiteral("/engine.zip")));
            setReleases({QJsonObject{
                {"kind", 1}, {"version", "134_g5e1f2a3b"}, {"file", "engine.zip"}, {"dependVersion", "1.1.0.10"}}});
            // Build 133 is recorded, so the offered 134 is newer and its download starts without a
            // listener.
            config->setConfig(QStringLiteral("zelqd_version"), QStringLiteral("133_g08c40084"));
            // The installation works on a scratch folder, so the programs next to the test are not
            // touched.
            dialog->setApplicationDir(TestEnv::scratchDir(QStringLiteral("updatedialog-local-app")));
            // Verified and kept, then taken away before the installation
            // reads it.
            connect(dialog.get(), &UpdateDialog::sig_downloadFinished, this, [target](bool ok) {
                // Runs inside the emission of the signal, before the dialog goes on. The download
                // has therefore succeeded, and the file is gone when the installation comes to
                // read it.
                if (ok && QFile::remove(target))
                    QDir().mkpath(target);
            });
        }
        // The failure shows at different stages: the installer's in the download, the engine's in
        // the installation after a good download.
        QSignalSpy finished(dialog.get(),
                            kind == 0 ? &UpdateDialog::sig_downloadFinished : &UpdateDialog::sig_installFinished);
        dialog->slot_checkUpdate();
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(fixture->cloud().requestsTo(requests).size(), 1);

        // Takes the obstacle away for the second try. The check would fail if the folder had been
        // removed or filled meanwhile.
        QVERIFY(QDir().rmdir(target));
        // Ends the connections whose context is this test object, which is the engine row's
        // sabotage. The listener that starts the installer download has the dialog as its context
        // and stays.
        dialog->disconnect(this);
        finished.clear();
        dialog->slot_checkUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(fixture->cloud().requestsTo(requests).size(), 2, 30000);
        if (kind == 0) {
            QVERIFY(finished.count() || finished.wait(30000));
            QCOMPARE(finished.at(0).at(0).toBool(), true);
        }
        // The dialog goes before the settings and the file: in the engine row the case ends at the
        // second request, with work still under way.
        dialog.reset();
        config->remove(QStringLiteral("zelqd_version"));
        QFile::remove(target);
    }

    // An installation that trusts no publisher key opens no installer,
    // however good the package, and says why.
    void noTrustedKeyOpensNothing()
    {
        // A copy, so that the fixture's own file keeps its keys for the cases that follow.
        const QString ini = fixture->dir() + QStringLiteral("/installation-no-keys.ini");
        // QFile::copy() does not overwrite, so a copy from an earlier run has to go first.
        QFile::remove(ini);
        QVERIFY(QFile::copy(fixture->installSettingsFile(), ini));
        {
            // The block ends the QSettings object, which writes its change to the file at the
            // latest then. InstallSettings reads that file right after.
            QSettings settings(ini, QSettings::IniFormat);
            settings.setValue(QStringLiteral("installation/update_keys"), QString());
        }
        InstallSettings::setFilePath(ini);
        // Makes sure that the precondition holds: without it a refusal for some other reason could
        // pass for this one.
        QCOMPARE(InstallSettings::updateKeys(), QList<QByteArray>());
        LogCapture log;
        setReleases({installerRelease()});
        QSignalSpy finished(dialog.get(), &UpdateDialog::sig_downloadFinished);
        connect(dialog.get(), &UpdateDialog::sig_updateVersion, dialog.get(), [this](bool isNew) {
            if (isNew)
                dialog->downloadUpdate();
        });
        dialog->slot_checkUpdate();
        // The result is held back instead of checked here. A failing QVERIFY leaves the function,
        // and the following cases would then run with an installation that trusts no key.
        const bool done = finished.wait(10000);
        InstallSettings::setFilePath(fixture->installSettingsFile());
        QVERIFY(done);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(text("lab_error"), QStringLiteral("Refused: not signed by its publisher. Keep this version."));
        QCOMPARE(opened, QStringList());
        QVERIFY(!QFile::exists(dataFile("Zelqnet-install.pkg")));
        QCOMPARE(setting("new_version"), QString());
        QTRY_VERIFY_WITH_TIMEOUT(log.text().contains(QLatin1String("no publisher key is trusted")), 30000);
    }

    // The download keeps the release it was started for: answers that arrive
    // meanwhile neither change what it is checked against nor its file, and
    // no second download starts.
    void answersDuringADownloadChangeNothing()
    {
        setReleases({installerRelease()});
        // Holds the package back for 1.5 seconds, which leaves time to hand in the other answers
        // while the download is under way.
        fixture->cloud().addRule(TestCloudRule::delay(QStringLiteral("/packages/") + kPackage, 1500));
        QSignalSpy finished(dialog.get(), &UpdateDialog::sig_downloadFinished);
        dialog->slot_checkUpdate();
        QSignalSpy updates(dialog.get(), &UpdateDialog::sig_updateVersion);
        QVERIFY(updates.wait(30000));
        dialog->downloadUpdate();
        QVERIFY(dialog->isDownloading());
        const QString path = dialog->currentDownloadPath();
        // A newer version with a digest that does not fit the package. If the running download
        // took it over, the download would fail or be recorded as 1.1.0.16.
        QJsonObject other = installer(QStringLiteral("1.1.0.16"), QStringLiteral("other"));
        other.insert(QStringLiteral("checksum"), QStringLiteral("ffffffffffffffffffffffffffffffff"));
        dialog->slot_http_finish(answer(other), true, QStringLiteral("getAppRelease"));
        dialog->slot_http_finish(answer(engine("135_gfeedbeef", "1.1.0.10")), true, QStringLiteral("getAppRelease"));
        // Both ways to start a download must do nothing now, which the unchanged path and the
        // single request below confirm.
        dialog->downloadUpdate();
        dialog->downloadFile();
        QCOMPARE(dialog->currentDownloadPath(), path);
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QCOMPARE(setting("new_version"), QStringLiteral("1.1.0.15"));
        QCOMPARE(opened, QStringList{dataFile("Zelqnet-install.pkg")});
        QCOMPARE(packageRequests(), 1);
        QVERIFY(!QFile::exists(dataFile("zelqd_install.zip")));
    }

    // The engine road with a daemon played by the test, which does a moment
    // after the line came what the real one does: on the hand-over it puts
    // the package's programs in place and keeps the old ones, on the outcome
    // it drops or restores them. "stop" until the engine is gone, nothing
    // while it is, then the one hand-over, the version, the start and the
    // outcome; an answer meanwhile downloads nothing.
    void installsAnEnginePackageInOrder_data()
    {
        // Signed in, the new engine is started before its outcome is reported; signed out, nothing
        // is started and its version answer alone decides.
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("daemonWorks");
        QTest::addColumn<QString>("reports"); // what the new engine prints for --version
        QTest::newRow("signed in") << true << true << "134_g5e1f2a3b";
        QTest::newRow("signed out") << false << true << "134_g5e1f2a3b";
        QTest::newRow("daemon refuses") << true << false << "134_g5e1f2a3b";
        // The build hash alone is not the signed version.
        QTest::newRow("engine reports another build number") << true << true << "999_g5e1f2a3b";
        // No answer within the bound (a loaded machine) is no wrong answer:
        // signed in, the new engine's start decides.
        QTest::newRow("engine answers not in time, signed in") << true << true << "no answer";
    }
    void installsAnEnginePackageInOrder()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, daemonWorks);
        QFETCH(QString, reports);
        const QString app = TestEnv::scratchDir(QStringLiteral("updatedialog-app"));
        // The row "no answer" is a marker and not a version. It selects the engine that stays
        // silent and a short wait for it.
        const bool answers = reports != QLatin1String("no answer");
        // Builds an engine that prints a version line and ends, for example "zelqd version 1.1.0
        // 133_g08c40084 (script)".
        const auto script = [](const QString &version) {
            return QStringLiteral("#!/bin/sh\necho \"zelqd version 1.1.0 %1 (script)\"\n").arg(version).toUtf8();
        };
        // Removes the old file first, because one without write permission, as the played daemon
        // leaves the engine, could not be opened for writing. A QVERIFY in here leaves just the
        // lambda; the test itself goes on.
        const auto put = [](const QString &path, const QByteArray &content) {
            QFile::remove(path);
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(content);
            f.close();
            QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        };
        const QByteArray oldEngine = script(QStringLiteral("133_g08c40084"));
        // The silent engine sleeps 60 seconds, far beyond the 300 ms that this row allows for the
        // version. exec replaces the shell, so ending the process also ends the sleep.
        const QByteArray newEngine = answers ? script(reports) : QByteArray("#!/bin/sh\nexec sleep 60\n");
        put(app + QStringLiteral("/zelqd"), oldEngine);
        put(app + QStringLiteral("/zelqcli"), "old cli");
        QVERIFY(ZipWriter()
                    .file(QStringLiteral("zelqd"), newEngine)
                    .file(QStringLiteral("zelqcli"), "new cli")
                    .write(packages + QStringLiteral("/engine.zip")));
        setReleases({QJsonObject{{"kind", 1},
                                 {"version", "134_g5e1f2a3b"},
                                 {"file", "engine.zip"},
                                 {"sha256", ""},
                                 {"dependVersion", "1.1.0.10"}}});
        config->setConfig(QStringLiteral("zelqd_version"), QStringLiteral("133_g08c40084"));
        config->remove(QStringLiteral("update_failed_release"));
        api->setLoginState(signedIn);

        // The case makes no connection between it and the dialog. It serves to show, through
        // isEngineStartHeld(), that starts are held while the installation is pending and released
        // afterwards.
        ZelqControl control;
        control.setApplicationDir(app);
        ZelqControl::Timings quick;
        quick.startSettleMs = 0;
        quick.stopPauseMs = 0;
        control.setTimings(quick);
        // The dialog from init() is replaced by one created while the control exists, with the
        // scratch application folder and short timings set before its first check.
        dialog.reset();
        dialog = std::make_unique<UpdateDialog>();
        dialog->setApplicationDir(app);
        UpdateDialog::Timings t;
        t.stopPollMs = 100;
        t.installPauseMs = 50;
        t.startDelayMs = 50;
        // Must be longer than the 200 ms the played daemon takes for a step, or a working daemon
        // would look like one that refuses.
        t.daemonStepWaitMs = 1500;
        t.pollMs = 20;
        t.engineStartWaitMs = 3000;
        t.engineSettleMs = 100;
        // Shortened in the silent row alone. The scripts in the other rows must have their normal
        // time to answer, even on a loaded machine.
        if (!answers)
            t.versionWaitMs = 300;
        dialog->setTimings(t);

        QStringList events; // "fun" requests and daemon lines, in order
        QString handedOver;
        connect(dialog.get(), &UpdateDialog::sig_zelqRequst, this,
                [this, &events](const QString &fun, const QVariant &) {
                    events << fun;
                    // The engine comes up when started.
                    if (fun == QLatin1String("start"))
                        listProcess(QStringLiteral("501"), QByteArray("zelqd\0-c\0conf\0", 14));
                });
        connect(dialog.get(), &UpdateDialog::sig_daemonRequest, this,
                [this, &events, &handedOver, daemonWorks, app, newEngine](const QString &line) {
                    // Undoes the quoting, so paths with blanks stay whole. A hand-over splits into
                    // the command, the package, its signature and the version.
                    const QStringList words = QProcess::splitCommand(line);
                    // An outcome is recorded with its word, because "good" or "failed" is what the
                    // case checks. The hand-over is recorded by its command alone, since its
                    // staging path differs from run to run.
                    events << (words.first() == QLatin1String("zelq-engine-outcome") ? words.join(' ') : words.first());
                    if (words.first() == QLatin1String("zelq-install-engine")) {
                        handedOver = line;
                        // The hand-over names the verified bytes and their signature.
                        QFile zip(words.at(1)), published(packages + QStringLiteral("/engine.zip"));
                        QVERIFY(zip.open(QIODevice::ReadOnly) && published.open(QIODevice::ReadOnly));
                        QCOMPARE(zip.readAll(), published.readAll());
                        QCOMPARE(QFileInfo(words.at(2)).size(), qint64(64));
                        QCOMPARE(words.at(2), words.at(1) + QStringLiteral(".sig"));
                    }
                    // The refusing daemon gets the line and does nothing with it, so the dialog
                    // has to notice that no new program appears.
                    if (!daemonWorks)
                        return;
                    // The values are captured by copy because this runs after the handler has
                    // returned.
                    QTimer::singleShot(200, [words, app, newEngine] {
                        const auto file = [&app](const char *name) { return app + QLatin1Char('/') + name; };
                        if (words.first() == QLatin1String("zelq-install-engine")) {
                            // Both programs are moved aside before new ones are written, which is
                            // what makes the way back possible.
                            for (const char *p : {"zelqd", "zelqcli"})
                                QFile::rename(file(p), file(p) + QStringLiteral(".previous"));
                            QFile d(file("zelqd")), c(file("zelqcli"));
                            d.open(QIODevice::WriteOnly);
                            d.write(newEngine);
                            d.close();
                            d.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
                            c.open(QIODevice::WriteOnly);
                            c.write("new cli");
                        } else if (words == QStringList{"zelq-engine-outcome", "failed"}) {
                            for (const char *p : {"zelqd", "zelqcli"}) {
                                // The new program has to go before the old one can return, as
                                // QFile::rename() does not replace an existing file.
                                QFile::remove(file(p));
                                QFile::rename(file(p) + QStringLiteral(".previous"), file(p));
                            }
                        } else if (words == QStringList{"zelq-engine-outcome", "good"}) {
                            for (const char *p : {"zelqd", "zelqcli"})
                                QFile::remove(file(p) + QStringLiteral(".previous"));
                        }
                    });
                });
        QSignalSpy installed(dialog.get(), &UpdateDialog::sig_installFinished);

        // The length 14 counts the NULs: 5 + 1 + 2 + 1 + 4 + 1. With the engine listed, the
        // installation must first ask it to stop.
        listProcess(QStringLiteral("500"), QByteArray("zelqd\0-c\0conf\0", 14));
        dialog->slot_checkUpdate();
        // Several requests to stop show that the dialog keeps asking as long as the engine is
        // there, not just once.
        QTRY_VERIFY_WITH_TIMEOUT(events.count(QStringLiteral("stop")) >= 3, 30000);
        QVERIFY(dialog->isInstallPending());
        QVERIFY(control.isEngineStartHeld());
        // Busy: another release answer downloads nothing meanwhile.
        dialog->slot_http_finish(answer(engine(QStringLiteral("135_gfeedbeef"), QStringLiteral("1.1.0.10"))), true,
                                 QStringLiteral("getAppRelease"));
        QVERIFY(!dialog->isDownloading());
        QCOMPARE(events.count(QStringLiteral("zelq-install-engine")), 0);
        // The engine has ended: the table is empty, and the dialog may now go on to the hand-over.
        QDir(procView).removeRecursively();
        QDir().mkpath(procView);

        QVERIFY(installed.wait(30000));
        // Good needs a working daemon and a fitting or missing version answer. "999_g5e1f2a3b" has
        // the right hash but the wrong build number and gives false; "no answer" gives true, since
        // that row is signed in.
        const bool good = daemonWorks && (reports == QLatin1String("134_g5e1f2a3b") || !answers);
        QCOMPARE(installed.at(0).at(0).toBool(), good);
        QTRY_COMPARE_WITH_TIMEOUT(events.count(QStringLiteral("start")), signedIn ? 1 : 0, 30000);
        // Waits a little and counts again, because a second start could follow the first.
        QTest::qWait(200);
        QCOMPARE(events.count(QStringLiteral("start")), signedIn ? 1 : 0);
        QVERIFY(!control.isEngineStartHeld());
        QCOMPARE(fixture->cloud().requestsTo(QStringLiteral("/packages/engine.zip")).size(), 1);
        // The number of stops depends on how quickly the table was cleared, so they are taken out
        // before the order of the rest is compared.
        events.removeAll(QStringLiteral("stop"));
        // One hand-over, of the signed version, from a staging folder.
        QVERIFY2(handedOver.contains(QLatin1String("/zelqd-staging-")) &&
                     handedOver.endsWith(QLatin1String(".sig\" 134_g5e1f2a3b")),
                 qPrintable(handedOver));
        QFile engineFile(app + QStringLiteral("/zelqd"));
        if (good) {
            // Signed in, the order is hand-over, start, outcome. Signed out, the start is missing
            // and the outcome follows the hand-over directly.
            QStringList expected{"zelq-install-engine"};
            if (signedIn)
                expected << QStringLiteral("start");
            expected << QStringLiteral("zelq-engine-outcome good");
            QTRY_COMPARE_WITH_TIMEOUT(events, expected, 30000);
            QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(app + QStringLiteral("/zelqd.previous")), 30000);
            QVERIFY(engineFile.open(QIODevice::ReadOnly));
            QCOMPARE(engineFile.readAll(), newEngine);
            // The new version is recorded once the installation turned out good; the branch below
            // expects the old record to stay.
            QCOMPARE(setting("zelqd_version"), QStringLiteral("134_g5e1f2a3b"));
        } else {
            // Refused by the daemon (nothing showed in place) or rolled back
            // (the new engine named another version): the old engine is
            // started again and the release is not tried again.
            QStringList expected{"zelq-install-engine"};
            // An outcome is reported only where the daemon put something in place. After a refusal
            // there is nothing to take back.
            if (daemonWorks)
                expected << QStringLiteral("zelq-engine-outcome failed");
            expected << QStringLiteral("start");
            QTRY_COMPARE_WITH_TIMEOUT(events, expected, 30000);
            // Gives empty content while the file is missing between removal and rename. It is
            // polled because the played daemon restores the engine 200 ms after the line.
            const auto current = [&app] {
                QFile f(app + QStringLiteral("/zelqd"));
                return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            };
            QTRY_COMPARE_WITH_TIMEOUT(current(), oldEngine, 30000);
            QCOMPARE(setting("zelqd_version"), QStringLiteral("133_g08c40084"));
            // The dialog tells the engine's own outcome.
            QCOMPARE(text("lab_newVersion"), QStringLiteral("134_g5e1f2a3b"));
            QVERIFY2(text("lab_versionInfo").contains(QLatin1String("failed")), qPrintable(text("lab_versionInfo")));
            // Taken before the next check and compared after it: the failed release is announced
            // as failed again but not fetched.
            const int gets = fixture->cloud().requestsTo(QStringLiteral("/packages/engine.zip")).size();
            QSignalSpy checked(dialog.get(), &UpdateDialog::sig_updateVersion);
            dialog->slot_checkUpdate();
            QVERIFY(checked.wait(30000));
            QTest::qWait(200);
            QCOMPARE(fixture->cloud().requestsTo(QStringLiteral("/packages/engine.zip")).size(), gets);
            QVERIFY(!dialog->isBusy());
            QVERIFY(text("lab_versionInfo").contains(QLatin1String("failed")));
        }
        // The staging folder is gone again.
        QCOMPARE(QDir(QUtils::getUserDataDir()).entryList({QStringLiteral("zelqd-staging-*")}, QDir::Dirs),
                 QStringList());
        // The dialog is destroyed while the control and the locals its handlers refer to still
        // exist, and before the shared sign-in state changes.
        dialog.reset();
        api->setLoginState(false);
        config->remove(QStringLiteral("update_failed_release"));
    }

    // The walks over the process table (is the installer open, does the
    // engine still run) wait on a process that cannot be read for a while;
    // the window keeps running its events meanwhile and the step goes on
    // with the answer once it comes.
    // The desktop's opener takes its time (a stand-in xdg-open found first on
    // the PATH, which waits until the test lets it end): the window keeps
    // running its events, and the download ends, logs and records the
    // opened installer only once the opener has returned.
    void slowOpenerLeavesTheWindowFree_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("opener ends with 0") << 0;
        QTest::newRow("opener fails") << 1;
    }
    void slowOpenerLeavesTheWindowFree()
    {
        QFETCH(int, status);
        const QString bin = TestEnv::scratchDir(QStringLiteral("updatedialog-opener"));
        // The script writes its arguments under another name and then renames the file. Once this
        // file exists it is complete, and the case cannot read half of it.
        const QString argsFile = bin + QStringLiteral("/args");
        // Creating this file lets the opener end. Without it the script gives up after 200 rounds
        // of 0.1 s, about 20 seconds.
        const QString goFile = bin + QStringLiteral("/go");
        QFile script(bin + QStringLiteral("/xdg-open"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Bounded by itself, should the test end early.
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.part' && mv '%1.part' '%1'\n"
                                    "i=0\nwhile [ ! -e '%2' ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i+1)); done\n"
                                    "exit %3\n")
                         .arg(argsFile, goFile)
                         .arg(status)
                         .toUtf8());
        script.close();
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const QByteArray pathWas = qgetenv("PATH");
        // The script's folder goes in front, so its xdg-open is found before the desktop's, while
        // sh, mv and sleep are still found behind it.
        qputenv("PATH", QFile::encodeName(bin) + ':' + pathWas);
        // Without a function set, the platform's own way of opening is used, and that is what this
        // case needs.
        Platform::setFileOpener(nullptr);
        // Puts things back on each way out, including a failed check that leaves the function
        // early.
        struct Restore {
            QByteArray path;
            QString go;
            std::function<void()> opener;
            ~Restore()
            {
                // Letting the opener end comes first, so that no script goes on waiting once the
                // case is over.
                QFile f(go);
                f.open(QIODevice::WriteOnly);
                qputenv("PATH", path);
                opener();
            }
        } restore{pathWas, goFile, [this] {
                      Platform::setFileOpener([this](const QString &path) {
                          opened << path;
                          return true;
                      });
                  }};

        LogCapture log;
        setReleases({installerRelease(md5(packageBytes()))});
        connect(dialog.get(), &UpdateDialog::sig_updateVersion, dialog.get(), [this](bool isNew) {
            if (isNew)
                dialog->downloadUpdate();
        });
        QSignalSpy finished(dialog.get(), &UpdateDialog::sig_downloadFinished);
        dialog->slot_checkUpdate();
        // While the opener has the package and has not returned, this thread
        // still runs its events (a test timer fires) and nothing is decided.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(argsFile), 30000);
        bool timerRan = false;
        // Fires only if this thread runs its event loop. If the dialog waited for the opener in
        // this thread, the flag would stay false.
        QTimer::singleShot(0, this, [&timerRan] { timerRan = true; });
        QTRY_VERIFY_WITH_TIMEOUT(timerRan, 5000);
        // The download is complete on disk, but its end is not announced and the opening is not
        // recorded as long as the opener has not returned.
        QCOMPARE(finished.count(), 0);
        QVERIFY(!config->getConfig(QStringLiteral("update_opened_installer")).isValid());
        QFile args(argsFile);
        QVERIFY(args.open(QIODevice::ReadOnly));
        // One line means one argument: the opener got the kept package's path and nothing else.
        QCOMPARE(args.readAll(), QFile::encodeName(dataFile("Zelqnet-install.pkg")) + '\n');

        QFile go(goFile);
        QVERIFY(go.open(QIODevice::WriteOnly));
        go.close();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        // True in both rows: the package was fetched and verified, and a failing opener does not
        // make the download a failed one.
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        // Only an opening that worked is recorded. After a failure the release does not count as
        // opened.
        QCOMPARE(config->getConfig(QStringLiteral("update_opened_installer")).isValid(), status == 0);
        // With status 0 the expected value is false and the comparison holds at once; with status
        // 1 the log line is waited for.
        QTRY_COMPARE_WITH_TIMEOUT(
            log.text().contains(QStringLiteral("opening %1 failed").arg(dataFile("Zelqnet-install.pkg"))), status != 0,
            5000);
    }

    void processChecksLeaveTheWindowFree_data()
    {
        // Each row blocks the read of the process table at another point: before opening an
        // installer, before an engine installation, and on a tick of the timer that waits for the
        // engine to end.
        QTest::addColumn<QString>("road");
        QTest::newRow("installer open already?") << "installer";
        QTest::newRow("engine running before the install?") << "engine";
        QTest::newRow("engine gone on the stop timer?") << "timer";
    }
    void processChecksLeaveTheWindowFree()
    {
        QFETCH(QString, road);
        const QString engineExe = Platform::programFolder() + QStringLiteral("/zelqd");
        // The start of a stat line in /proc: pid, program name in brackets, then the state. S is a
        // sleeping process, so the engine counts as running.
        const QByteArray engineStat("600 (zelqd) S 1 600 600 0 -1");
        QStringList stops;
        connect(dialog.get(), &UpdateDialog::sig_zelqRequst, this, [&stops](const QString &fun, const QVariant &) {
            if (fun == QLatin1String("stop"))
                stops << fun;
        });
        QSignalSpy finished(dialog.get(), &UpdateDialog::sig_downloadFinished);
        if (road == QLatin1String("installer")) {
            setReleases({installerRelease(md5(packageBytes()))});
            connect(dialog.get(), &UpdateDialog::sig_updateVersion, dialog.get(), [this](bool isNew) {
                if (isNew)
                    dialog->downloadUpdate();
            });
            // Some process whose command line cannot be read yet.
            StuckProcessEntry entry(procView, QStringLiteral("600"), QString(), QStringLiteral("cmdline"),
                                    QByteArray("bash\0-l\0", 8));
            QVERIFY2(entry.isValid(), qPrintable(entry.error()));
            dialog->slot_checkUpdate();
            QVERIFY(entry.waitWhileStuck(60000));
            // The count is polled instead of using wait(), because the signal may already have
            // come during waitWhileStuck().
            QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
            QCOMPARE(finished.at(0).at(0).toBool(), true);
            QCOMPARE(opened, QStringList{dataFile("Zelqnet-install.pkg")});
            // The engine rows need another release and other timings, so the installer row ends
            // here.
            return;
        }
        QVERIFY(ZipWriter()
                    .file(QStringLiteral("zelqd"), "#!/bin/sh\necho 134_g5e1f2a3b\n")
                    .file(QStringLiteral("zelqcli"), "new cli")
                    .write(packages + QStringLiteral("/engine-free.zip")));
        setReleases({QJsonObject{{"kind", 1},
                                 {"version", "134_g5e1f2a3b"},
                                 {"file", "engine-free.zip"},
                                 {"sha256", ""},
                                 {"dependVersion", "1.1.0.10"}}});
        config->setConfig(QStringLiteral("zelqd_version"), QStringLiteral("133_g08c40084"));
        UpdateDialog::Timings t;
        // A short period between two looks at the engine, so that the repeated stop requests come
        // within the test's time.
        t.stopPollMs = 50;
        dialog->setTimings(t);
        if (road == QLatin1String("engine")) {
            // The engine's process is there, but its state cannot be read yet.
            StuckProcessEntry entry(procView, QStringLiteral("600"), engineExe, QStringLiteral("stat"), engineStat);
            QVERIFY2(entry.isValid(), qPrintable(entry.error()));
            dialog->slot_checkUpdate();
            QVERIFY(entry.waitWhileStuck(60000));
            QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
            // It counts as running once read: stopped, the install waits.
            QTRY_COMPARE_WITH_TIMEOUT(stops.size(), 1, 30000);
            // The archive is downloaded, but the installation has not begun: it waits for the
            // engine to end.
            QVERIFY(dialog->isInstallPending());
            return;
        }
        // Here the first look must succeed, so that the installation is pending and its timer runs
        // before the unreadable process appears.
        listProcess(QStringLiteral("500"), QByteArray("zelqd\0-c\0conf\0", 14));
        dialog->slot_checkUpdate();
        QVERIFY(finished.wait(30000));
        QTRY_VERIFY_WITH_TIMEOUT(stops.size() >= 2, 30000); // the timer's ticks ask again
        // The engine still runs, and a second process of it cannot be read.
        QDir(procView + QStringLiteral("/500")).removeRecursively();
        StuckProcessEntry entry(procView, QStringLiteral("600"), engineExe, QStringLiteral("stat"), engineStat);
        QVERIFY2(entry.isValid(), qPrintable(entry.error()));
        QVERIFY(entry.waitWhileStuck(60000));
        // Counted after the read was released. A further stop shows that the timer's round went on
        // with the answer and found the engine running.
        const int before = stops.size();
        QTRY_VERIFY_WITH_TIMEOUT(stops.size() > before, 30000);
        QVERIFY(dialog->isInstallPending());
    }

    // While an engine update holds starts, a "start" launches nothing.
    void heldEngineStartLaunchesNothing()
    {
        const QString app = TestEnv::scratchDir(QStringLiteral("updatedialog-held"));
        QFile engineFile(app + QStringLiteral("/zelqd"));
        QVERIFY(engineFile.open(QIODevice::WriteOnly));
        // An empty file is enough, since the case looks at the lines sent to the daemon and runs
        // no engine.
        engineFile.close();
        ZelqControl control;
        control.setApplicationDir(app);
        ZelqControl::Timings t;
        t.startSettleMs = 0;
        control.setTimings(t);
        QSignalSpy lines(&control, &ZelqControl::sig_daemonRequest);
        control.holdEngineStart(true);
        control.slot_zelqRequest(QStringLiteral("start"), QString());
        // Checked without waiting: with a settle time of 0, the same call without the hold is
        // expected to give its lines at once below.
        QCOMPARE(lines.count(), 0);
        // Releasing the hold does not make up for the dropped start. The count of 2 below comes
        // from the new request alone; a repeated one would make it 4.
        control.holdEngineStart(false);
        control.slot_zelqRequest(QStringLiteral("start"), QString());
        // The configuration proposal, then the launch.
        QCOMPARE(lines.count(), 2);
        QVERIFY(lines.at(0).at(0).toString().startsWith(QStringLiteral("zelq-config ")));
        // The path is expected in quotes, so a folder name with a blank stays one argument.
        QVERIFY(lines.at(1).at(0).toString().startsWith(QLatin1Char('"') + app + QStringLiteral("/zelqd\"")));
    }

    // The dialog as a person sees it after a newer installer was found and
    // downloaded; the picture lands in the build's test folder.
    void looksRightWithARelease()
    {
        setReleases({installerRelease()});
        connect(dialog.get(), &UpdateDialog::sig_updateVersion, dialog.get(), [this](bool isNew) {
            if (isNew)
                dialog->downloadUpdate();
        });
        QSignalSpy finished(dialog.get(), &UpdateDialog::sig_downloadFinished);
        dialog->slot_checkUpdate();
        // Shown while the check is under way, so the window passes through the same stages a
        // person sees.
        dialog->show();
        QVERIFY(finished.wait(30000));
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Check for Updates"));
        QCOMPARE(dialog->windowType(), Qt::Tool);
        QVERIFY(dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        // The dialog is really on screen here, so isVisible() can be used, unlike in the cases
        // that never show it.
        QVERIFY(!child<QPushButton>("btn_install")->isVisible());
        QVERIFY(child<QPushButton>("btn_update")->isVisible());
        // The last three bytes are one character outside ASCII in UTF-8, hence fromUtf8().
        QCOMPARE(child<QLabel>("label_3")->text(), QString::fromUtf8("File Size\xef\xbc\x9a"));
        const QString dir = TestEnv::scratchDir(QStringLiteral("updatedialog-screens"));
        // Checks that the picture can be saved. Its content is for a person to look at and is not
        // compared with anything.
        QVERIFY(dialog->grab().save(dir + QStringLiteral("/updatedialog.png")));
        QTest::mouseClick(child<QPushButton>("btn_close"), Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
    }

    // The name must stand as a word of its own. A slash, a blank, a quotation mark or the end of
    // the line may border it, a letter or an underscore may not.
    void findsTheInstallerByWholeWord_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("found");
        QTest::newRow("path argument") << QByteArray("open /Users/a/Zelqnet-install.pkg") << true;
        QTest::newRow("alone") << QByteArray("Zelqnet-install.pkg") << true;
        QTest::newRow("quoted") << QByteArray("Installer \"Zelqnet-install.pkg\"") << true;
        QTest::newRow("longer word") << QByteArray("open xZelqnet-install.pkg") << false;
        // The name is contained in full, but the underscore carries the word on, so another file
        // is meant.
        QTest::newRow("longer name") << QByteArray("open Zelqnet-install.pkg_old") << false;
        QTest::newRow("absent") << QByteArray("Installer") << false;
    }
    void findsTheInstallerByWholeWord()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, found);
        // The same line is checked twice: here as plain text, and below as a process in the table
        // with its blanks turned into the NULs between arguments. Both must agree.
        QCOMPARE(Platform::lineHasWord(line, "Zelqnet-install.pkg"), found);
        listProcess(QStringLiteral("77"), QByteArray(line).replace(' ', '\0'));
        QCOMPARE(QUtils::checkProcessByCommandLine("Zelqnet-install.pkg"), found);
    }
};

// Provides main() with an application object for the widgets and runs the private slots as cases.
// The class is declared in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(TestUpdateDialog)
#include "tst_updatedialog.moc"
