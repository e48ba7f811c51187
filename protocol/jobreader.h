#pragma once

#include "protocol/job.h"

#include <QByteArray>
#include <QString>

namespace Protocol {

// Reads a slimming job as the worker does: the file as UTF-8 JSON, which must
// be an object. "files" defaults to an empty list and every entry must be a
// string; "deep" is taken by its truth value (false, null, 0, "", [] and {}
// are false, any other value true); other keys are ignored. Every path is
// made absolute against the current working directory and resolved with
// resolvePath().
// Returns false with a reason in errorString when the file is missing or
// unreadable, is not JSON or not a JSON object, or when "files" is not an
// array or holds an entry that is not a string; *job is then unchanged.
bool readSlimmingJob(const QString &jobPath, SlimmingJob *job, QString *errorString = nullptr);

// The same for job text already in memory.
bool parseSlimmingJob(const QByteArray &json, SlimmingJob *job, QString *errorString = nullptr);

// Makes path absolute against baseDir and resolves it: symbolic links are
// followed and "." and ".." removed. The part of the path that exists is
// resolved on disk; the rest (a file that does not exist yet, or at all) is
// cleaned textually, so every path yields an absolute result with "/"
// separators.
QString resolvePath(const QString &path, const QString &baseDir);

} // namespace Protocol
