#pragma once

#include <QString>

// The worker's messages (LOG messages, PROGRESS texts, ERROR messages) in the current language.
// A message of a form the worker is known to write (protocol/workermessages.h) is written again
// from the looked-up form with the same values; a reason inside it is put into the language the
// same way. A message of no known form comes back as received.
QString workerMessageText(const QString &message);
