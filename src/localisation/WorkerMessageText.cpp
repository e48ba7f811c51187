/*
 * Matches a message to a known form, then fills that form's translated pattern with the values
 * taken from the message, calling itself for values that are messages themselves.
 */
#include "WorkerMessageText.h"

#include "Localisation.h"
#include "protocol/workermessages.h"

QString workerMessageText(const QString &message)
{
    const Protocol::RecognisedWorkerMessage recognised = Protocol::recogniseWorkerMessage(message);
    if (!recognised.form)
        return message;
    QStringList values = recognised.values;
    const QString kinds = QString::fromLatin1(recognised.form->placeholders);
    // Stops at the shorter list, so a value without a kind letter is passed on unchanged.
    for (qsizetype i = 0; i < values.size() && i < kinds.size(); ++i) {
        if (kinds.at(i) == QLatin1Char('r'))
            values[i] = workerMessageText(values.at(i));
    }
    return Protocol::fillWorkerMessage(toolText(QString::fromUtf8(recognised.form->pattern)),
                                       values);
}
