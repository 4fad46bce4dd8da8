// zelq-clientdriver: runs the real DaemonClient in a process of its own, so
// that, placed in a program folder as Zelqnet, it is the client ZelqDaemon
// accepts. Steered over standard input, one command per line; each command
// answers "@done <verb>":
//   timing NAME MS    check|connect|disconnect|reconnect-pause|reconnect-timeout|resend|start
//   env NAME VALUE    sets a variable of this process (VALUE percent-encoded; the
//                     administrator prompt inherits it)
//   start             DaemonClient::startDaemon()
//   secret            DaemonClient::makeStartSecret(), "@secret <path percent-encoded>"
//                     (for a daemon the test starts itself with that file)
//   send CMD          DaemonClient::slot_deamonRequest(CMD percent-encoded)
//   check             DaemonClient::slot_checkDaemon()
//   state             "@state connected=N failures=N checks=N startFinished=N checking=N reconnecting=N"
//   quit              destroys the client and ends
// sig_deamonConnected is reported as "@connected". The client's own log goes
// to standard output as well.
#include "engine/daemonclient.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <cstdio>

#include <unistd.h>

namespace {
void report(const QByteArray &text)
{
    std::fprintf(stdout, "%s\n", text.constData());
    std::fflush(stdout);
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    auto *client = new DaemonClient;
    QObject::connect(client, &DaemonClient::sig_deamonConnected, [] { report("@connected"); });

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[4096];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            input.setEnabled(false);
            delete client;
            client = nullptr;
            app.quit();
            return;
        }
        pending.append(buf, int(n));
        int lf;
        while (client && (lf = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(lf);
            pending.remove(0, lf + 1);
            const QList<QByteArray> words = line.split(' ');
            const QByteArray verb = words.value(0);
            if (verb == "timing") {
                const QByteArray name = words.value(1);
                const int ms = words.value(2).toInt();
                if (name == "check")
                    client->setCheckInterval(ms);
                else if (name == "connect")
                    client->setConnectTimeout(ms);
                else if (name == "disconnect")
                    client->setDisconnectTimeout(ms);
                else if (name == "reconnect-pause")
                    client->setReconnectPause(ms);
                else if (name == "reconnect-timeout")
                    client->setReconnectTimeout(ms);
                else if (name == "resend")
                    client->setResendPause(ms);
                else if (name == "start")
                    client->setStartPause(ms);
            } else if (verb == "env") {
                qputenv(words.value(1).constData(), QByteArray::fromPercentEncoding(words.value(2)));
            } else if (verb == "start") {
                client->startDaemon();
            } else if (verb == "secret") {
                if (client->makeStartSecret())
                    report("@secret " + QFile::encodeName(client->startSecretFile()).toPercentEncoding());
            } else if (verb == "send") {
                client->slot_deamonRequest(QString::fromUtf8(QByteArray::fromPercentEncoding(words.value(1))));
            } else if (verb == "check") {
                client->slot_checkDaemon();
            } else if (verb == "state") {
                report(QByteArray("@state connected=") + QByteArray::number(client->isConnected()) +
                       " failures=" + QByteArray::number(client->sendFailureCount()) +
                       " checks=" + QByteArray::number(client->checkCount()) +
                       " startFinished=" + QByteArray::number(client->isStartFinished()) +
                       " checking=" + QByteArray::number(client->isChecking()) +
                       " reconnecting=" + QByteArray::number(client->isReconnecting()));
            } else if (verb == "quit") {
                delete client;
                client = nullptr;
                report("@done quit");
                app.quit();
                return;
            }
            report("@done " + verb);
        }
    });
    const int rc = app.exec();
    delete client;
    return rc;
}
