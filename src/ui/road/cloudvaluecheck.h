#ifndef CLOUDVALUECHECK_H
#define CLOUDVALUECHECK_H

#include <QString>

// Checks and escapes for values that come from the cloud or the engine before
// the window passes them on.
namespace CloudValueCheck {

// A group id or node name that may travel as one word of an engine control
// line: not empty, and no blank or control character (either would split the
// line into more words or more requests).
bool isEngineWord(const QString &value);

// Text made safe to stand in a label that renders rich text, also inside a
// single- or double-quoted attribute.
QString htmlEscaped(const QString &text);

// The device-bound message after a second answer 492: the translated template
// with %1 the device's node id, %2 (both places) the bound account and %3 the
// web console's host, each escaped and filled in one pass, so a value holding
// "%1" or markup is shown as it is.
QString boundDeviceMessage(const QString &translatedTemplate, const QString &nodeId, const QString &userId,
                           const QString &webServer);

} // namespace CloudValueCheck

#endif // CLOUDVALUECHECK_H
