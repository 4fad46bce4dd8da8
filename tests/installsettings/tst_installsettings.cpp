#include "installsettings.h"
#include "testenv.h"

#include <QFile>
#include <QSslConfiguration>
#include <QtTest>

class TestInstallSettings : public QObject
{
    Q_OBJECT
private slots:
    void init() { InstallSettings::setFilePath(TestEnv::binDir() + QStringLiteral("/installation.ini")); }

    void buildWritesTheDesignValues()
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
};

QTEST_GUILESS_MAIN(TestInstallSettings)
#include "tst_installsettings.moc"
