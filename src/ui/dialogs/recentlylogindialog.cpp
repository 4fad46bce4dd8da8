/*
 * Asks the cloud for the login log, sorts the answer by age and fills the list with one
 * RecentlyLoginItem per entry. getloginlog starts the spinner and the request, first from a timer
 * and later from Refresh. The answer comes back through the shared QHttpClient signal to
 * slot_postResult, which stops the spinner and rebuilds the list. loginCount carries the size of
 * the last accepted log to showTitle, which also restores the title after a language change.
 */
#include "ui/dialogs/recentlylogindialog.h"

#include "cloud/cloudapi.h"
#include "cloud/qhttpclient.h"
#include "ui/widgets/qprogressindicator.h"
#include "ui/dialogs/recentlyloginitem.h"
#include "ui_recentlylogindialog.h"

#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidgetItem>
#include <QTimer>
#include <QVector>

#include <algorithm>

#include <cmath>
#include <limits>

RecentlyLoginDialog::RecentlyLoginDialog(QWidget *parent) : QDialog(parent), ui(new Ui_RecentlyLoginDialog)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    spinner = new QProgressIndicator(ui->fr_pi);
    spinner->resize(ui->fr_pi->size());
    // Fires from the event loop, so cloudApi and the connection below are in place by then. Having
    // the dialog as context cancels the call if it is destroyed within the 100 ms.
    QTimer::singleShot(100, this, &RecentlyLoginDialog::getloginlog);
    cloudApi = CloudApi::msSingleton;
    // This signal reports answers to other requests too, so the slot has to check the method name.
    connect(QHttpClient::msSingleton, &QHttpClient::finished, this, &RecentlyLoginDialog::slot_postResult);
    loginCount = 0;
    showTitle();
}

RecentlyLoginDialog::~RecentlyLoginDialog()
{
    delete ui;
    // Deleting ui frees only the form's struct, not its widgets. The spinner leaves its parent
    // frame when deleted here, so the frame does not delete it a second time.
    delete spinner;
}

void RecentlyLoginDialog::setUserIdAndServer(const QString &userId, const QString &server, const QString &clientId)
{
    this->userId = userId;
    this->server = server;
    this->clientId = clientId;
}

void RecentlyLoginDialog::getloginlog()
{
    spinner->startAnimation();
    if (cloudApi)
        cloudApi->getloginlog();
}

void RecentlyLoginDialog::on_btn_refresh_clicked()
{
    getloginlog();
}

void RecentlyLoginDialog::on_btn_close_clicked()
{
    close();
}

void RecentlyLoginDialog::showTitle()
{
    ui->lab_title->setText(tr("%1 recently remotely connected clients").arg(loginCount));
}

quint32 RecentlyLoginDialog::intervalKey(const QJsonObject &entry)
{
    const double seconds = entry.value(QStringLiteral("intervalSeconds")).toDouble();
    // Written as a negation because a comparison with NaN is false. A missing or non-numeric value
    // reads as 0 and lands here too, so such an entry sorts first and shows as just now.
    if (!(seconds > 0)) // also NaN
        return 0;
    // Tested before the cast, since converting a double beyond the 32-bit range is undefined.
    // Below it the fraction is dropped: 59.9 gives 59.
    if (seconds >= double(std::numeric_limits<quint32>::max()))
        return std::numeric_limits<quint32>::max();
    return quint32(std::trunc(seconds));
}

QString RecentlyLoginDialog::timeText(quint32 s)
{
    // The limits rise and each excludes its own value, so the first match is the right unit and
    // the division rounds down. 119 gives "1 minute ago", 120 gives "2 minutes ago", and 7199 is
    // still "1 hour ago".
    if (s < 2)
        return QStringLiteral("Just Now");
    if (s < 60)
        return QStringLiteral("%1 seconds ago").arg(s);
    if (s < 120)
        return QStringLiteral("%1 minute ago").arg(s / 60);
    if (s < 3600)
        return QStringLiteral("%1 minutes ago").arg(s / 60);
    if (s < 7200)
        return QStringLiteral("%1 hour ago").arg(s / 3600);
    if (s < 86400)
        return QStringLiteral("%1 hours ago").arg(s / 3600);
    if (s < 172800)
        return QStringLiteral("%1  day ago").arg(s / 86400);
    return QStringLiteral("%1  days ago").arg(s / 86400);
}

QString RecentlyLoginDialog::contentText(const QJsonObject &entry)
{
    const QString city = entry.value(QStringLiteral("city")).toString();
    const QString region = entry.value(QStringLiteral("region")).toString();
    const QString country = entry.value(QStringLiteral("country")).toString();
    const QString address = entry.value(QStringLiteral("ipAddress")).toString();
    QString content;
    // Empty parts are left out together with their separators. City Lyon, country France, no
    // region or address and 45 seconds give "Lyon, France - 45 seconds ago".
    if (!city.isEmpty())
        content += city + QStringLiteral(", ");
    if (!region.isEmpty())
        content += region + QStringLiteral(", ");
    if (!country.isEmpty())
        content += country;
    if (!address.isEmpty())
        content += QStringLiteral(" (") + address + QStringLiteral(")");
    content += QStringLiteral(" - ") + timeText(intervalKey(entry));
    return content;
}

void RecentlyLoginDialog::slot_postResult(const QString &data, bool bRet, const QString &method)
{
    Q_UNUSED(bRet)
    // Any answer ends the wait, whichever request it belongs to.
    spinner->stopAnimation();

    const QJsonDocument doc = QJsonDocument::fromJson(data.toUtf8());
    // An unreadable answer, a code other than 200 or another request's answer leaves the list and
    // the title as they were.
    if (!doc.isObject())
        return;
    const QJsonObject answer = doc.object();
    if (answer.value(QStringLiteral("code")).toInt() != 200 || method != QLatin1String("getloginlog"))
        return;

    // Most recent first; equal keys keep the cloud's order. Each key is read
    // once, so a long log does not cost a JSON lookup per comparison.
    const QJsonArray log = answer.value(QStringLiteral("data")).toArray();
    QVector<QPair<quint32, QJsonObject>> entries;
    entries.reserve(log.size());
    for (const QJsonValue &value : log) {
        // A value that is not an object becomes an empty entry, which still counts and gets a row.
        const QJsonObject entry = value.toObject();
        entries.append({intervalKey(entry), entry});
    }
    // A small interval means a recent login, so ascending order puts the newest on top: 300, 5, 5
    // becomes 5, 5, 300. The comparison looks at the key alone because JSON objects have no order.
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const QPair<quint32, QJsonObject> &a, const QPair<quint32, QJsonObject> &b) { return a.first < b.first; });

    loginCount = entries.size();
    showTitle();
    ui->recently_list->clear();
    for (const auto &keyed : qAsConst(entries)) {
        const QJsonObject &entry = keyed.second;
        auto *row = new RecentlyLoginItem(ui->recently_list);
        row->setIco(entry.value(QStringLiteral("memberType")).toInt());
        row->setTitleAndContent(entry.value(QStringLiteral("deviceName")).toString(), contentText(entry));
        auto *item = new QListWidgetItem();
        // The item does not take its size from the row widget, so the hint reserves the space. The
        // width is that of the dialog at this moment: 400 gives 340.
        item->setSizeHint(QSize(width() - 60, 59));
        // The list owns the item from here on. It must be in the list before a widget can be set
        // on it.
        ui->recently_list->addItem(item);
        ui->recently_list->setItemWidget(item, row);
    }
}

void RecentlyLoginDialog::changeEvent(QEvent *event)
{
    // The form's texts come back with their placeholder; the title keeps the
    // count of the list it describes. The event stops here.
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        showTitle();
        return;
    }
    QDialog::changeEvent(event);
}
