// zelq-testcloud: the local test cloud as a program, for running the client
// by hand against a demo world. Not part of the product.

#include "testcloud.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Socket pair that carries a signal into the event loop: the handler writes to [1] and the
// notifier in main() watches [0]. It is global because a signal handler gets no argument besides
// the signal number.
int gSignalFds[2] = {-1, -1};

// Quitting the application is not allowed inside a signal handler, but write() is. The handler
// therefore sends one byte, and the event loop does the rest.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(gSignalFds[1], &c, 1);
}

// Appends the rules in file order. Both failures return before the loop, so rules is untouched
// whenever the result is false and error is set.
bool loadRules(const QString &file, QList<TestCloudRule> *rules, QString *error)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(file);
        return false;
    }
    // A syntax error gives a null document, which is no array either, so the check below covers
    // both cases.
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    if (!doc.isArray()) {
        *error = QStringLiteral("%1 must hold a JSON array of rules").arg(file);
        return false;
    }
    for (const QJsonValue &v : doc.array()) {
        // Missing fields take their defaults: nth and times 1, the numbers 0, the switches false.
        // So {"path": "/a", "delayMs": 500} becomes a rule with nth 1, times 1 and a delay of 500
        // ms.
        const QJsonObject o = v.toObject();
        TestCloudRule r;
        r.path = o.value(QStringLiteral("path")).toString();
        r.nth = o.value(QStringLiteral("nth")).toInt(1);
        r.times = o.value(QStringLiteral("times")).toInt(1);
        r.code = o.value(QStringLiteral("code")).toInt();
        r.httpStatus = o.value(QStringLiteral("httpStatus")).toInt();
        r.delayMs = o.value(QStringLiteral("delayMs")).toInt();
        r.silent = o.value(QStringLiteral("silent")).toBool();
        r.drop = o.value(QStringLiteral("drop")).toBool();
        r.expireTokens = o.value(QStringLiteral("expireTokens")).toBool();
        r.malformed = o.value(QStringLiteral("malformed")).toBool();
        rules->append(r);
    }
    return true;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelq-testcloud"));
    // Needs the application object created above. The defaults for certificate, key and
    // installation settings are paths relative to this folder.
    const QString appDir = QCoreApplication::applicationDirPath();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Local HTTPS test cloud for Zelqnet (not part of the product). Prints its port on the first line."));
    parser.addHelpOption();
    const QCommandLineOption world({QStringLiteral("w"), QStringLiteral("world")}, QStringLiteral("World file."),
                                   QStringLiteral("FILE"),
                                   QStringLiteral(ZELQ_SOURCE_DIR "/tools/world/demo-world.json"));
    const QCommandLineOption state({QStringLiteral("s"), QStringLiteral("state")},
                                   QStringLiteral("Live world, rewritten after every change."), QStringLiteral("FILE"));
    const QCommandLineOption port({QStringLiteral("p"), QStringLiteral("port")},
                                  QStringLiteral("Port on 127.0.0.1 (0: any free one)."), QStringLiteral("N"),
                                  QStringLiteral("0"));
    const QCommandLineOption cert(QStringLiteral("cert"), QStringLiteral("Server certificate (PEM)."),
                                  QStringLiteral("FILE"),
                                  QDir(appDir).filePath(QStringLiteral("../testca/server.pem")));
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("Server key (PEM)."), QStringLiteral("FILE"),
                                 QDir(appDir).filePath(QStringLiteral("../testca/server.key")));
    const QCommandLineOption install(QStringLiteral("install"),
                                     QStringLiteral("Installation settings whose apikey requests must carry."),
                                     QStringLiteral("FILE"), QDir(appDir).filePath(QStringLiteral("installation.ini")));
    const QCommandLineOption record(QStringLiteral("record"), QStringLiteral("Append every request as a JSON line."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption faults(QStringLiteral("faults"), QStringLiteral("JSON array of fault rules."),
                                    QStringLiteral("FILE"));
    parser.addOptions({world, state, port, cert, key, install, record, faults});
    // Ends the program by itself after --help or an unknown option, so the code below sees only a
    // command line that could be parsed.
    parser.process(app);

    bool portOk = false;
    // The flag catches text such as "80a" or "-1", which would otherwise read as port 0, a valid
    // value. The upper bound keeps the conversion to quint16 below from cutting the number: 65536
    // would become 0.
    const uint portNumber = parser.value(port).toUInt(&portOk);
    if (!portOk || portNumber > 65535) {
        std::fprintf(stderr, "zelq-testcloud: bad port %s\n", qPrintable(parser.value(port)));
        return 2;
    }

    TestCloudOptions options;
    options.worldFile = parser.value(world);
    options.stateFile = parser.value(state);
    options.port = quint16(portNumber);
    options.certFile = parser.value(cert);
    options.keyFile = parser.value(key);
    options.installSettingsFile = parser.value(install);
    options.recordFile = parser.value(record);

    QList<TestCloudRule> rules;
    QString error;
    // Read before the cloud starts, so a bad rules file ends the program with 2 before any port is
    // printed. A cloud that cannot start gives 1 instead.
    if (parser.isSet(faults) && !loadRules(parser.value(faults), &rules, &error)) {
        std::fprintf(stderr, "zelq-testcloud: %s\n", qPrintable(error));
        return 2;
    }

    TestCloud cloud;
    if (!cloud.start(options, &error)) {
        std::fprintf(stderr, "zelq-testcloud: %s\n", qPrintable(error));
        return 1;
    }
    // The rules are in place before the port is printed, so whoever waits for that line can send
    // requests at once and meet them.
    for (const TestCloudRule &r : qAsConst(rules))
        cloud.addRule(r);
    // Shows the port really in use, which matters when 0 was asked for. Standard output is
    // buffered when it goes to a pipe, so without the flush a waiting script would not see the
    // line. The message for people goes to standard error and keeps this output to the number
    // alone.
    std::printf("%u\n", unsigned(cloud.port()));
    std::fflush(stdout);
    std::fprintf(stderr, "zelq-testcloud: serving %s on https://%s\n", qPrintable(options.worldFile),
                 qPrintable(cloud.hostAndPort()));

    // The handlers are installed last, when the sockets and the notifier are ready to take a
    // signal. If the pair cannot be created they are left out, and the two signals keep their
    // default effect of ending the process.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalFds) == 0) {
        auto *notifier = new QSocketNotifier(gSignalFds[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
    }
    // Returns once the notifier has called quit(), so the cloud is stopped in an orderly way while
    // the application object still exists.
    const int status = app.exec();
    cloud.stop();
    return status;
}
