#ifndef UPSCRIPT_H
#define UPSCRIPT_H

#include "engine/diagnosisplatform.h"

#include <QString>
#include <QStringList>

// The engine's up script zelq-up lies in the user's engine folder, which
// anyone running as that user can write; root never runs it. The client
// reads it as data instead and has the helper daemon run the interface and
// route lines it holds, each one only when it has the strict form of those
// lines (addresses and prefixes checked, the engine's interface only),
// written in this system's form. Any other line is left out and logged.
namespace UpScript {

// The daemon lines for the script's text.
QStringList daemonLines(const QString &script, DiagnosisPlatform::Os os = DiagnosisPlatform::currentOs());

// The same for the script at path; nothing when it cannot be read or is
// larger than a script of routes can be.
QStringList daemonLinesOfFile(const QString &path, DiagnosisPlatform::Os os = DiagnosisPlatform::currentOs());

} // namespace UpScript

#endif // UPSCRIPT_H
