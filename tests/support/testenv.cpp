#include "testenv.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace TestEnv {

QString binDir()
{
    return QStringLiteral(ZELQ_BIN_DIR);
}
QString sourceDir()
{
    return QStringLiteral(ZELQ_SOURCE_DIR);
}
QString buildDir()
{
    return QStringLiteral(ZELQ_BUILD_DIR);
}

QString scratchDir(const QString &name)
{
    // A number of its own for every call: two calls within one millisecond
    // would otherwise share a folder, and a settings file written into it
    // again could be answered from the settings reader's cache of the first.
    static QAtomicInt calls;
    const QString dir = QStringLiteral("%1/test-tmp/%2-%3-%4-%5")
                            .arg(buildDir(), name)
                            .arg(QCoreApplication::applicationPid())
                            .arg(QDateTime::currentMSecsSinceEpoch())
                            .arg(calls.fetchAndAddRelaxed(1));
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
        // The stand-in engine's world of a demo running from the build's
        // folder is not the test's.
        if (fi.fileName() == QLatin1String("standin.json"))
            continue;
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
