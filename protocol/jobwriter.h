#pragma once

#include "protocol/job.h"

#include <QByteArray>
#include <QString>

namespace Protocol {

// File name templates of the job files in the temporary folder. QTemporaryFile
// replaces the six X with random letters and digits.
inline constexpr char slimmingJobTemplate[] = "Folivra-zuv-evir-XXXXXX.json";
inline constexpr char layerExportJobTemplate[] = "Folivra-layer-export-XXXXXX.json";

// The job as the worker reads it: one compact JSON object, keys in ascending
// order, non-ASCII text as plain UTF-8, no trailing newline. The paths are
// written exactly as given; the caller passes absolute paths.
QByteArray slimmingJobJson(const SlimmingJob &job);
QByteArray layerExportJobJson(const LayerExportJob &job);

// Creates a new file from nameTemplate (a file name containing "XXXXXX") in
// QDir::tempPath(), exclusively and without automatic removal, writes
// contents into it and closes it. Returns the absolute path of the file, or an
// empty string when the file could not be created or written; errorString
// then receives the reason, and a partly written file has been removed again.
// The caller owns the file and deletes it when the worker has ended.
QString writeJobFile(const QString &nameTemplate, const QByteArray &contents,
                     QString *errorString = nullptr);

QString writeSlimmingJobFile(const SlimmingJob &job, QString *errorString = nullptr);
QString writeLayerExportJobFile(const LayerExportJob &job, QString *errorString = nullptr);

} // namespace Protocol
