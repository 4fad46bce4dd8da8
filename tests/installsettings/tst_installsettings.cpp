/*
 * Checks how the installation's INI file is read, judged and put to use: the plain values and
 * their fallbacks, the list of problems with its log lines, the update keys and the extra CA
 * files. The settings are static and read whatever file was named last, so a test typically writes
 * its own file, closes it, points the settings at it and then asks. Before each test the path goes
 * back to the file beside the test binary. The tests on problems compare the returned messages
 * with the ERROR records that a logger emits. TLS trust is checked through Qt's default SSL
 * configuration, which is shared by the whole process.
 */
#include "core/installsettings.h"
#include "core/simpleqtlogger.h"
#include "testenv.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QtTest>

#include <memory>

class TestInstallSettings : public QObject
{
    Q_OBJECT
private slots:
    // The path is static and outlives a test, so without this a test that relies on the built file
    // would read the scratch file of the one before.
    void init() { InstallSettings::setFilePath(TestEnv::binDir() + QStringLiteral("/installation.ini")); }

    void buildWritesTheInstallationValues()
    {
        QCOMPARE(InstallSettings::apiKey().size(), 57);
        // A GUID has 36 characters with its hyphens, and the two braces make 38.
        QCOMPARE(InstallSettings::daemonStartParam().size(), 38);
        QVERIFY(InstallSettings::daemonStartParam().startsWith(QLatin1Char('{')));
        QCOMPARE(InstallSettings::passwordKey().size(), 16);
        QVERIFY(!InstallSettings::apiHost().isEmpty());
        QVERIFY(!InstallSettings::webHost().isEmpty());
        QVERIFY(!InstallSettings::adminPromptProgram().isEmpty());
    }

    void caFilesAreAddedToTheDefaultTrust()
    {
        const QString dir = TestEnv::scratchDir(QStringLiteral("install"));
        const QString ini = dir + QStringLiteral("/installation.ini");
        const QString missing = dir + QStringLiteral("/none.pem");
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The CA file named here is never created, so the path is read back as written although
        // nothing stands behind it.
        f.write(QStringLiteral("[installation]\nca_files=%1\npassword_key=00ff\n").arg(missing).toUtf8());
        f.close();
        InstallSettings::setFilePath(ini);
        QCOMPARE(InstallSettings::caFiles(), QStringList{missing});
        // A short key stays short: the cipher refuses it rather than pad it.
        QCOMPARE(InstallSettings::passwordKey(), QByteArray::fromHex("00ff"));
        // False reports that a named CA file could not be used. Peer verification must stay on all
        // the same: a bad entry may cost trust, never the check itself.
        QVERIFY(!InstallSettings::applyTlsTrust());
        QCOMPARE(QSslConfiguration::defaultConfiguration().peerVerifyMode(), QSslSocket::VerifyPeer);
    }

    void missingFileGivesTheFallbacks()
    {
        // No test here writes a file of this name. The values then come back empty, apart from the
        // prompt program with its built-in path, and the TLS step succeeds because there is no CA
        // file to fail on.
        InstallSettings::setFilePath(TestEnv::scratchDir(QStringLiteral("install")) + QStringLiteral("/none.ini"));
        QCOMPARE(InstallSettings::apiKey(), QString());
        QCOMPARE(InstallSettings::apiHost(), QString());
        QCOMPARE(InstallSettings::adminPromptProgram(), QStringLiteral("/usr/bin/osascript"));
        QCOMPARE(InstallSettings::caFiles(), QStringList());
        QCOMPARE(InstallSettings::passwordKey(), QByteArray());
        QVERIFY(InstallSettings::applyTlsTrust());
    }

    void problemsNameEachBadValue_data()
    {
        // Each row changes one entry of an otherwise good file. An empty key changes nothing, and
        // an empty problem means that no message is expected. The row "no Apikey", for example,
        // drops that line and expects a single message containing "apikey" is missing, with the
        // quotes around the name.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value"); // empty: the line is left out
        QTest::addColumn<QString>("problem");
        QTest::newRow("all usable") << ""
                                    << ""
                                    << "";
        QTest::newRow("no Apikey") << "apikey"
                                   << ""
                                   << "\"apikey\" is missing";
        QTest::newRow("Apikey with a blank") << "apikey"
                                             << "ab cd"
                                             << "\"apikey\" in";
        QTest::newRow("no cipher key") << "password_key"
                                       << ""
                                       << "\"password_key\" is missing";
        QTest::newRow("short cipher key") << "password_key"
                                          << "00ff"
                                          << "\"password_key\" in";
        // The length is right with 32 characters, but one is a g. QByteArray::fromHex() skips such
        // characters, and the 31 digits left still make 16 bytes, so the decoded size alone would
        // not show the error.
        QTest::newRow("cipher key no hexadecimal") << "password_key"
                                                   << "5a656c716e65744b6579323031394g21"
                                                   << "\"password_key\" in";
        // 34 digits make 17 bytes, one more than the cipher key has.
        QTest::newRow("long cipher key") << "password_key"
                                         << "5a3b35c369b6051e10ff0c8719eac39d00"
                                         << "\"password_key\" in";
        QTest::newRow("no start parameter") << "daemon_param"
                                            << ""
                                            << "\"daemon_param\" is missing";
        QTest::newRow("start parameter without braces") << "daemon_param"
                                                        << "6F1C2A7E-3B9D-4E05-A8C4-2D7F91B03E6A"
                                                        << "\"daemon_param\" in";
        QTest::newRow("no API host") << "api_host"
                                     << ""
                                     << "\"api_host\" is missing";
        QTest::newRow("API host with a scheme") << "api_host"
                                                << "https://a.example"
                                                << "\"api_host\" in";
        QTest::newRow("no web host") << "web_host"
                                     << ""
                                     << "\"web_host\" is missing";
        QTest::newRow("relative prompt program") << "admin_prompt"
                                                 << "osascript"
                                                 << "\"admin_prompt\" in";
        // No publisher key is usable, though not a fault of the file: updates
        // then install nothing, and say so when one comes.
        QTest::newRow("no update key") << "update_keys"
                                       << ""
                                       << "";
        // The closing "=" is left off, which makes 43 characters instead of the 44 that 32 bytes
        // take in base64. A lenient decoder would still get 32 bytes from it.
        QTest::newRow("update key too short") << "update_keys"
                                              << "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo"
                                              << "\"update_keys\" in";
        // With a letter in place of the "=", all 44 characters carry data: 44 / 4 * 3 = 33 bytes.
        QTest::newRow("update key of 33 bytes") << "update_keys"
                                                << "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURoA"
                                                << "\"update_keys\" in";
        // The first key is good, which must not hide the fault in the second.
        QTest::newRow("second update key no base64") << "update_keys"
                                                     << "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=,k*y"
                                                     << "\"update_keys\" in";
    }

    // The publisher keys as the update checks them: each well-formed key
    // once, the others left out.
    void readsTheUpdateKeys_data()
    {
        // The whole line as it stands in the file, so that quoting and a missing entry can be
        // tried as well; keys is the number of keys that should remain.
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("keys");
        const QString a = QStringLiteral("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=");
        const QString b = QStringLiteral("KzoXSrlv2PRrDVpI6/Q5418habJjYZgVdEFnM6xKQsw=");
        QTest::newRow("none") << QString() << 0;
        QTest::newRow("empty") << QStringLiteral("update_keys=") << 0;
        QTest::newRow("one") << QStringLiteral("update_keys=") + a << 1;
        QTest::newRow("two") << QStringLiteral("update_keys=") + a + QLatin1Char(',') + b << 2;
        // Quotes around the list and a blank after the comma must not change the outcome: the same
        // two keys as in the row above.
        QTest::newRow("two, quoted") << QStringLiteral("update_keys=\"") + a + QStringLiteral(", ") + b + '"' << 2;
        QTest::newRow("twice the same") << QStringLiteral("update_keys=") + a + QLatin1Char(',') + a << 1;
        QTest::newRow("one bad, one good") << QStringLiteral("update_keys=abc,") + b << 1;
        // The same 32 bytes, but a last character with bits to spare.
        QTest::newRow("not canonical") << QStringLiteral("update_keys=11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURp=")
                                       << 0;
    }
    void readsTheUpdateKeys()
    {
        QFETCH(QString, line);
        QFETCH(int, keys);
        const QString ini = TestEnv::scratchDir(QStringLiteral("install-keys")) + QStringLiteral("/installation.ini");
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(("[installation]\n" + line + QLatin1Char('\n')).toUtf8());
        f.close();
        InstallSettings::setFilePath(ini);
        const QList<QByteArray> read = InstallSettings::updateKeys();
        QCOMPARE(read.size(), keys);
        for (const QByteArray &key : read)
            QCOMPARE(key.size(), 32);
        // With no key expected there is no first element to look at. Otherwise the first key in
        // the line is expected first, except in "one bad, one good", where the bad one is dropped
        // and the second moves up.
        if (keys > 0)
            QCOMPARE(read.first().toBase64(), line.contains(QLatin1String("11qY"))
                                                  ? QByteArray("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=")
                                                  : QByteArray("KzoXSrlv2PRrDVpI6/Q5418habJjYZgVdEFnM6xKQsw="));
    }

    // A publisher key that is a point of small order lets one fixed signature
    // pass for every package (OpenSSL's verifier takes such keys), and a key
    // that is no point of the curve can verify nothing: each is left out of
    // the keys and named with its reason, while the good key beside it stays.
    // The start's log leaves that check (and libcrypto) out; the keys' first
    // use logs the refusal, once.
    void refusesWeakUpdateKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("reason"); // empty: the key is good
        QTest::newRow("neutral point") << "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="
                                       << "small order";
        QTest::newRow("all zeros") << "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="
                                   << "small order";
        QTest::newRow("point of order 8") << "xxdqcD1N2E+6PAt2DRBnDyogU/osOczGTsf9d5KsA3o="
                                          << "small order";
        // y = p + 1: the neutral point again, in a form OpenSSL would reduce.
        QTest::newRow("neutral point past p") << "7v///////////////////////////////////////38="
                                              << "no canonical encoding";
        // OpenSSL loads any 32 bytes as a key; this one is no curve point, so
        // no signature can ever be verified with it.
        QTest::newRow("no point of the curve") << "AgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="
                                               << "no point of the curve";
        QTest::newRow("good key") << "PUAXw+hDiVqStwqnTRt+vJyYLM8uxJaMwM1V8Sr0Zgw="
                                  << "";
    }
    void refusesWeakUpdateKeys()
    {
        QFETCH(QString, key);
        QFETCH(QString, reason);
        const QString good = QStringLiteral("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=");
        const QString ini = TestEnv::scratchDir(QStringLiteral("install-weak")) + QStringLiteral("/installation.ini");
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The other entries are all usable, so any problem reported comes from the key under test.
        // That key stands before the good one, which shows that a refused key does not end the
        // reading of the list.
        f.write(("[installation]\napikey=zq6Sk0Ah9yOu5Zn7Ih5Dn5Iz7Lv0Pj5Am5Oz4Sv8Le7Xb5Xz1Ue5Mb2Ut\n"
                 "password_key=5a3b35c369b6051e10ff0c8719eac39d\n"
                 "daemon_param={6F1C2A7E-3B9D-4E05-A8C4-2D7F91B03E6A}\napi_host=api.zelqnet.example\n"
                 "web_host=127.0.0.1:8443\nupdate_keys=\"" +
                 key + ", " + good + "\"\n")
                    .toUtf8());
        f.close();
        InstallSettings::setFilePath(ini);
        using namespace simpleqtlogger;
        std::unique_ptr<SimpleQtLogger> logger(SimpleQtLogger::createInstance(nullptr));
        // The spy must be in place before the settings are used, because the refusal is logged at
        // the first use and not again.
        QSignalSpy records(logger.get(), &SimpleQtLogger::signalLog);
        InstallSettings::logProblems();
        // The check at start looks at the form alone, and these keys are all well-formed, so a
        // weak one passes unmentioned here. This has to be checked before updateKeys() is called,
        // as that call adds the record.
        QCOMPARE(records.count(), 0);
        QCOMPARE(InstallSettings::problems(InstallSettings::KeyCheck::Form), QStringList());

        QList<QByteArray> expected{QByteArray::fromBase64(good.toLatin1())};
        // The good row keeps both keys in the order of the file, so the one under test comes
        // first.
        if (reason.isEmpty())
            expected.prepend(QByteArray::fromBase64(key.toLatin1()));
        QCOMPARE(InstallSettings::updateKeys(), expected);
        // Without an argument the keys are checked in full, unlike with KeyCheck::Form above.
        // Asking for the list logs nothing itself: the count below is still 1 after both calls.
        const QStringList problems = InstallSettings::problems();
        if (reason.isEmpty()) {
            QCOMPARE(problems, QStringList());
            QCOMPARE(records.count(), 0);
            return;
        }
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems.first().contains(key) && problems.first().contains(reason), qPrintable(problems.first()));
        QCOMPARE(records.count(), 1);
        // In this signal argument 3 is the level and argument 2 the message.
        QCOMPARE(records.at(0).at(3).value<LogLevel>(), LogLevel_ERROR);
        QCOMPARE(records.at(0).at(2).toString(), problems.first());
        // Later uses refuse the key again without logging it again.
        QCOMPARE(InstallSettings::updateKeys(), expected);
        QCOMPARE(records.count(), 1);
    }

    void problemsNameEachBadValue()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, problem);
        // A complete set of usable values without update keys, whose absence is no problem. The
        // row under test then overwrites or adds one entry.
        QMap<QString, QString> values{{"apikey", "zq6Sk0Ah9yOu5Zn7Ih5Dn5Iz7Lv0Pj5Am5Oz4Sv8Le7Xb5Xz1Ue5Mb2Ut"},
                                      {"password_key", "5a3b35c369b6051e10ff0c8719eac39d"},
                                      {"daemon_param", "{6F1C2A7E-3B9D-4E05-A8C4-2D7F91B03E6A}"},
                                      {"api_host", "api.zelqnet.example"},
                                      {"web_host", "127.0.0.1:8443"},
                                      {"admin_prompt", "/usr/bin/osascript"}};
        if (!key.isEmpty())
            values[key] = value;
        const QString ini = TestEnv::scratchDir(QStringLiteral("install")) + QStringLiteral("/installation.ini");
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[installation]\n");
        // An entry with an empty value is left out altogether, which is how the "missing" rows
        // come about.
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            if (!it.value().isEmpty())
                f.write((it.key() + QLatin1Char('=') + it.value() + QLatin1Char('\n')).toUtf8());
        f.close();
        InstallSettings::setFilePath(ini);
        const QStringList problems = InstallSettings::problems();
        if (problem.isEmpty()) {
            QCOMPARE(problems, QStringList());
            return;
        }
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems.first().contains(problem), qPrintable(problems.first()));
        // The message must also name the file, so that whoever reads the log knows where to
        // correct the value.
        QVERIFY(problems.first().contains(ini));

        // One ERROR line each at start-up.
        using namespace simpleqtlogger;
        std::unique_ptr<SimpleQtLogger> logger(SimpleQtLogger::createInstance(nullptr));
        // Declared after the logger and so destroyed before it: the spy never outlives the object
        // it watches.
        QSignalSpy records(logger.get(), &SimpleQtLogger::signalLog);
        InstallSettings::logProblems();
        QCOMPARE(records.count(), 1);
        QCOMPARE(records.at(0).at(3).value<LogLevel>(), LogLevel_ERROR);
        QCOMPARE(records.at(0).at(2).toString(), problems.first());
    }

    void theBuiltInstallationHasNoProblems()
    {
        // Works on the file that init() has just set, the one beside the test binary.
        QCOMPARE(InstallSettings::problems(), QStringList());
        // A test build trusts its own test key.
        QCOMPARE(InstallSettings::updateKeys().size(), 1);
    }

    void valuesWithCommasAndSeveralCaFiles()
    {
        const QString dir = TestEnv::scratchDir(QStringLiteral("install"));
        // A throw-away CA of this test's own.
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::ForwardedChannels);
        // The arguments go as a list, without a shell, so blanks in the directory need no quoting.
        // The option -nodes leaves the key unencrypted; otherwise openssl would ask for a
        // passphrase and the wait below would run out. The openssl program must be found in the
        // PATH.
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                       QStringLiteral("-nodes"), QStringLiteral("-keyout"), dir + QStringLiteral("/ca.key"),
                       QStringLiteral("-out"), dir + QStringLiteral("/ca.pem"), QStringLiteral("-days"),
                       QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=Zelqnet test CA")});
        QVERIFY(openssl.waitForFinished(30000));
        QCOMPARE(openssl.exitCode(), 0);
        QFile copy(dir + QStringLiteral("/ca.pem"));
        // The blank in the name is deliberate, as the list of CA files may be split at commas
        // only. QFile::copy() does not overwrite, so this fails if the scratch directory still
        // holds the file from before.
        QVERIFY(copy.copy(dir + QStringLiteral("/second ca.pem")));

        const QString ini = dir + QStringLiteral("/installation.ini");
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(
            QStringLiteral("[installation]\napi_host=a,b\nca_files=%1/ca.pem,%1/second ca.pem\n").arg(dir).toUtf8());
        f.close();
        InstallSettings::setFilePath(ini);
        // A comma splits the value only where a list is meant: the host keeps it as part of its
        // text, while ca_files becomes two paths.
        QCOMPARE(InstallSettings::apiHost(), QStringLiteral("a,b"));
        QCOMPARE(InstallSettings::caFiles(),
                 (QStringList{dir + QStringLiteral("/ca.pem"), dir + QStringLiteral("/second ca.pem")}));
        QVERIFY(InstallSettings::applyTlsTrust());
        // Loaded here independently of the settings, to look for the certificate itself in the
        // default trust rather than rely on the returned true.
        const QList<QSslCertificate> ours = QSslCertificate::fromPath(dir + QStringLiteral("/ca.pem"));
        QCOMPARE(ours.size(), 1);
        QVERIFY(QSslConfiguration::defaultConfiguration().caCertificates().contains(ours.first()));
        QCOMPARE(QSslConfiguration::defaultConfiguration().peerVerifyMode(), QSslSocket::VerifyPeer);
    }
};

// No GUI is needed, but QProcess and the signal spies work under the QCoreApplication this sets
// up.
QTEST_GUILESS_MAIN(TestInstallSettings)
#include "tst_installsettings.moc"
