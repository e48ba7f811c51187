#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace Protocol {

// The message forms the slimming worker writes: LOG messages, PROGRESS texts, the ERROR message,
// and the reasons it gives inside its failure messages. The worker writes them in Simplified
// Chinese; a reader recognises a text as one of these forms and gets the values that fill it, so
// that it can show the same message in another language.
//
// A form is the worker's text with %1, %2, ... where values go, and one letter per placeholder
// that says what the value may be:
//   t  any text (a file or layer name); taken as short as the rest of the form allows
//   n  a decimal integer, possibly negative
//   w  an identifier (letters, digits, '_'), such as the kind of a failure
//   r  a reason: any text, which may itself be one of these forms
//
// To teach the reader a new worker message, add one row to the table in workermessages.cpp (and
// its texts to the window's worker-message catalogue).
struct WorkerMessageForm
{
    const char *id; // a stable name for tests and code, e.g. "completed"
    const char *pattern; // the worker's text with %1, %2, ...
    const char *placeholders; // one letter per placeholder, in the order %1, %2, ...
};

// Every form, in table order.
const QList<WorkerMessageForm> &workerMessageForms();

struct RecognisedWorkerMessage
{
    const WorkerMessageForm *form = nullptr; // null: the text is no known form
    QStringList values; // the values of %1, %2, ..., as written
};

// Recognises a whole text (a LOG message, a PROGRESS text or an ERROR message) as one form.
// A text that matches no form comes back with a null form.
RecognisedWorkerMessage recogniseWorkerMessage(const QString &text);

// Puts values into a pattern in one pass: %1 is values[0] and so on; a value that itself holds
// "%2" is not filled again. A placeholder without a value is left as it is.
QString fillWorkerMessage(const QString &pattern, const QStringList &values);

} // namespace Protocol
