#include "lumoravpnserver.h"

#include "lineforms.h"
#include "linerunner.h"
#include "peercheck.h"

#include <QDebug>
#include <QHostAddress>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>

#include <unistd.h>

LumoraVPNServer::LumoraVPNServer(const QString &programDir, QObject *parent)
    : QObject(parent), m_server(new QTcpServer), m_dir(programDir)
{
    connect(m_server, &QTcpServer::newConnection, this, &LumoraVPNServer::slotNewConnect);
    slotListen();
}

LumoraVPNServer::~LumoraVPNServer()
{
    m_server->close();
    m_server->deleteLater();
}

void LumoraVPNServer::slotListen()
{
    for (;;) {
        if (m_server->listen(QHostAddress(QStringLiteral("127.0.0.1")), m_port)) {
            const QString iniPath = m_dir + QStringLiteral("/ZelqDaemon.ini");
            QSettings ini(iniPath, QSettings::IniFormat);
            ini.setValue(QStringLiteral("localport"), m_port);
            // The client polls for this file right after start; it must be on
            // disk before the first connection can come.
            ini.sync();
            if (ini.status() != QSettings::NoError)
                qDebug() << "cannot write" << iniPath;
            qDebug().nospace().noquote() << "listen sucess : " << m_port << "\n" << iniPath;
            return;
        }
        qDebug() << "listen failed : " << m_port;
        if (m_port == 65535)
            break;
        ++m_port;
    }
    // Without a port the client can never reach the daemon; staying alive
    // would only hold the lock.
    qDebug() << "no port from 23334 to 65535 can be bound";
    std::fflush(stderr);
    ::_exit(2);
}

void LumoraVPNServer::slotSend()
{
    if (!m_client)
        return;
    m_client->write("code:200");
    m_client->flush();
}

bool LumoraVPNServer::acceptPeer(QTcpSocket *socket, QString *reason) const
{
    bool v4 = false;
    const quint32 peer = socket->peerAddress().toIPv4Address(&v4);
    bool localV4 = false;
    const quint32 local = socket->localAddress().toIPv4Address(&localV4);
    if (!v4 || !localV4) {
        *reason = QStringLiteral("not an IPv4 loopback peer");
        return false;
    }
    return PeerCheck::isClientConnection(peer, socket->peerPort(), local, socket->localPort(),
                                         m_dir + QStringLiteral("/Zelqnet"), reason);
}

void LumoraVPNServer::slotNewConnect()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        QString reason;
        // One client for the daemon's whole life: the first connection that
        // passes the check. Anything else is dropped before a byte is read,
        // and its end is no concern of ours (disconnected is not connected).
        if (m_client)
            reason = QStringLiteral("a client is already served");
        if (m_client || !acceptPeer(socket, &reason)) {
            qDebug() << "refused connection from port" << socket->peerPort() << ":" << reason;
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
        connect(socket, &QTcpSocket::readyRead, this, &LumoraVPNServer::slotReadData);
        connect(socket, &QTcpSocket::disconnected, this, &LumoraVPNServer::slotDisConnect);
        m_client = socket;
        qDebug() << "new connectiong";
    }
}

void LumoraVPNServer::slotReadData()
{
    if (!m_client)
        return;
    const QByteArray data = m_client->readAll();
    int from = 0;
    while (from < data.size()) {
        const int lf = data.indexOf('\n', from);
        const int end = lf < 0 ? data.size() : lf;
        if (m_skipLine) {
            // The rest of a line already dropped.
        } else if (m_buffer.size() + (end - from) > kMaxLineBytes) {
            // No command line is that long; keeping it would let a client
            // grow the daemon without end.
            qCritical().noquote() << "ERROR: command line longer than" << kMaxLineBytes << "bytes dropped";
            m_buffer.clear();
            m_skipLine = true;
        } else {
            m_buffer.append(data.constData() + from, end - from);
        }
        if (lf < 0)
            break;
        from = lf + 1;
        if (m_skipLine) {
            m_skipLine = false;
            continue;
        }
        QByteArray raw = m_buffer;
        m_buffer.clear();
        const int nul = raw.indexOf('\0');
        if (nul >= 0)
            raw.truncate(nul);
        const QString line = QString::fromUtf8(raw);
        qDebug() << "readLine:" << line;
        if (!line.isEmpty())
            runLine(line);
    }
    // What follows the last line feed waits for the rest of its line.
}

void LumoraVPNServer::setServedUid(qint64 uid)
{
    m_servedUid = uid;
}

qint64 LumoraVPNServer::servedUid()
{
    // The user of the one client; it does not change while we serve it.
    if (m_servedUid < 0 && m_client)
        m_servedUid = LineRunner::loopbackPeerUid(m_client->localPort(), m_client->peerPort());
    return m_servedUid;
}

void LumoraVPNServer::runLine(const QString &line)
{
    // Only the client's own line forms run, each argument checked here:
    // whatever else arrives is logged and dropped.
    const QStringList words = QProcess::splitCommand(line);
    if (words.isEmpty())
        return;
    const LineForms::Decision decision = LineForms::check(words, {m_dir});
    QString reason = decision.reason;
    if (decision.action != LineForms::Action::None) {
        if (LineRunner::run(decision, {m_dir, servedUid()}, &reason))
            return;
        reason = decision.form + QStringLiteral(": ") + reason;
    }
    qWarning().noquote() << "line refused, nothing run:" << reason;
}

void LumoraVPNServer::slotDisConnect()
{
    // Lines that arrived together with the end of the connection still count.
    slotReadData();
    qDebug() << "disconnect";
    std::fflush(stderr);
    // No teardown: the daemon's job ends with its client.
    ::_exit(0);
}

void LumoraVPNServer::slot_process_finish(int exitCode, QProcess::ExitStatus exitStatus)
{
    Q_UNUSED(exitCode)
    Q_UNUSED(exitStatus)
    qDebug() << "slot_process_finish";
    if (auto *process = qobject_cast<QProcess *>(sender())) {
        process->kill();
        process->deleteLater();
    }
}
