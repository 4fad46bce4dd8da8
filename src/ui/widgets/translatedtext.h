#ifndef TRANSLATEDTEXT_H
#define TRANSLATEDTEXT_H

class QLabel;
class QWidget;

// Texts that one window puts into another's label (the waiting overlay's
// message, the network banner's) are kept as their source beside the label,
// so that the label's window writes them again when the language changes.
namespace TranslatedText {

// Shows QCoreApplication::translate(context, source) and keeps both; the
// strings must outlive the label (string literals).
void set(QLabel *label, const char *context, const char *source);
// Forgets the source of a label given a text that is not translated.
void forget(QLabel *label);
// Writes every kept text among root's labels again in the current language.
void retranslate(QWidget *root);

} // namespace TranslatedText

#endif // TRANSLATEDTEXT_H
