#include "core/installsettings.h"
#include "testenv.h"

#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QtTest>

class TestInstallSettings : public QObject
{
    Q_OBJECT
private slots:
    void init() { InstallSettings::setFilePath(TestEnv::binDir() + QStringLiteral("/installation.ini")); }

    void buildWritesTheInstallationValues()
    {
        QCOMPARE(InstallSettings::apiKey().size(), 57);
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
        f.write(QStringLiteral("[installation]\nca_files=%1\npassword_key=00ff\n").arg(missing).toUtf8());
        f.close();
        InstallSettings::setFilePath(ini);
        QCOMPARE(InstallSettings::caFiles(), QStringList{missing});
        // A short key is padded, never read past its end.
        QCOMPARE(InstallSettings::passwordKey(), QByteArray::fromHex("00ff") + QByteArray(14, '\0'));
        QVERIFY(!InstallSettings::applyTlsTrust());
        QCOMPARE(QSslConfiguration::defaultConfiguration().peerVerifyMode(), QSslSocket::VerifyPeer);
    }

    void missingFileGivesTheFallbacks()
    {
        InstallSettings::setFilePath(TestEnv::scratchDir(QStringLiteral("install")) + QStringLiteral("/none.ini"));
        QCOMPARE(InstallSettings::apiKey(), QString());
        QCOMPARE(InstallSettings::apiHost(), QString());
        QCOMPARE(InstallSettings::adminPromptProgram(), QStringLiteral("/usr/bin/osascript"));
        QCOMPARE(InstallSettings::caFiles(), QStringList());
        QCOMPARE(InstallSettings::passwordKey(), QByteArray(16, '\0'));
        QVERIFY(InstallSettings::applyTlsTrust());
    }

    void valuesWithCommasAndSeveralCaFiles()
    {
        const QString dir = TestEnv::scratchDir(QStringLiteral("install"));
        // A throw-away CA of this test's own.
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::ForwardedChannels);
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                       QStringLiteral("-nodes"), QStringLiteral("-keyout"), dir + QStringLiteral("/ca.key"),
                       QStringLiteral("-out"), dir + QStringLiteral("/ca.pem"), QStringLiteral("-days"),
                       QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=Zelqnet test CA")});
        QVERIFY(openssl.waitForFinished(30000));
        QCOMPARE(openssl.exitCode(), 0);
        QFile copy(dir + QStringLiteral("/ca.pem"));
        QVERIFY(copy.copy(dir + QStringLiteral("/second ca.pem")));

        const QString ini = dir + QStringLiteral("/installation.ini");
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(
            QStringLiteral("[installation]\napi_host=a,b\nca_files=%1/ca.pem,%1/second ca.pem\n").arg(dir).toUtf8());
        f.close();
        InstallSettings::setFilePath(ini);
        QCOMPARE(InstallSettings::apiHost(), QStringLiteral("a,b"));
        QCOMPARE(InstallSettings::caFiles(),
                 (QStringList{dir + QStringLiteral("/ca.pem"), dir + QStringLiteral("/second ca.pem")}));
        QVERIFY(InstallSettings::applyTlsTrust());
        const QList<QSslCertificate> ours = QSslCertificate::fromPath(dir + QStringLiteral("/ca.pem"));
        QCOMPARE(ours.size(), 1);
        QVERIFY(QSslConfiguration::defaultConfiguration().caCertificates().contains(ours.first()));
        QCOMPARE(QSslConfiguration::defaultConfiguration().peerVerifyMode(), QSslSocket::VerifyPeer);
    }
};

QTEST_GUILESS_MAIN(TestInstallSettings)
#include "tst_installsettings.moc"
