// zelq-rawpeer: a loopback TCP peer steered over standard input, for the
// daemon's tests. Placed in a program folder as Zelqnet it is the client the
// daemon accepts; anywhere else it is a stranger. Commands, one per line:
//   connect PORT      -> "@done connect ok" | "@done connect failed"
//   send BYTES        percent-encoded bytes, written as one write -> "@done send"
//   close             graceful close -> "@done close"
//   chown UID         gives the connection's socket to user UID (fchown, as
//                     root can) -> "@done chown ok" | "@done chown failed"
//   quit
// The daemon closing the connection reports @disconnected; what it sends is
// reported as "@received BYTES" (percent-encoded), as it comes.
#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpSocket>

#include <cstdio>

#include <unistd.h>

namespace {
void report(const char *text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTcpSocket socket;
    bool closing = false;
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] {
        if (!closing)
            report("@disconnected");
    });

    QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
        const QByteArray line = "@received " + socket.readAll().toPercentEncoding();
        report(line.constData());
    });

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[4096];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(buf, int(n));
        int lf;
        while ((lf = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(lf);
            pending.remove(0, lf + 1);
            const int sp = line.indexOf(' ');
            const QByteArray verb = sp < 0 ? line : line.left(sp);
            const QByteArray arg = sp < 0 ? QByteArray() : line.mid(sp + 1);
            if (verb == "connect") {
                socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
                socket.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), quint16(arg.toUInt()));
                report(socket.waitForConnected(30000) ? "@done connect ok" : "@done connect failed");
            } else if (verb == "send") {
                socket.write(QByteArray::fromPercentEncoding(arg));
                socket.flush();
                report("@done send");
            } else if (verb == "chown") {
                const bool ok = ::fchown(int(socket.socketDescriptor()), uid_t(arg.toUInt()), gid_t(-1)) == 0;
                report(ok ? "@done chown ok" : "@done chown failed");
            } else if (verb == "close") {
                closing = true;
                socket.disconnectFromHost();
                if (socket.state() != QAbstractSocket::UnconnectedState)
                    socket.waitForDisconnected(3000);
                report("@done close");
            } else if (verb == "quit") {
                app.quit();
            }
        }
    });
    return app.exec();
}
