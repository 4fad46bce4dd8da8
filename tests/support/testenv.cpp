#include "testenv.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>

#include <unistd.h>

namespace TestEnv {

QString binDir() { return QStringLiteral(ZELQ_BIN_DIR); }
QString sourceDir() { return QStringLiteral(ZELQ_SOURCE_DIR); }
QString buildDir() { return QStringLiteral(ZELQ_BUILD_DIR); }

QString scratchDir(const QString &name)
{
    const QString dir = QStringLiteral("%1/test-tmp/%2-%3-%4")
                            .arg(buildDir(), name)
                            .arg(QCoreApplication::applicationPid())
                            .arg(QDateTime::currentMSecsSinceEpoch());
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
}

QString isolateDataHome(const QString &testName)
{
    const QString dir = scratchDir(testName + QStringLiteral("-data"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir));
    return dir;
}

bool copyProgramFolder(const QString &dest)
{
    QDir().mkpath(dest);
    const QFileInfoList files = QDir(binDir()).entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo &fi : files) {
        const QString target = dest + QLatin1Char('/') + fi.fileName();
        QFile::remove(target);
        const QByteArray from = QFile::encodeName(fi.absoluteFilePath());
        const QByteArray to = QFile::encodeName(target);
        if (::link(from.constData(), to.constData()) == 0)
            continue;
        if (!QFile::copy(fi.absoluteFilePath(), target))
            return false;
        QFile::setPermissions(target, fi.permissions());
    }
    return true;
}

} // namespace TestEnv
