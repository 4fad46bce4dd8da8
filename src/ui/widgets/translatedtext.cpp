/*
 * Stores on a label the context and source its text was translated from, so that retranslate() can
 * look the text up again after a language change.
 */
#include "ui/widgets/translatedtext.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVariant>

namespace {
const char kContext[] = "translatedTextContext";
const char kSource[] = "translatedTextSource";
} // namespace

namespace TranslatedText {

void set(QLabel *label, const char *context, const char *source)
{
    label->setProperty(kContext, QByteArray(context));
    label->setProperty(kSource, QByteArray(source));
    label->setText(QCoreApplication::translate(context, source));
}

void forget(QLabel *label)
{
    // An invalid value removes the property, so retranslate() then leaves the label's text alone.
    label->setProperty(kContext, QVariant());
    label->setProperty(kSource, QVariant());
}

void retranslate(QWidget *root)
{
    // Covers the labels below root, not root itself.
    for (QLabel *label : root->findChildren<QLabel *>()) {
        const QByteArray source = label->property(kSource).toByteArray();
        if (!source.isEmpty())
            label->setText(
                QCoreApplication::translate(label->property(kContext).toByteArray().constData(), source.constData()));
    }
}

} // namespace TranslatedText
