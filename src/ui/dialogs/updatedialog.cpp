#include "ui/dialogs/updatedialog.h"
#include "ui_updatedialog.h"

#include "cloud/cloudapi.h"
#include "cloud/qhttpclient.h"
#include "core/clientconfig.h"
#include "core/installsettings.h"
#include "core/platform.h"
#include "core/qutils.h"
#include "core/simpleqtlogger.h"
#include "core/updatesignature.h"
#include "engine/commandcheck.h"
#include "engine/daemonclient.h"
#include "engine/enginepackage.h"
#include "engine/zelqcontrol.h"
#include "ui/widgets/qprogressindicator.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent>

#include <limits>

const char UpdateDialog::kAppVersion[] = "1.1.0.14";
const char UpdateDialog::kDefaultEngineVersion[] = "133_g08c40084";

namespace {

const char kInstallerFile[] = "Zelqnet-install.pkg";
const char kEnginePackageFile[] = "zelqd_install.zip";
// A package larger than this is no engine package; it is not read into memory.
constexpr qint64 kMaxPackageSize = 512LL * 1024 * 1024;
// The most a download holds in memory before it is written to its file.
constexpr qint64 kDownloadChunk = 1024 * 1024;
// How a refusal by the publisher's signature begins, in the log and for the
// dialog's message.
const char kSignatureRefused[] = "publisher signature check failed: ";
// How a refused download location begins.
const char kLocationRefused[] = "download location refused: ";
// The release that failed last ("kind version hash"), not tried again until
// the cloud offers another one.
const char kFailedReleaseKey[] = "update_failed_release";
// The installer release opened last, so that the checks open it once.
const char kOpenedInstallerKey[] = "update_opened_installer";

// What the daemon takes as a version word.
bool isVersionText(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
    return form.match(text).hasMatch();
}

// Runs work on pool and hands its result to then on context's thread; nothing
// is called once context is gone.
template <typename Work, typename Then> void runOff(QThreadPool *pool, QObject *context, Work work, Then then)
{
    using Result = decltype(work());
    auto *watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcher<Result>::finished, context, [watcher, then] {
        const Result result = watcher->result();
        watcher->deleteLater();
        then(result);
    });
    watcher->setFuture(QtConcurrent::run(pool, work));
}

QString formatAmount(double value, const char *unit)
{
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 2).arg(QLatin1String(unit));
}

// The signature kept beside a downloaded installer, so that the kept file can
// be checked again each time it is opened.
QString signaturePath(const QString &package)
{
    return package + QStringLiteral(".sig");
}

QByteArray readSignatureFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > UpdateSignature::kMaxFileSize)
        return QByteArray();
    return file.readAll();
}

int wholeSeconds(const QTime &t)
{
    return t.isValid() ? t.msecsSinceStartOfDay() / 1000 : 0;
}

} // namespace

const QStringList &UpdateDialog::enginePrograms()
{
    static const QStringList programs{QStringLiteral("zelqd"), QStringLiteral("zelqcli")};
    return programs;
}

UpdateDialog::UpdateDialog(QWidget *parent) : QDialog(parent)
{
    msSingleton = this;
    ui = new Ui_UpdateDialog;
    ui->setupUi(this);
    slot_ReloadQss();
    setWindowFlags(Qt::Tool | Qt::WindowCloseButtonHint);
    ui->btn_install->hide();
    ui->btn_update->hide();

    dataDir = QUtils::getUserDataDir() + QLatin1Char('/');

    progressIndicator = new QProgressIndicator(ui->frm_pi);
    progressIndicator->setFixedSize(41, 41);
    ui->frm_downloadInfo->hide();

    ui->lab_currentVersion->setText(QLatin1String(kAppVersion));
    ui->stackedWidget->setCurrentWidget(ui->page_check);

    config = ClientConfig::msSingleton;
    daemonClient = DaemonClient::msSingleton;
    if (daemonClient)
        connect(this, SIGNAL(sig_daemonRequest(QString)), daemonClient, SLOT(slot_deamonRequest(QString)));
    zelqControl = ZelqControl::msSingleton;
    if (zelqControl)
        connect(this, SIGNAL(sig_zelqRequst(QString, QVariant)), zelqControl,
                SLOT(slot_zelqRequest(QString, QVariant)));
    cloudApi = CloudApi::msSingleton;
    if (QHttpClient *http = QHttpClient::msSingleton)
        connect(http, SIGNAL(finished(QString, bool, QString)), this, SLOT(slot_http_finish(QString, bool, QString)));

    releaseKind = -1;
    stopWaitTimer = new QTimer(this);
    connect(stopWaitTimer, SIGNAL(timeout()), this, SLOT(slot_timeout()));
    checkTimer = new QTimer(this);
    connect(checkTimer, SIGNAL(timeout()), this, SLOT(slot_checkUpdateTimeout()));
    setApplicationDir(QCoreApplication::applicationDirPath());
}

UpdateDialog::~UpdateDialog()
{
    if (downloadReply) {
        downloadReply->disconnect(this);
        downloadReply->abort();
        downloadReply->deleteLater();
        downloadReply = nullptr;
    }
    if (m_signatureReply) {
        m_signatureReply->disconnect(this);
        m_signatureReply->abort();
        m_signatureReply->deleteLater();
        m_signatureReply = nullptr;
    }
    if (m_installPending && zelqControl)
        zelqControl->holdEngineStart(false);
    if (m_versionProcess) {
        m_versionProcess->disconnect(this);
        m_versionProcess->kill();
        m_versionProcess->waitForFinished(1000);
        if (zelqControl)
            zelqControl->setEngineVersionCheck(false);
    }
    m_pool.waitForDone();
    checkTimer->stop();
    delete checkTimer;
    checkTimer = nullptr;
    delete stopWaitTimer;
    stopWaitTimer = nullptr;
    delete progressIndicator;
    progressIndicator = nullptr;
    delete ui;
    ui = nullptr;
}

void UpdateDialog::setTimings(const Timings &timings)
{
    m_timings = timings;
}

void UpdateDialog::setApplicationDir(const QString &dir)
{
    appDir = dir;
    if (!appDir.endsWith(QLatin1Char('/')))
        appDir += QLatin1Char('/');
}

void UpdateDialog::setTimeOfDay(TimeOfDay clock)
{
    m_timeOfDay = std::move(clock);
}

QTime UpdateDialog::timeOfDay() const
{
    return m_timeOfDay ? m_timeOfDay() : QTime::currentTime();
}

bool UpdateDialog::isDownloading() const
{
    return (downloadReply && !downloadReply->isFinished()) || m_signatureReply || m_verifying;
}

QString UpdateDialog::currentDownloadPath() const
{
    return isDownloading() ? m_download.path : QString();
}

bool UpdateDialog::isEngineVersion(const QString &version)
{
    static const QRegularExpression form(QStringLiteral("^[0-9]+_g[0-9a-f]+$"));
    return form.match(version).hasMatch();
}

QString UpdateDialog::buildMarker(const QString &engineVersion)
{
    const QStringList parts = engineVersion.split(QLatin1Char('_'));
    return parts.size() > 1 ? parts.at(1) : engineVersion;
}

int UpdateDialog::compareEngineVersions(const QString &a, const QString &b)
{
    if (!isEngineVersion(a) || !isEngineVersion(b))
        return 2;
    // Build numbers of any length: without leading zeros, a longer number is
    // the larger one, and numbers of one length compare as texts.
    const auto number = [](const QString &v) {
        QString n = v.section(QLatin1Char('_'), 0, 0);
        while (n.size() > 1 && n.startsWith(QLatin1Char('0')))
            n.remove(0, 1);
        return n;
    };
    const QString x = number(a), y = number(b);
    if (x.size() != y.size())
        return x.size() < y.size() ? -1 : 1;
    const int c = QString::compare(x, y);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool UpdateDialog::dependencyMet(const QString &appVersion, const QString &dependVersion)
{
    const int result = QUtils::compareVersion(appVersion, dependVersion);
    return result == 0 || result == 1;
}

void UpdateDialog::slot_ReloadQss()
{
    QFile file(QStringLiteral(":/qss/MainUi.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray content = file.readAll();
    const int nul = content.indexOf('\0');
    if (nul >= 0)
        content.truncate(nul);
    setStyleSheet(QString::fromLatin1(content));
}

void UpdateDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
    QDialog::changeEvent(event);
}

void UpdateDialog::on_btn_close_clicked()
{
    hide();
}

// ---------------------------------------------------------------- the check

void UpdateDialog::startCheck()
{
    m_followUpAllowed = true;
    if (cloudApi)
        cloudApi->getAppRelease(-1);
}

void UpdateDialog::slot_checkUpdate()
{
    ui->stackedWidget->setCurrentWidget(ui->page_check);
    checkTimer->stop();
    progressIndicator->startAnimation();
    startCheck();
    checkTimer->start(kCheckIntervalMs);
}

void UpdateDialog::slot_checkUpdateTimeout()
{
    startCheck();
}

void UpdateDialog::slot_http_finish(const QString &data, bool bRet, const QString &method)
{
    Q_UNUSED(bRet)
    QByteArray bytes = data.toUtf8();
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    const bool ours = method == QLatin1String("getAppRelease");
    if (ours) {
        progressIndicator->stopAnimation();
        ui->stackedWidget->setCurrentWidget(ui->page_info);
    }
    if (!ours || parseError.error != QJsonParseError::NoError || !doc.isObject() ||
        doc.object().value(QStringLiteral("code")).toInt() != 200)
        return;

    const QJsonObject release = doc.object().value(QStringLiteral("data")).toObject();
    Release r;
    r.version = release.value(QStringLiteral("version")).toString();
    r.location = release.value(QStringLiteral("location")).toString();
    r.checksum = release.value(QStringLiteral("checksum")).toString();
    r.sha256 = release.value(QStringLiteral("sha256")).toString();
    r.kind = release.value(QStringLiteral("kind")).toInt();
    releaseVersion = r.version;
    releaseChecksum = r.checksum;
    releaseKind = r.kind;

    QString info;
    bool isNew = false;
    const QString appVersion = QLatin1String(kAppVersion);
    if (releaseKind != 0) {
        const QString dependVersion = release.value(QStringLiteral("dependVersion")).toString();
        if (!dependencyMet(appVersion, dependVersion)) {
            // The package needs a newer application: look for its installer,
            // once per check, however often the answer asks again.
            if (m_followUpAllowed) {
                m_followUpAllowed = false;
                if (cloudApi)
                    cloudApi->getAppRelease(0);
            } else {
                QTLOG_WARNING(QStringLiteral("engine package %1 needs application %2; the installer was asked "
                                             "for already in this check")
                                  .arg(r.version, dependVersion));
            }
        } else {
            ui->lab_newVersion->setText(dependVersion);
            info = tr("You already have the latest version.");
            QString installed = config ? config->getConfig(QStringLiteral("zelqd_version")).toString() : QString();
            if (installed.isEmpty())
                installed = QLatin1String(kDefaultEngineVersion);
            if (!isEngineVersion(installed)) {
                QTLOG_WARNING(QStringLiteral("recorded engine version \"%1\" is of no known form; taken as %2")
                                  .arg(installed, QLatin1String(kDefaultEngineVersion)));
                installed = QLatin1String(kDefaultEngineVersion);
            }
            if (installed != releaseVersion && failedBefore(r)) {
                // Refused or rolled back once: the engine in use stays until
                // the cloud offers another release.
                QTLOG_NOTE(QStringLiteral("engine release %1 failed before; not tried again").arg(r.version));
                ui->lab_newVersion->setText(r.version);
                info = tr("The engine update %1 failed; the installed engine is kept.").arg(r.version);
            } else if (installed != releaseVersion) {
                // An engine version of another form has no build marker to
                // check the installed engine against: installing it could
                // never be confirmed, or would be confirmed wrongly.
                if (!isEngineVersion(releaseVersion)) {
                    QTLOG_WARNING(
                        QStringLiteral("engine release \"%1\" ignored: not an engine version").arg(releaseVersion));
                } else if (compareEngineVersions(releaseVersion, installed) != 1) {
                    // Never backwards: an older build may carry a fault that
                    // a newer one mended, signed or not.
                    QTLOG_WARNING(QStringLiteral("engine release %1 ignored: not newer than the installed %2")
                                      .arg(releaseVersion, installed));
                } else {
                    downloadUrl = QUrl(r.location);
                    m_engine = r;
                    downloadFile();
                }
            }
        }
    } else {
        ui->lab_newVersion->setText(releaseVersion);
        info = release.value(QStringLiteral("releaseNote")).toString();
        if (QUtils::compareVersion(appVersion, releaseVersion) == -1)
            isNew = true;
        else
            info = tr("You already have the latest version.");
    }
    ui->lab_versionInfo->setText(info);
    if (isNew) {
        downloadUrl = QUrl(r.location);
        m_installer = r;
        ui->btn_update->show();
    }
    emit sig_updateVersion(isNew);
}

// ------------------------------------------------------------- the download

void UpdateDialog::on_btn_update_clicked()
{
    installerRoad(true);
}

void UpdateDialog::on_btn_install_clicked()
{
    if (downloadPath.isEmpty() || m_installer.kind != 0)
        return;
    Release kept = m_installer;
    kept.path = downloadPath;
    kept.signature = readSignatureFile(signaturePath(downloadPath));
    const QList<QByteArray> keys = InstallSettings::updateKeys();
    runOff(
        &m_pool, this, [kept, keys] { return verifyFile(kept.path, kept, keys); },
        [this, kept](const QString &why) {
            if (!why.isEmpty()) {
                QTLOG_ERROR(QStringLiteral("installer %1 not opened: %2").arg(kept.path, why));
                return;
            }
            openInstaller(kept);
        });
}

QString UpdateDialog::verifyDigests(const QByteArray &bytes, const Release &release)
{
    // The MD5 and SHA-256 come in the same answer as the location, so they
    // only show a download that went wrong on the way (cut short, an error
    // page, a damaged file); whoever can change the answer can change them
    // too. Who made the package shows only in the publisher's signature.
    const QByteArray md5 = QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
    if (QString::compare(QString::fromLatin1(md5), release.checksum, Qt::CaseInsensitive) != 0)
        return QStringLiteral("the MD5 does not match the release's checksum");
    if (!release.sha256.isEmpty()) {
        const QByteArray sha = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
        if (QString::compare(QString::fromLatin1(sha), release.sha256, Qt::CaseInsensitive) != 0)
            return QStringLiteral("the SHA-256 does not match the release's");
    }
    return QString();
}

QString UpdateDialog::verifyPackage(const QByteArray &bytes, const Release &release, const QList<QByteArray> &keys)
{
    const QString digests = verifyDigests(bytes, release);
    if (!digests.isEmpty())
        return digests;
    // The publisher signs the release's kind and version with the hash, so
    // signed bytes cannot come back as another release.
    const QString signature = UpdateSignature::checkStatement(
        UpdateSignature::kindOfRelease(release.kind), release.version,
        QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(), release.signature, keys);
    if (!signature.isEmpty())
        return QLatin1String(kSignatureRefused) + signature;
    return QString();
}

QString UpdateDialog::verifyFile(const QString &path, const Release &release, const QList<QByteArray> &keys)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("%1 cannot be read").arg(path);
    if (file.size() > kMaxPackageSize)
        return QStringLiteral("%1 is too large for a package").arg(path);
    return verifyPackage(file.readAll(), release, keys);
}

QString UpdateDialog::releaseIdentity(const Release &release)
{
    const QString hash = release.sha256.isEmpty() ? release.checksum : release.sha256;
    return QStringLiteral("%1 %2 %3").arg(release.kind == 0 ? 0 : 1).arg(release.version, hash.toLower());
}

void UpdateDialog::rememberFailed(const Release &release)
{
    // One release at a time: the cloud offering another one is what makes
    // the next attempt worth it.
    if (config)
        config->setConfig(QLatin1String(kFailedReleaseKey), releaseIdentity(release));
}

bool UpdateDialog::failedBefore(const Release &release) const
{
    return config && config->getConfig(QLatin1String(kFailedReleaseKey)).toString() == releaseIdentity(release);
}

void UpdateDialog::showEngineOutcome(const QString &version, const QString &info)
{
    ui->lab_newVersion->setText(version);
    ui->lab_versionInfo->setText(info);
}

void UpdateDialog::showDownloadFailed(const QString &why)
{
    // Nothing of this download is finished: the bar and the size say so.
    ui->progressBar->reset();
    ui->lab_fileSize->setText(tr("N/A"));
    ui->lab_speed->setText(tr("N/A"));
    // One line, as the panel has room for. A refusal is no failure of the
    // moment: trying the same release again would be refused again, so it
    // does not say to try later.
    if (why.startsWith(QLatin1String(kSignatureRefused)))
        ui->lab_error->setText(tr("Refused: not signed by its publisher. Keep this version."));
    else if (why.startsWith(QLatin1String(kLocationRefused)))
        ui->lab_error->setText(tr("Refused: not offered over HTTPS. Keep this version."));
    else
        ui->lab_error->setText(tr("Download failed, try again later!"));
}

void UpdateDialog::downloadUpdate()
{
    installerRoad(false);
}

void UpdateDialog::installerRoad(bool userAsked)
{
    if (m_installer.kind != 0) {
        QTLOG_WARNING(QStringLiteral("no newer installer release to download"));
        return;
    }
    if (!userAsked && failedBefore(m_installer)) {
        QTLOG_NOTE(QStringLiteral("installer %1 failed before; not tried again until another release")
                       .arg(m_installer.version));
        return;
    }
    const QString newVersion = config ? config->getConfig(QStringLiteral("new_version")).toString() : QString();
    const QString newPackage = config ? config->getConfig(QStringLiteral("new_package")).toString() : QString();
    const auto download = [this] {
        if (isBusy()) {
            QTLOG_NOTE(QStringLiteral("installer download not started: another download or installation is under way"));
            return;
        }
        ui->btn_update->setEnabled(false);
        ui->frm_downloadInfo->show();
        startDownload(m_installer);
    };
    if (newVersion.isEmpty() || newVersion != m_installer.version || !QFileInfo(newPackage).isFile()) {
        download();
        return;
    }
    downloadPath = newPackage;
    Release kept = m_installer;
    kept.path = newPackage;
    kept.signature = readSignatureFile(signaturePath(newPackage));
    const QList<QByteArray> keys = InstallSettings::updateKeys();
    runOff(
        &m_pool, this, [kept, keys] { return verifyFile(kept.path, kept, keys); },
        [this, kept, userAsked, download](const QString &why) {
            if (!why.isEmpty()) {
                QTLOG_WARNING(QStringLiteral("kept installer %1 is downloaded again: %2").arg(kept.path, why));
                download();
                return;
            }
            // Once per release by the checks; the user's Update opens it
            // again.
            if (!userAsked && config &&
                config->getConfig(QLatin1String(kOpenedInstallerKey)).toString() == releaseIdentity(kept)) {
                QTLOG_NOTE(QStringLiteral("installer %1 was opened already").arg(kept.version));
                return;
            }
            openInstaller(kept);
        });
}

void UpdateDialog::downloadFile()
{
    startDownload(releaseKind != 0 ? m_engine : m_installer);
}

void UpdateDialog::deleteFile(const QString &path)
{
    // The download's own files in the user's folder: one removal is enough,
    // and one that fails is logged rather than waited on.
    if ((QFileInfo::exists(path) || QFileInfo(path).isSymLink()) && !QFile::remove(path))
        QTLOG_WARNING(QStringLiteral("%1 could not be removed").arg(path));
}

void UpdateDialog::startDownload(Release release)
{
    if (isBusy()) {
        QTLOG_NOTE(QStringLiteral("download of %1 not started: another download or installation is under way")
                       .arg(release.version));
        return;
    }
    if (release.kind < 0) {
        QTLOG_WARNING(QStringLiteral("no release to download"));
        return;
    }
    release.path =
        QFileInfo(dataDir + QLatin1String(release.kind != 0 ? kEnginePackageFile : kInstallerFile)).absoluteFilePath();
    downloadPath = release.path;
    m_download = release;
    release.signature.clear();
    if (release.kind == 0 && config) {
        config->remove(QStringLiteral("new_version"));
        config->remove(QStringLiteral("new_package"));
    }
    deleteFile(release.path);
    deleteFile(signaturePath(release.path));
    ui->progressBar->setRange(0, 100);
    ui->progressBar->reset();

    // Packages and their signatures come only over a verified HTTPS
    // connection.
    const QUrl url(release.location);
    if (url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        QTLOG_ERROR(QStringLiteral("download location \"%1\" refused: only https is accepted").arg(release.location));
        lastSpeedTime = timeOfDay();
        if (release.kind == 0)
            showDownloadFailed(QLatin1String(kLocationRefused));
        ui->btn_update->setEnabled(true);
        emit sig_downloadFinished(false);
        return;
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/zip"));
    // A redirect may lead to another https place, never to a plain one.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    downloadReply = downloads()->get(request);
    // Unbounded, a fast server fills the reply with the whole package before
    // the window's thread gets to it, and its one write then holds the
    // window for as long as that takes: the network thread reads ahead only
    // this far, and each chunk is written as it comes.
    downloadReply->setReadBufferSize(kDownloadChunk);
    connect(downloadReply, SIGNAL(downloadProgress(qint64, qint64)), this,
            SLOT(updateDataReadProgress(qint64, qint64)));
    connect(downloadReply, SIGNAL(readyRead()), this, SLOT(readyRead()));
    connect(downloadReply, SIGNAL(finished()), this, SLOT(replyFinished()));
    lastSpeedTime = timeOfDay();
    downloadTime.start();
    ui->lab_error->clear();
}

void UpdateDialog::readyRead()
{
    if (!downloadReply)
        return;
    QFile file(m_download.path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return; // the bytes wait in the reply for the next chunk
    file.write(downloadReply->readAll());
    file.close();
}

void UpdateDialog::updateDataReadProgress(qint64 bytesRead, qint64 totalBytes)
{
    const QTime now = timeOfDay();
    if (wholeSeconds(now) - wholeSeconds(lastSpeedTime) >= 2) {
        const qint64 elapsed = qMax<qint64>(1, downloadTime.isValid() ? downloadTime.elapsed() : 1);
        const double speed = double(bytesRead) * 1000.0 / double(elapsed);
        lastSpeedTime = now;
        ui->lab_speed->setText(calculateSpeed(speed));
        ui->lab_fileSize->setText(bytesToString(totalBytes));
    }
    // The size is known with the first report that announces it, when the
    // bar first shows how much of it came; only the speed needs time.
    if (totalBytes > 0)
        ui->lab_fileSize->setText(bytesToString(totalBytes));
    if (totalBytes <= 0) {
        ui->progressBar->setRange(0, 0);
        return;
    }
    // The bar counts in KiB once the size does not fit its integer.
    const int shift = totalBytes > std::numeric_limits<int>::max() ? 10 : 0;
    ui->progressBar->setRange(0, int(totalBytes >> shift));
    ui->progressBar->setValue(int(qMin(bytesRead, totalBytes) >> shift));
}

QString UpdateDialog::calculateSpeed(double x)
{
    if (x <= 0)
        return formatAmount(0, "Bytes/S");
    if (x < 1024)
        return formatAmount(x, "Bytes/S");
    if (x < 1048576)
        return formatAmount(x / 1024, "KB/S");
    if (x < 1073741824)
        return formatAmount(x / 1048576, "MB/S");
    return formatAmount(x / 1073741824, "GB/S");
}

QString UpdateDialog::bytesToString(qint64 n)
{
    if (n <= 0)
        return formatAmount(0, "");
    if (n <= 1023)
        return formatAmount(double(n), "Bytes");
    if (n <= 1048575)
        return formatAmount(double(n) / 1024, "KB");
    if (n <= 1073741823)
        return formatAmount(double(n) / 1048576, "MB");
    return formatAmount(double(n) / 1073741824, "GB");
}

void UpdateDialog::replyFinished()
{
    QNetworkReply *reply = downloadReply;
    if (!reply)
        return;
    QString why;
    if (reply->error() != QNetworkReply::NoError) {
        QTLOG_ERROR(QStringLiteral("Error:%1").arg(reply->errorString()));
        why = QStringLiteral("the download failed");
    } else {
        // What the last chunk left in the reply belongs to the file too.
        readyRead();
        if (reply->bytesAvailable() != 0)
            why = QStringLiteral("the download could not be written to %1").arg(m_download.path);
    }
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    downloadReply = nullptr;
    if (!why.isEmpty()) {
        finishDownload(m_download, why);
        return;
    }
    // The digests first, off the window's thread: a damaged download needs
    // no signature. The signature fetch counts as part of the download.
    m_verifying = true;
    const Release release = m_download;
    runOff(
        &m_pool, this,
        [release] {
            QFile file(release.path);
            if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPackageSize)
                return QStringLiteral("%1 cannot be read").arg(release.path);
            return verifyDigests(file.readAll(), release);
        },
        [this](const QString &digests) {
            m_verifying = false;
            if (!digests.isEmpty()) {
                finishDownload(m_download, digests);
                return;
            }
            fetchSignature();
        });
}

QNetworkAccessManager *UpdateDialog::downloads()
{
    InstallSettings::ensureTlsTrust();
    if (!downloadManager)
        downloadManager = std::make_unique<QNetworkAccessManager>();
    return downloadManager.get();
}

void UpdateDialog::fetchSignature()
{
    // Beside the package: the same place with ".sig" added to its path, over
    // the same checked connection.
    QUrl url(m_download.location);
    url.setPath(url.path() + QStringLiteral(".sig"));
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    m_signatureReply = downloads()->get(request);
    // A signature is 64 bytes; a server that sends more is cut off.
    connect(m_signatureReply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        if (m_signatureReply && received > UpdateSignature::kMaxFileSize)
            m_signatureReply->abort();
    });
    connect(m_signatureReply, &QNetworkReply::finished, this, &UpdateDialog::signatureFinished);
}

void UpdateDialog::signatureFinished()
{
    QNetworkReply *reply = m_signatureReply;
    if (!reply)
        return;
    m_signatureReply = nullptr;
    reply->disconnect(this);
    QString why;
    if (reply->error() != QNetworkReply::NoError) {
        why = QLatin1String(kSignatureRefused) +
              QStringLiteral("the signature could not be fetched (%1)").arg(reply->errorString());
    } else {
        const QByteArray signature = reply->read(UpdateSignature::kMaxFileSize + 1);
        if (signature.size() > UpdateSignature::kMaxFileSize)
            why = QLatin1String(kSignatureRefused) + QStringLiteral("the signature file is too large");
        else
            m_download.signature = signature;
    }
    reply->abort();
    reply->deleteLater();
    if (!why.isEmpty()) {
        finishDownload(m_download, why);
        return;
    }
    m_verifying = true;
    const Release release = m_download;
    const QList<QByteArray> keys = InstallSettings::updateKeys();
    runOff(
        &m_pool, this, [release, keys] { return verifyFile(release.path, release, keys); },
        [this](const QString &result) {
            m_verifying = false;
            finishDownload(m_download, result);
        });
}

void UpdateDialog::finishDownload(const Release &release, const QString &why)
{
    const bool ok = why.isEmpty();
    if (!ok)
        QTLOG_ERROR(QStringLiteral("download of %1 from %2 refused: %3").arg(release.version, release.location, why));
    ui->btn_update->setEnabled(true);
    const bool signatureRefused = why.startsWith(QLatin1String(kSignatureRefused));

    if (ok && release.kind == 0) {
        // The signature stays beside the kept installer, for the checks
        // before each later opening.
        QFile sig(signaturePath(release.path));
        if (!sig.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            sig.write(release.signature) != release.signature.size())
            QTLOG_WARNING(QStringLiteral("the signature of %1 could not be kept").arg(release.path));
        sig.close();
        ui->lab_error->setText(tr("Download finished!"));
        if (config) {
            config->setConfig(QStringLiteral("new_version"), release.version);
            config->setConfig(QStringLiteral("new_package"), release.path);
        }
        // The download counts as ended once the installer was handed over.
        openInstaller(release, [this] { emit sig_downloadFinished(true); });
        return;
    } else if (ok) {
        beginEngineInstall(release);
    } else {
        // A package its publisher did not sign is a failed download on either
        // road, and says so; other engine failures stay silent.
        if (release.kind == 0 || signatureRefused)
            showDownloadFailed(why);
        if (signatureRefused) {
            // Refused for good: the same release is not fetched again.
            rememberFailed(release);
            if (release.kind != 0)
                showEngineOutcome(release.version, tr("The engine update %1 was refused; the installed engine "
                                                      "is kept.")
                                                       .arg(release.version));
        }
        if (release.kind == 0 && config) {
            config->remove(QStringLiteral("new_version"));
            config->remove(QStringLiteral("new_package"));
        }
        deleteFile(release.path);
        deleteFile(signaturePath(release.path));
    }
    emit sig_downloadFinished(ok);
}

void UpdateDialog::openInstaller(const Release &release, std::function<void()> done)
{
    // Its callers verified the file right before: it lies in the user's
    // folder and may have changed since it was downloaded. Whether the
    // installer runs already is a walk over every process: not on the
    // window's thread.
    runOff(
        &m_pool, this, [] { return QUtils::checkProcessByCommandLine(kInstallerFile); },
        [this, release, done](bool installerOpen) {
            if (installerOpen) {
                QTLOG_NOTE(QStringLiteral("the installer is open already"));
                if (done)
                    done();
                return;
            }
            // Handed to the system's installer, which the user then runs; the
            // path is one argument, no shell is involved. The opener is waited
            // for off this thread.
            Platform::openFile(release.path, this, [this, release, done](bool opened) {
                if (!opened)
                    QTLOG_WARNING(QStringLiteral("opening %1 failed").arg(release.path));
                else if (config)
                    config->setConfig(QLatin1String(kOpenedInstallerKey), releaseIdentity(release));
                if (done)
                    done();
            });
        });
}

void UpdateDialog::checkEngine(std::function<void(bool)> then)
{
    runOff(
        &m_pool, this, [] { return QUtils::checkProcessByName("zelqd"); }, std::move(then));
}

// ---------------------------------------------------------- the engine update

void UpdateDialog::beginEngineInstall(const Release &release)
{
    m_install = release;
    m_installPending = true;
    // From here until the new programs are in place nothing may start the
    // engine: not the main window, not the controller's own recovery.
    if (zelqControl)
        zelqControl->holdEngineStart(true);
    const quint64 install = ++m_installGeneration;
    checkEngine([this, install](bool running) {
        if (install != m_installGeneration || !m_installPending)
            return;
        if (running) {
            emit sig_zelqRequst(QStringLiteral("stop"), QString());
            stopWaitTimer->start(m_timings.stopPollMs);
            return;
        }
        installEnginePackage();
    });
}

void UpdateDialog::slot_timeout()
{
    // A tick whose check is still out adds none: the answer to it decides.
    if (m_engineCheckOut)
        return;
    m_engineCheckOut = true;
    const quint64 install = m_installGeneration;
    checkEngine([this, install](bool running) {
        m_engineCheckOut = false;
        if (install != m_installGeneration)
            return;
        if (running) {
            emit sig_zelqRequst(QStringLiteral("stop"), QString());
            return;
        }
        stopWaitTimer->stop();
        installEnginePackage();
    });
}

void UpdateDialog::waitFor(std::function<bool()> done, int timeoutMs, std::function<void(bool)> then)
{
    m_waitDone = std::move(done);
    m_waitThen = std::move(then);
    m_waitTimeoutMs = timeoutMs;
    m_waitClock.start();
    pollWait(++m_waitGeneration);
}

void UpdateDialog::pollWait(quint64 generation)
{
    if (generation != m_waitGeneration || !m_waitDone)
        return;
    const std::function<bool()> done = m_waitDone;
    runOff(
        &m_pool, this, [done] { return done(); },
        [this, generation](bool result) {
            if (generation != m_waitGeneration)
                return;
            if (!result && m_waitClock.elapsed() < m_waitTimeoutMs) {
                QTimer::singleShot(qMax(1, m_timings.pollMs), this, [this, generation] { pollWait(generation); });
                return;
            }
            auto then = std::move(m_waitThen);
            m_waitDone = nullptr;
            m_waitThen = nullptr;
            if (then)
                then(result);
        });
}

namespace {

// The programs of the folder as they are: their SHA-256 by name, those
// missing or not plain files left out.
QMap<QString, QByteArray> programHashes(const QString &appDir, const QStringList &programs)
{
    QMap<QString, QByteArray> hashes;
    for (const QString &program : programs) {
        const QFileInfo info(appDir + program);
        if (info.isFile() && !info.isSymLink())
            hashes.insert(program, EnginePackage::fileSha256(appDir + program));
    }
    return hashes;
}

struct Prepared {
    QString error;
    // The failure lies in this machine (the package or the staging folder
    // could not be read or written), not in the release.
    bool local = false;
    QMap<QString, QByteArray> newHashes;
    QMap<QString, QByteArray> oldHashes;
};

// Off the window's thread: the package read and checked once more (it lies
// in the user's folder and may have changed while the engine stopped), its
// programs read from it to know them once installed, and the very bytes
// checked written with their signature into the staging folder the daemon
// reads from.
Prepared preparePackage(const QString &path, const QByteArray &signature, const QString &staging, const QString &appDir,
                        const std::function<QString(const QByteArray &)> &verify)
{
    Prepared out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPackageSize) {
        out.error = QStringLiteral("package %1 cannot be read").arg(path);
        out.local = true;
        return out;
    }
    const QByteArray zip = file.readAll();
    file.close();
    const QString why = verify(zip);
    if (!why.isEmpty()) {
        out.error = QStringLiteral("package refused before it was handed over: %1").arg(why);
        return out;
    }
    QList<EnginePackage::Entry> entries;
    QString error;
    if (!EnginePackage::readDirectory(zip, entries, &error) ||
        !(error = EnginePackage::checkEntries(entries, UpdateDialog::enginePrograms())).isEmpty()) {
        out.error = QStringLiteral("engine package refused: %1").arg(error);
        return out;
    }
    for (const EnginePackage::Entry &e : entries) {
        QByteArray content;
        if (!EnginePackage::extract(zip, e, content, &error)) {
            out.error = QStringLiteral("engine package refused: %1").arg(error);
            return out;
        }
        out.newHashes.insert(e.name, QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
    }
    out.oldHashes = programHashes(appDir, UpdateDialog::enginePrograms());
    const QString target = staging + QLatin1Char('/') + QLatin1String(kEnginePackageFile);
    for (const auto &part : {qMakePair(target, zip), qMakePair(signaturePath(target), signature)}) {
        QFile f(part.first);
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) || f.write(part.second) != part.second.size() ||
            !f.flush()) {
            out.error = QStringLiteral("cannot write %1: %2").arg(part.first, f.errorString());
            out.local = true;
            return out;
        }
    }
    return out;
}

} // namespace

void UpdateDialog::installEnginePackage()
{
    if (!m_installPending)
        return;
    // The staging folder's paths enter a command line for the helper daemon.
    m_staging = std::make_unique<QTemporaryDir>(dataDir + QStringLiteral("zelqd-staging-XXXXXX"));
    if (!m_staging->isValid() || !CommandCheck::checkPath(m_staging->path(), QStringLiteral("staging folder")) ||
        !isVersionText(m_install.version)) {
        finishInstall(false, QStringLiteral("no staging folder, or a version that cannot be handed over"));
        return;
    }
    const Release release = m_install;
    const QList<QByteArray> keys = InstallSettings::updateKeys();
    const QString staging = m_staging->path();
    const QString app = appDir;
    auto *watcher = new QFutureWatcher<Prepared>(this);
    connect(watcher, &QFutureWatcher<Prepared>::finished, this, [this, watcher] {
        const Prepared prepared = watcher->result();
        watcher->deleteLater();
        if (!m_installPending)
            return;
        if (!prepared.error.isEmpty()) {
            // The publisher's package itself is refused: not again. One this
            // machine could not read or write is tried again.
            if (!prepared.local)
                rememberFailed(m_install);
            deleteFile(m_install.path);
            finishInstall(false, prepared.error);
            return;
        }
        m_programHashes = prepared.newHashes;
        m_oldHashes = prepared.oldHashes;
        handOver();
    });
    watcher->setFuture(QtConcurrent::run(&m_pool, [release, keys, staging, app] {
        return preparePackage(release.path, release.signature, staging, app,
                              [release, keys](const QByteArray &bytes) { return verifyPackage(bytes, release, keys); });
    }));
}

void UpdateDialog::handOver()
{
    // The daemon reads the package and its signature from the staging
    // folder once, checks both itself, and installs the programs with the
    // old ones kept until the outcome is reported. It answers nothing: the
    // programs in place show that it did.
    const QString package = m_staging->path() + QLatin1Char('/') + QLatin1String(kEnginePackageFile);
    emit sig_daemonRequest(
        QStringLiteral("zelq-install-engine \"%1\" \"%2\" %3").arg(package, signaturePath(package), m_install.version));
    const QString app = appDir;
    const QMap<QString, QByteArray> wanted = m_programHashes;
    waitFor([app, wanted] { return programHashes(app, enginePrograms()) == wanted; }, m_timings.daemonStepWaitMs,
            [this](bool done) {
                if (!done) {
                    rememberFailed(m_install);
                    finishInstall(false, QStringLiteral("the daemon did not install the engine (refused, or not "
                                                        "in time)"));
                    return;
                }
                QTimer::singleShot(m_timings.installPauseMs, this, [this] { checkInstalledVersion(); });
            });
}

bool UpdateDialog::reportsVersion(const QString &output, const QString &version)
{
    if (version.isEmpty())
        return false;
    const QStringList words = output.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    return words.contains(version);
}

void UpdateDialog::checkInstalledVersion()
{
    // The new engine runs as the user here, for its --version only, and
    // may hang: that is what the rollback is for, so the window never waits
    // on it.
    m_versionProcess = new QProcess(this);
    m_versionProcess->setProgram(appDir + QStringLiteral("zelqd"));
    m_versionProcess->setArguments({QStringLiteral("--version")});
    m_versionProcess->setStandardInputFile(QProcess::nullDevice());
    m_versionProcess->setProcessChannelMode(QProcess::SeparateChannels);
    QProcess *process = m_versionProcess;
    auto *limit = new QTimer(process);
    limit->setSingleShot(true);
    auto timedOut = std::make_shared<bool>(false);
    connect(limit, &QTimer::timeout, process, [process, timedOut] {
        *timedOut = true;
        process->kill();
    });
    const auto done = [this, process, timedOut] {
        if (process != m_versionProcess)
            return;
        m_versionProcess = nullptr;
        if (zelqControl)
            zelqControl->setEngineVersionCheck(false);
        QByteArray out = process->readAllStandardOutput();
        const bool ended = process->exitStatus() == QProcess::NormalExit && process->error() != QProcess::Timedout;
        // What a rollback is told by goes to the log, so a failed check can be told apart.
        const QString how = process->error() == QProcess::FailedToStart
                                ? QStringLiteral("it could not be started: %1").arg(process->errorString())
                            : process->exitStatus() != QProcess::NormalExit
                                ? QStringLiteral("it ended abnormally")
                                : QStringLiteral("it ended with %1").arg(process->exitCode());
        process->deleteLater();
        const int nul = out.indexOf('\0');
        if (nul >= 0)
            out.truncate(nul);
        const QString text = QString::fromLatin1(out);
        QTLOG_DEBUG(text);
        const bool signedIn = cloudApi && cloudApi->getLoginState();
        // No answer in time is no wrong answer: a busy machine may be that
        // slow. Signed in, the engine is started all the same, and its first
        // start decides.
        if (*timedOut && signedIn && isEngineVersion(m_install.version)) {
            QTLOG_WARNING(QStringLiteral("the new engine gave no version within %1 ms; its start decides")
                              .arg(m_timings.versionWaitMs));
            startNewEngine();
            return;
        }
        // The whole signed version, as one word of the output.
        if (!ended || !isEngineVersion(m_install.version) || !reportsVersion(text, m_install.version)) {
            QTLOG_WARNING(QStringLiteral("version check of the new engine: %1, printing \"%2\"")
                              .arg(how, text.left(200).simplified()));
            rollBack(QStringLiteral("the new engine does not report %1").arg(m_install.version));
            return;
        }
        // Signed in, the engine runs again at once, and its first start
        // decides. Signed out it stays stopped until the next sign-in, and
        // the version it reported is all there is to go by.
        if (signedIn) {
            startNewEngine();
            return;
        }
        keepNewEngine();
    };
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, done);
    connect(process, &QProcess::errorOccurred, this, [process, done](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            done();
    });
    // The engine's time to answer counts from its start: a loaded machine
    // may take a while only to start it.
    connect(process, &QProcess::started, limit, [this, limit] { limit->start(m_timings.versionWaitMs); });
    if (zelqControl)
        zelqControl->setEngineVersionCheck(true);
    process->start();
}

void UpdateDialog::startNewEngine()
{
    if (zelqControl)
        zelqControl->holdEngineStart(false);
    QTimer::singleShot(m_timings.startDelayMs, this, [this] {
        slot_delay_start();
        waitFor([] { return QUtils::checkProcessByName("zelqd"); }, m_timings.engineStartWaitMs,
                [this](bool up) {
                    if (!up) {
                        rollBack(QStringLiteral("the new engine did not start"));
                        return;
                    }
                    // An engine that ends right after its start does not work either.
                    QTimer::singleShot(m_timings.engineSettleMs, this, [this] {
                        waitFor([] { return QUtils::checkProcessByName("zelqd"); }, 0,
                                [this](bool running) {
                                    if (!running) {
                                        rollBack(QStringLiteral("the new engine ended right after its start"));
                                        return;
                                    }
                                    keepNewEngine();
                                });
                    });
                });
    });
}

void UpdateDialog::keepNewEngine()
{
    const bool started = cloudApi && cloudApi->getLoginState();
    emit sig_daemonRequest(QStringLiteral("zelq-engine-outcome good"));
    if (config)
        config->setConfig(QStringLiteral("zelqd_version"), m_install.version);
    finishInstall(true, QString(), !started);
}

void UpdateDialog::rollBack(const QString &why)
{
    QTLOG_ERROR(QStringLiteral("engine update %1 is rolled back: %2").arg(m_install.version, why));
    rememberFailed(m_install);
    // Nothing may start the engine from the programs while they are swapped.
    if (zelqControl)
        zelqControl->holdEngineStart(true);
    const auto putBack = [this, why] {
        // The daemon puts its kept copies back.
        emit sig_daemonRequest(QStringLiteral("zelq-engine-outcome failed"));
        const QString app = appDir;
        const QMap<QString, QByteArray> old = m_oldHashes;
        waitFor([app, old] { return programHashes(app, enginePrograms()) == old; }, m_timings.daemonStepWaitMs,
                [this, why](bool back) {
                    if (!back)
                        QTLOG_ERROR(QStringLiteral("the old programs were not put back in time"));
                    else
                        QTLOG_NOTE(QStringLiteral("the old engine programs are back in place"));
                    finishInstall(false, why);
                });
    };
    waitFor([] { return QUtils::checkProcessByName("zelqd"); }, 0,
            [this, putBack](bool running) {
                if (!running) {
                    putBack();
                    return;
                }
                emit sig_zelqRequst(QStringLiteral("stop"), QString());
                waitFor([] { return !QUtils::checkProcessByName("zelqd"); }, m_timings.daemonStepWaitMs,
                        [putBack](bool stopped) {
                            if (!stopped)
                                QTLOG_ERROR(
                                    QStringLiteral("the new engine did not stop; its programs are replaced all the "
                                                   "same"));
                            putBack();
                        });
            });
}

void UpdateDialog::finishInstall(bool ok, const QString &why, bool startEngine)
{
    if (!why.isEmpty())
        QTLOG_ERROR(QStringLiteral("engine update %1: %2").arg(m_install.version, why));
    else
        QTLOG_NOTE(QStringLiteral("engine %1 installed").arg(m_install.version));
    if (!ok)
        showEngineOutcome(m_install.version,
                          tr("The engine update %1 failed; the installed engine is kept.").arg(m_install.version));
    m_staging.reset();
    m_programHashes.clear();
    m_oldHashes.clear();
    m_installPending = false;
    if (zelqControl)
        zelqControl->holdEngineStart(false);
    if (startEngine && cloudApi && cloudApi->getLoginState())
        QTimer::singleShot(m_timings.startDelayMs, this, SLOT(slot_delay_start()));
    emit sig_installFinished(ok);
}

void UpdateDialog::slot_delay_start()
{
    emit sig_zelqRequst(QStringLiteral("start"), QString());
}
